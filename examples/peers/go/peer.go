// SPDX-License-Identifier: Apache-2.0

// Package peer is KWRSADll's other side on Go's standard library: an Encoder made once from a
// private key's PEM text makes texts that KWRSADll decodes, and a Decoder made once from a public
// key's gives back the bytes of KWRSADll's texts, with the library's rules for key texts (the
// first PEM block of the kind, the keys that both sides refuse) and for Base64 text.
//
//	encode: rsa.SignPKCS1v15 with crypto.Hash(0), which makes the PKCS #1 v1.5 block type 1
//	        over the text itself (no digest, no DigestInfo), with crypto/rand as its random
//	        source, which blinds the private-key operation (with none, Go does not blind it);
//	        checked with rsa.VerifyPKCS1v15 before it is handed out. Raw RSA with the private
//	        key: Go's standard library has none, and a private-key operation is never written
//	        by hand: an *Error whose NotOffered is true, pointing to KWRSADll.
//	decode: the standard library verifies a signature over a known digest but hands no text
//	        back, so the public power is taken here with math/big on the public numbers, then
//	        the block type 1 is checked (padded) or the zero bytes after the text dropped (raw).
//
// Each key form (PKCS #1 and PKCS #8 private, SubjectPublicKeyInfo and PKCS #1 public) is read
// to its numbers here, as OpenSSL reads them, so that the keys KWRSADll refuses are refused by
// its rules before crypto/rsa's own limit on the public exponent (2^31 - 1, which KWRSADll does
// not have: NotOffered) is met. Encoders and Decoders are safe for use by several goroutines at
// once.
package peer

import (
	"bytes"
	"crypto"
	"crypto/rand"
	"crypto/rsa"
	"encoding/base64"
	"fmt"
	"math/big"
)

// Version is the KWRSADll release whose rules this package keeps.
const Version = "1.5.1"

// Padding is the form of a text: PKCS1 (KWRSADll's default) or None (kwrsa's --no-padding).
type Padding int

const (
	// PKCS1 is the PKCS #1 v1.5 block type 1 over the text itself.
	PKCS1 Padding = iota
	// None is raw RSA over the text, then zero bytes, as one block.
	None
)

// Error is why a key, a text or a call is refused: one line, in kwrsa's words. NotOffered is
// true where KWRSADll does what Go's standard library cannot do soundly.
type Error struct {
	Message    string
	NotOffered bool
}

func (e *Error) Error() string { return e.Message }

// Inside the package a refusal unwinds to the exported call that met it (as encoding/json's
// decoder does), which hands it back as an *Error; nothing else is recovered.
func fail(format string, args ...any) {
	panic(&Error{Message: fmt.Sprintf(format, args...)})
}

func notOffered(format string, args ...any) {
	panic(&Error{Message: fmt.Sprintf(format, args...), NotOffered: true})
}

func caught(err *error) {
	if r := recover(); r != nil {
		refused, ok := r.(*Error)
		if !ok {
			panic(r)
		}
		*err = refused
	}
}

// Encoder makes KWRSADll's texts with one private key.
type Encoder struct{ key *rsa.PrivateKey }

// NewEncoder reads the private key of a key text (PKCS #1 or PKCS #8); name names the text in
// messages (a file's path, or "the key text").
func NewEncoder(pem []byte, name string) (encoder *Encoder, err error) {
	defer caught(&err)
	return &Encoder{readPrivateKey(pem, name)}, nil
}

// Encode gives the text of these bytes as one line of Base64, as KWRSADll's encode makes it.
func (e *Encoder) Encode(text []byte, padding Padding) (out string, err error) {
	defer caught(&err)
	if padding == None {
		notOffered("Go's standard library has no raw RSA private-key operation; encode with " +
			"KWRSADll itself, the Linux library KWRSADll.so through cgo, as the example hosts " +
			"of KWRSADll load it")
	}
	if zero := bytes.IndexByte(text, 0); zero >= 0 {
		fail("the text holds a zero byte (byte %d of %d); the library takes the bytes after a "+
			"text's first zero byte as zero, so it would encode something else", zero+1, len(text))
	}
	// The library's longest padded text is k - 12 bytes (PKCS #1 allows k - 11).
	if most := e.key.Size() - 12; len(text) > most {
		fail("the text is %d bytes, and this key takes at most %d with padding", len(text), most)
	}
	result, signErr := rsa.SignPKCS1v15(rand.Reader, e.key, crypto.Hash(0), text)
	if signErr != nil {
		fail("the private-key operation failed: %v", signErr)
	}
	// Its result checked before it is handed out, as KWRSADll checks its own.
	if rsa.VerifyPKCS1v15(&e.key.PublicKey, crypto.Hash(0), text, result) != nil {
		fail("the private-key operation's result does not come back under the public key: the " +
			"private key's parts do not belong together, as in a damaged key file")
	}
	return base64.StdEncoding.EncodeToString(result), nil
}

// Decoder gives back the bytes of KWRSADll's texts with one public key.
type Decoder struct{ key *rsa.PublicKey }

// NewDecoder reads the public key of a key text (SubjectPublicKeyInfo or PKCS #1); name names
// the text in messages.
func NewDecoder(pem []byte, name string) (decoder *Decoder, err error) {
	defer caught(&err)
	return &Decoder{readPublicKey(pem, name)}, nil
}

// Decode gives the bytes of a text: one line of Base64 (one final LF or CRLF may follow).
func (d *Decoder) Decode(text string, padding Padding) (out []byte, err error) {
	defer caught(&err)
	k := d.key.Size()
	block := base64Line(text)
	if len(block) < 1 || len(block) > k {
		fail("the input decodes to %d bytes; this key's blocks are %d", len(block), k)
	}
	c := new(big.Int).SetBytes(block) // a shorter block is the same number with zero bytes before
	if c.Cmp(d.key.N) >= 0 {
		fail("the input is not the Base64 text of one block for this key: read as a number, its " +
			"block is not below the key's modulus")
	}
	m := new(big.Int).Exp(c, big.NewInt(int64(d.key.E)), d.key.N).FillBytes(make([]byte, k))
	if padding == None {
		return bytes.TrimRight(m, "\x00"), nil // the zero bytes the encoder put after the text
	}
	// 00 01, at least eight FF octets, 00, the text.
	end := bytes.IndexByte(m[2:], 0) + 2
	ones := bytes.Repeat([]byte{0xFF}, len(m))
	if m[0] != 0 || m[1] != 1 || end < 10 || !bytes.Equal(m[2:end], ones[2:end]) {
		fail("the text is not a PKCS #1 v1.5 block type 1 under this key")
	}
	return m[end+1:], nil
}
