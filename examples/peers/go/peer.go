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

func readBlock(path string) *pem.Block {
	text, err := os.ReadFile(path)
	if err != nil {
		fail(1, "%v", err)
	}
	block, _ := pem.Decode(text)
	if block == nil {
		fail(1, "%s holds no PEM block", path)
	}
	return block
}

func privateKey(path string) *rsa.PrivateKey {
	block := readBlock(path)
	switch block.Type {
	case "RSA PRIVATE KEY":
		key, err := x509.ParsePKCS1PrivateKey(block.Bytes)
		if err != nil {
			fail(1, "%s: %v", path, err)
		}
		return key
	case "PRIVATE KEY":
		key, err := x509.ParsePKCS8PrivateKey(block.Bytes)
		if err != nil {
			fail(1, "%s: %v", path, err)
		}
		if rsaKey, ok := key.(*rsa.PrivateKey); ok {
			return rsaKey
		}
	}
	fail(1, "%s holds no RSA private key", path)
	return nil
}

func publicKey(path string) *rsa.PublicKey {
	block := readBlock(path)
	switch block.Type {
	case "RSA PUBLIC KEY":
		key, err := x509.ParsePKCS1PublicKey(block.Bytes)
		if err != nil {
			fail(1, "%s: %v", path, err)
		}
		return key
	case "PUBLIC KEY":
		key, err := x509.ParsePKIXPublicKey(block.Bytes)
		if err != nil {
			fail(1, "%s: %v", path, err)
		}
		if rsaKey, ok := key.(*rsa.PublicKey); ok {
			return rsaKey
		}
	}
	fail(1, "%s holds no RSA public key", path)
	return nil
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
		out, err := rsa.SignPKCS1v15(nil, privateKey(args[2]), crypto.Hash(0), input)
		if err != nil {
			fail(1, "%v", err)
		}
		fmt.Println(base64.StdEncoding.EncodeToString(out))
		return
	}
	key := publicKey(args[2])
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
