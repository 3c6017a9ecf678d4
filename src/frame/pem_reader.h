// SPDX-License-Identifier: Apache-2.0
// PEM text to DER without OpenSSL's PEM reader, whose Base64 decoding context keeps a key's
// text in memory that it releases uncleansed. The text is read as OpenSSL's reader reads it
// (PEM_read_bio_ex with PEM_FLAG_EAY_COMPATIBLE, called until a block's label fits), so that
// every key file it takes is taken alike; the DER goes to a buffer that is cleansed on release.
#ifndef KWRSA_FRAME_PEM_READER_H
#define KWRSA_FRAME_PEM_READER_H

#include "frame/owned.h"

#include <cstddef>
#include <initializer_list>

namespace kwrsa {

struct PemDer {
  Buffer der;              // the block's DER, cleansed when released
  std::size_t length = 0;  // bytes of DER in it
};

// What the text is. A private key's body is the key itself, so it is read in constant flow: no
// byte decides a branch or a memory address by its value. A public key's text is no secret, and
// is read with a table, which is faster. Both ways take and refuse the same texts.
enum class PemText { Secret, Public };

// Reads the PEM blocks of the zero-terminated text in order, up to the first whose label is one
// of labels, and decodes its body into out. Returns the index of that label, or -1: no block
// fits, a block before it or the block itself is malformed (as OpenSSL's reader would stop
// there), the block has headers (legacy encryption among them), or a buffer cannot be had.
int read_pem(const char *text, std::initializer_list<const char *> labels, PemText kind,
             PemDer &out);

}  // namespace kwrsa

#endif
