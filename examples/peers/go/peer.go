// SPDX-License-Identifier: Apache-2.0

// Go's standard library as KWRSADll's other side (run: see ./run).
//
//	encode: rsa.SignPKCS1v15 with crypto.Hash(0), which makes the PKCS #1 v1.5 block type 1
//	        over the text itself (no digest, no DigestInfo). Raw RSA with the private key: Go's
//	        standard library has none, and a private-key operation is never written by hand:
//	        exit 2, pointing to KWRSADll.
//	decode: the standard library verifies a signature over a known digest but hands no text
//	        back, so the public power is taken here with math/big on the public numbers, then
//	        the block type 1 is checked (padded) or the zero bytes after the text dropped (raw).
//
// x509.ParsePKCS1PrivateKey and ParsePKCS8PrivateKey, ParsePKIXPublicKey and
// ParsePKCS1PublicKey read both forms of each side.
package main

import (
	"bytes"
	"crypto"
	"crypto/rsa"
	"crypto/x509"
	"encoding/base64"
	"encoding/pem"
	"fmt"
	"io"
	"math/big"
	"os"
	"strings"
)

const notOffered = 2

func fail(code int, format string, args ...any) {
	fmt.Fprintf(os.Stderr, "go peer: "+format+"\n", args...)
	os.Exit(code)
}

// The key in the first PEM block of path, read by the parser for its label; K is the key's type
// and what names it in a message.
func readKey[K any](path, what string, parsers map[string]func([]byte) (any, error)) K {
	text, err := os.ReadFile(path)
	if err != nil {
		fail(1, "%v", err)
	}
	block, _ := pem.Decode(text)
	if block == nil {
		fail(1, "%s holds no PEM block", path)
	}
	parse, known := parsers[block.Type]
	if !known {
		fail(1, "%s holds no %s", path, what)
	}
	parsed, err := parse(block.Bytes)
	if err != nil {
		fail(1, "%s: %v", path, err)
	}
	key, ok := parsed.(K)
	if !ok {
		fail(1, "%s holds no %s", path, what)
	}
	return key
}

var privateForms = map[string]func([]byte) (any, error){
	"RSA PRIVATE KEY": func(der []byte) (any, error) { return x509.ParsePKCS1PrivateKey(der) },
	"PRIVATE KEY":     x509.ParsePKCS8PrivateKey,
}

var publicForms = map[string]func([]byte) (any, error){
	"RSA PUBLIC KEY": func(der []byte) (any, error) { return x509.ParsePKCS1PublicKey(der) },
	"PUBLIC KEY":     x509.ParsePKIXPublicKey,
}

func main() {
	args := os.Args[1:]
	if len(args) < 3 || args[1] != "--key" || (args[0] != "encode" && args[0] != "decode") ||
		len(args) > 4 || (len(args) == 4 && args[3] != "--no-padding") {
		fail(1, "usage: run encode|decode --key KEY.pem [--no-padding]")
	}
	raw := len(args) == 4
	if args[0] == "encode" && raw {
		fail(notOffered, "Go's standard library has no raw RSA private-key operation; encode "+
			"with KWRSADll itself, the Linux library KWRSADll.so through cgo, as the example "+
			"hosts of KWRSADll load it")
	}
	input, err := io.ReadAll(os.Stdin)
	if err != nil {
		fail(1, "cannot read standard input: %v", err)
	}
	if args[0] == "encode" {
		out, err := rsa.SignPKCS1v15(nil, readKey[*rsa.PrivateKey](args[2], "RSA private key", privateForms),
			crypto.Hash(0), input)
		if err != nil {
			fail(1, "%v", err)
		}
		fmt.Println(base64.StdEncoding.EncodeToString(out))
		return
	}
	key := readKey[*rsa.PublicKey](args[2], "RSA public key", publicForms)
	k := key.Size()
	block, err := base64.StdEncoding.DecodeString(strings.TrimSpace(string(input)))
	if err != nil {
		fail(1, "the input is not Base64")
	}
	if len(block) < 1 || len(block) > k {
		fail(1, "the input decodes to %d bytes; this key's blocks are %d", len(block), k)
	}
	c := new(big.Int).SetBytes(block)
	if c.Cmp(key.N) >= 0 {
		fail(1, "the block is not below the modulus")
	}
	m := new(big.Int).Exp(c, big.NewInt(int64(key.E)), key.N).FillBytes(make([]byte, k))
	if raw {
		os.Stdout.Write(bytes.TrimRight(m, "\x00")) // the zero bytes the encoder put after the text
		return
	}
	// 00 01, at least eight FF octets, 00, the text.
	end := bytes.IndexByte(m[2:], 0) + 2
	if m[0] != 0 || m[1] != 1 || end < 10 || !bytes.Equal(m[2:end], bytes.Repeat([]byte{0xFF}, end-2)) {
		fail(1, "the text is not a PKCS #1 v1.5 block type 1 under this key")
	}
	os.Stdout.Write(m[end+1:])
}
