// SPDX-License-Identifier: Apache-2.0
// A private key's text is read in constant flow: run under valgrind's memcheck in a build with
// KWRSA_CONSTANT_TIME_VALIDATION, the Base64 body of each private key is marked secret
// (undefined), both encoders are called, and memcheck must report no branch and no memory
// address that depends on it, up to where the DER is handed to OpenSSL. Each key is read in
// every form the library takes (support/pem_forms.h): line ends, blanks, widths, text around.
#include "KWRSADll.h"
#include "base64/constant_time.h"
#include "support/pem_forms.h"
#include "support/test_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kwrsa::test;

// Marks the body of every private key block in text secret: the bytes between the BEGIN line's
// line break and the END line, line breaks and blanks between them included. The bodies are all
// found first, so that the search itself reads no secret byte.
void mark_bodies_secret(const std::string &text) {
  std::vector<std::pair<std::size_t, std::size_t>> bodies;
  for (const char *label : {"-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN PRIVATE KEY-----"}) {
    for (std::size_t at = 0; (at = text.find(label, at)) != std::string::npos;) {
      const std::size_t body = text.find('\n', at) + 1;
      const std::size_t end = text.find("-----END", body);
      ASSERT_NE(end, std::string::npos);
      bodies.emplace_back(body, end - body);
      at = end;
    }
  }
  for (const auto &[at, n] : bodies) kwrsa::ct::classify(text.data() + at, n);
}

// Both encoders' results for the key text, with its bodies secret during the calls.
std::string encodings(const std::string &pem) {
  std::string results;
  for (auto encode : {KWRSAEncode, KWRSAEncode_NoPadding}) {
    char out[1024] = {};
    mark_bodies_secret(pem);
    const std::int32_t code = encode(pem.c_str(), 0, "0constant flow", 14, out, sizeof out);
    kwrsa::ct::declassify(pem.data(), pem.size());
    EXPECT_EQ(code, 0);
    results += std::string(out) + "\n";
  }
  return results;
}

TEST(ConstantTime, PrivateKeyTextDecidesNoBranchAndNoAddress) {
  for (int bits : {1024, 2048, 4096}) {
    const TestKey &key = test_key(bits);
    for (const char *pem : {key.private_pkcs1, key.private_pkcs8}) {
      const std::string expected = encodings(pem);
      for (const Form &form : pem_forms()) {
        if (!form.read) continue;
        SCOPED_TRACE(std::to_string(bits) + " bits, " + form.name);
        EXPECT_EQ(encodings(form.apply(pem)), expected);
      }
    }
  }
}

}  // namespace
