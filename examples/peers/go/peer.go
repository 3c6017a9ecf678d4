// SPDX-License-Identifier: Apache-2.0

// Go's standard library as KWRSADll's other side (run: see ./run).
//
//	encode: rsa.SignPKCS1v15 with crypto.Hash(0), which makes the PKCS #1 v1.5 block type 1
//	        over the text itself (no digest, no DigestInfo), with crypto/rand as its random
//	        source, which blinds the private-key operation (with none, Go does not blind it);
//	        checked with rsa.VerifyPKCS1v15 before it is printed. Raw RSA with the private key:
//	        Go's standard library has none, and a private-key operation is never written by
//	        hand: exit 2, pointing to KWRSADll.
//	decode: the standard library verifies a signature over a known digest but hands no text
//	        back, so the public power is taken here with math/big on the public numbers, then
//	        the block type 1 is checked (padded) or the zero bytes after the text dropped (raw).
//
// Each key form (PKCS #1 and PKCS #8 private, SubjectPublicKeyInfo and PKCS #1 public) is read
// to its numbers with encoding/asn1, so that the keys KWRSADll refuses are refused by its rules
// before crypto/rsa's own limit on the public exponent (2^31 - 1, which KWRSADll does not have:
// exit 2) is met. Both sides refuse the Base64 text that KWRSADll would read otherwise than as
// one line, and tell every failure in a message.
package main

import (
	"bytes"
	"crypto"
	"crypto/rand"
	"crypto/rsa"
	"encoding/base64"
	"errors"
	"fmt"
	"io"
	"io/fs"
	"math/big"
	"os"
	"regexp"
	"strings"
	"syscall"
)

const notOffered = 2

// The most read of the key file and of standard input, as kwrsa reads: no key or text comes near
// it (a 16384-bit private key is about 13 KB), so /dev/zero or a wrong file costs no more.
const limit = 1024 * 1024
const tooLarge = "it holds more than 1 MiB, which no key or text comes near (this side reads " +
	"no further)"
const usage = "usage: run encode|decode --key KEY.pem [--no-padding]"

// What r holds, up to limit bytes; ok false past them, once limit + 1 are read.
func readBounded(r io.Reader) (data []byte, ok bool, err error) {
	data, err = io.ReadAll(io.LimitReader(r, limit+1))
	return data, len(data) <= limit, err
}

func fail(code int, format string, args ...any) {
	fmt.Fprintf(os.Stderr, "go peer: "+format+"\n", args...)
	os.Exit(code)
}

// A system error's cause in the words the other counterparts use.
func cause(err error) string {
	switch {
	case errors.Is(err, fs.ErrNotExist):
		return "no such file"
	case errors.Is(err, fs.ErrPermission):
		return "permission denied"
	case errors.Is(err, syscall.EISDIR):
		return "it is a folder"
	case errors.Is(err, syscall.EBADF):
		return "it is not open"
	}
	var pathError *fs.PathError
	if errors.As(err, &pathError) {
		return pathError.Err.Error()
	}
	return err.Error()
}

// A reader of the few types the key forms use, as OpenSSL's reads them: DER, and BER's lengths
// too (long forms where a short one would do, the indefinite length of a SEQUENCE, which two
// zero bytes end), as the library takes them. encoding/asn1 reads DER only.
type der struct{ data []byte }

var errCutShort = errors.New("it is cut short")
var errUnexpected = errors.New("unexpected DER")
var errPastEnd = errors.New("a DER length past the end")

func (d *der) more() bool { return len(d.data) > 0 }

// The next element, which must have this tag (any, for -1): its contents.
func (d *der) next(tag int) (der, error) {
	if len(d.data) < 2 {
		return der{}, errCutShort
	}
	found, n, rest := int(d.data[0]), int(d.data[1]), d.data[2:]
	if tag >= 0 && found != tag {
		return der{}, errUnexpected
	}
	if n == 0x80 && found&0x20 != 0 { // constructed, of indefinite length
		probe := der{rest}
		for !(len(probe.data) >= 2 && probe.data[0] == 0 && probe.data[1] == 0) {
			if _, err := probe.next(-1); err != nil {
				return der{}, err
			}
		}
		d.data = probe.data[2:]
		return der{rest[:len(rest)-len(probe.data)]}, nil
	}
	if n == 0x80 {
		return der{}, errUnexpected
	}
	if n > 0x80 {
		count := n & 0x7F
		if count > len(rest) {
			return der{}, errCutShort
		}
		n = 0
		for _, octet := range rest[:count] {
			if n > (1<<31-1)>>8 {
				return der{}, errPastEnd
			}
			n = n<<8 | int(octet)
		}
		rest = rest[count:]
	}
	if n > len(rest) {
		return der{}, errPastEnd
	}
	d.data = rest[n:]
	return der{rest[:n]}, nil
}

// The next INTEGERs, read as OpenSSL reads a key's numbers: their bytes as unsigned numbers.
func (d *der) integers(count int) ([]*big.Int, error) {
	var numbers []*big.Int
	for i := 0; i < count; i++ {
		integer, err := d.next(0x02)
		if err != nil {
			return nil, err
		}
		numbers = append(numbers, new(big.Int).SetBytes(integer.data))
	}
	return numbers, nil
}

var rsaEncryption = []byte{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}

var privateLabels = []string{"RSA PRIVATE KEY", "PRIVATE KEY", "ENCRYPTED PRIVATE KEY"}
var publicLabels = []string{"PUBLIC KEY", "RSA PUBLIC KEY"}

func contains(labels []string, label string) bool {
	for _, l := range labels {
		if l == label {
			return true
		}
	}
	return false
}

var beginLine = regexp.MustCompile(`-----BEGIN ([^\r\n-]*)-----`)
var keyLabel = regexp.MustCompile(`^(.*) (PRIVATE|PUBLIC) KEY$`)
var encrypted = regexp.MustCompile(`Proc-Type:[ \t]*4,ENCRYPTED`)
var header = regexp.MustCompile(`\A[\r\n]*[^\r\n:]*:`)

// Why a file whose blocks (these labels, in order) hold none of the kind this side needs is
// refused, naming the others as KWRSADll names them.
func noKey(path string, private bool, seen []string) string {
	if len(seen) == 0 {
		return fmt.Sprintf("no PEM block was found in %s", path)
	}
	other := privateLabels
	if private {
		other = publicLabels
	}
	for _, label := range seen {
		if contains(other, label) && private {
			return path + " holds a public key, where encoding needs the private key"
		} else if contains(other, label) {
			return path + " holds a private key, where decoding needs the public key"
		}
	}
	if contains(seen, "CERTIFICATE") && private {
		return path + " holds a certificate, which carries a public key only, where encoding " +
			"needs the private key"
	} else if contains(seen, "CERTIFICATE") {
		return path + " holds a certificate, not a public key block: openssl x509 -in " + path +
			" -pubkey -noout -out PUBLIC.pem takes its public key out"
	}
	for _, label := range seen {
		if kind := keyLabel.FindStringSubmatch(label); kind != nil {
			return fmt.Sprintf("the key in %s is not an RSA key: its type is %s", path, kind[1])
		}
	}
	if private {
		return path + " holds PEM blocks, but no key (a key block is labelled RSA PRIVATE KEY " +
			"or PRIVATE KEY)"
	}
	return path + " holds PEM blocks, but no key (a key block is labelled PUBLIC KEY or RSA " +
		"PUBLIC KEY)"
}

// The DER of the first PEM block of path of the kind this side takes (a file may hold several,
// as a certificate and then the key), and its label.
func readPem(path string, private bool) ([]byte, string) {
	file, err := os.Open(path)
	var text []byte
	ok := true
	if err == nil {
		text, ok, err = readBounded(file)
		file.Close()
	}
	if err != nil {
		fail(1, "cannot read the key file %s: %s", path, cause(err))
	}
	if !ok {
		fail(1, "cannot read the key file %s: %s", path, tooLarge)
	}
	wanted := privateLabels
	if !private {
		wanted = publicLabels
	}
	var seen []string
	label, from, at, end := "", 0, 0, 0
	for label == "" {
		begin := beginLine.FindSubmatchIndex(text[from:])
		if begin == nil {
			fail(1, "%s", noKey(path, private, seen))
		}
		this := string(text[from+begin[2] : from+begin[3]])
		at = from + begin[1]
		end = bytes.Index(text[at:], []byte("-----END "+this+"-----"))
		if end < 0 {
			fail(1, "the PEM block of %s is damaged: no END line closes it", path)
		}
		end += at
		if contains(wanted, this) {
			label = this
		}
		seen = append(seen, this)
		from = end
	}
	body := text[at:end]
	if label == "ENCRYPTED PRIVATE KEY" || encrypted.Match(body) {
		fail(1, "the key in %s is encrypted; KWRSADll and this side take unencrypted keys only "+
			"(openssl pkey -in %s -out PLAIN.pem takes the password off)", path, path)
	}
	if header.Match(body) {
		fail(1, "the key block of %s has PEM headers (such as Proc-Type or Comment), which "+
			"KWRSADll refuses", path)
	}
	der, err := base64.StdEncoding.DecodeString(string(bytes.Join(bytes.Fields(body), nil)))
	if err != nil {
		fail(1, "the PEM block of %s could not be read as a key: its body is not Base64", path)
	}
	return der, label
}

// The numbers of the RSA key in a block of this label's DER, unwrapped from PKCS #8 (version,
// algorithm, OCTET STRING) or SubjectPublicKeyInfo (algorithm, BIT STRING) where it is wrapped:
// version, n, e, d, p, q, dP, dQ, qInv and each other prime for a private key; n, e for a public
// one.
func numbers(path, label string, data []byte, private bool) []*big.Int {
	unreadable := func(err error) {
		fail(1, "the PEM block of %s could not be read as a key: %v", path, err)
	}
	key := der{data}
	if label == "PRIVATE KEY" || label == "PUBLIC KEY" {
		info, err := key.next(0x30)
		if err == nil && private {
			_, err = info.next(0x02)
		}
		var algorithm, oid, inner der
		if err == nil {
			algorithm, err = info.next(0x30)
		}
		if err == nil {
			oid, err = algorithm.next(0x06)
		}
		if err == nil {
			tag := 0x04
			if !private {
				tag = 0x03
			}
			inner, err = info.next(tag)
		}
		if err != nil {
			unreadable(err)
		}
		if !bytes.Equal(oid.data, rsaEncryption) {
			fail(1, "the key in %s is not an RSA key", path)
		}
		key = inner
		if !private { // a BIT STRING's count of unused bits, then the key
			if !key.more() {
				unreadable(errCutShort)
			}
			key.data = key.data[1:]
		}
	}
	count := 2
	if private {
		count = 9
	}
	seq, err := key.next(0x30)
	var out []*big.Int
	if err == nil {
		out, err = seq.integers(count)
	}
	if err != nil {
		unreadable(err)
	}
	// A key of more than two primes (version 1) names the others after the CRT values.
	if private && seq.more() && out[0].Cmp(big.NewInt(1)) == 0 {
		others, err := seq.next(0x30)
		for err == nil && others.more() {
			var other der
			var prime []*big.Int
			if other, err = others.next(0x30); err == nil {
				prime, err = other.integers(3)
				out = append(out, prime...)
			}
		}
		if err != nil {
			unreadable(err)
		}
	}
	if seq.more() {
		unreadable(errors.New("it holds more than the key's numbers"))
	}
	return out
}

// Why KWRSADll refuses a key with these public numbers, in the order OpenSSL checks them.
func refusal(n, e *big.Int) string {
	bits, eBits := n.BitLen(), e.BitLen()
	switch {
	case bits > 16384:
		return fmt.Sprintf("its modulus has %d bits, over the 16384 that KWRSADll takes", bits)
	case e.Cmp(n) >= 0:
		return fmt.Sprintf("its public exponent is not below its modulus (the exponent has %d "+
			"bits, the modulus %d)", eBits, bits)
	case bits > 3072 && eBits > 64:
		return fmt.Sprintf("its public exponent has %d bits, over the 64 that KWRSADll takes "+
			"with a modulus of over 3072 bits (this one has %d)", eBits, bits)
	case e.Bit(0) == 0 || e.Cmp(big.NewInt(65537)) < 0:
		return fmt.Sprintf("its public exponent is %s, and only an odd exponent above 2^16 is "+
			"taken: with a smaller or an even one a text can be made without the private key", e)
	}
	return ""
}

// The public key of these numbers, once KWRSADll's rules and then crypto/rsa's take them.
func publicKey(path string, n, e *big.Int) *rsa.PublicKey {
	if refused := refusal(n, e); refused != "" {
		fail(1, "the key in %s is refused on both sides, as KWRSADll refuses it: %s", path, refused)
	}
	if !e.IsInt64() || e.Int64() > 1<<31-1 || e.Int64() < 2 {
		fail(notOffered, "Go's crypto/rsa takes public exponents of 2 to 2^31 - 1, and the one of "+
			"%s has %d bits; KWRSADll takes it: use KWRSADll itself, the Linux library "+
			"KWRSADll.so through cgo, as the example hosts of KWRSADll load it", path, e.BitLen())
	}
	return &rsa.PublicKey{N: n, E: int(e.Int64())}
}

func readPrivateKey(path string) *rsa.PrivateKey {
	data, label := readPem(path, true)
	v := numbers(path, label, data, true)
	primes := []*big.Int{v[4], v[5]}
	for i := 9; i+2 < len(v); i += 3 {
		primes = append(primes, v[i])
	}
	key := &rsa.PrivateKey{PublicKey: *publicKey(path, v[1], v[2]), D: v[3], Primes: primes}
	if err := key.Validate(); err != nil {
		fail(1, "the private key in %s: its parts do not belong together (%v), as in a damaged "+
			"key file", path, err)
	}
	key.Precompute()
	return key
}

func readPublicKey(path string) *rsa.PublicKey {
	data, label := readPem(path, false)
	v := numbers(path, label, data, false)
	return publicKey(path, v[0], v[1])
}

func readStdin() []byte {
	input, ok, err := readBounded(os.Stdin)
	if err != nil {
		fail(1, "cannot read standard input: %s", cause(err))
	}
	if !ok {
		fail(1, "cannot read standard input: %s", tooLarge)
	}
	return input
}

func writeStdout(bytes []byte) {
	if _, err := os.Stdout.Write(bytes); err != nil {
		fail(1, "cannot write standard output: %s", cause(err))
	}
}

// The block of one line of Base64 (one final LF or CRLF may follow), with its "=" padding or
// without it, as KWRSADll reads it; anything that it would read otherwise is refused.
func base64Line(input []byte) []byte {
	text := string(input)
	if strings.HasSuffix(text, "\r\n") {
		text = text[:len(text)-2]
	} else if strings.HasSuffix(text, "\n") {
		text = text[:len(text)-1]
	}
	if strings.IndexAny(text, " \t\r\n\v\f") == 0 {
		fail(1, "the input has white space before its Base64 text, where KWRSADll reads no "+
			"further; remove it")
	}
	if at := strings.IndexAny(text, " \t\r\n\v\f"); at > 0 {
		fail(1, "the input is not one line of Base64: it has a line break or a space after its "+
			"first %d characters, where KWRSADll reads no further; join its lines into one line", at)
	}
	line := base64Text.FindStringSubmatch(text)
	if line == nil {
		fail(1, "the input is not Base64")
	}
	run, paddingGiven := line[1], len(line[2])
	if len(run)%4 == 1 {
		fail(1, "the input is not Base64: its final group is one character (its character %d), "+
			"which holds no whole byte; the library drops such a character, so it would read "+
			"the text otherwise", len(run))
	}
	if paddingGiven > 0 && (len(run)+paddingGiven)%4 != 0 {
		fail(1, "the input is not Base64: its \"=\" padding does not fill its final group to "+
			"four characters")
	}
	block, err := base64.RawStdEncoding.DecodeString(run)
	if err != nil {
		fail(1, "the input is not Base64")
	}
	return block
}

var base64Text = regexp.MustCompile(`^([A-Za-z0-9+/]*)(={0,2})$`)

// The command, then its options in any order, --key=FILE for --key FILE, as kwrsa takes them:
// the command, the key file and whether raw.
func parse(args []string) (string, string, bool) {
	misused := func(problem string) { fail(1, "%s (%s)", problem, usage) }
	if len(args) == 0 {
		misused("no command given")
	}
	if args[0] != "encode" && args[0] != "decode" {
		misused("unknown command " + args[0])
	}
	path, given, raw := "", false, false
	for i := 1; i < len(args); i++ {
		switch arg := args[i]; {
		case arg == "--key" || strings.HasPrefix(arg, "--key="):
			if given {
				misused("--key is given more than once")
			}
			given = true
			if arg != "--key" {
				path = arg[len("--key="):]
			} else if i++; i < len(args) {
				path = args[i]
			}
			if path == "" {
				misused("--key needs a file")
			}
		case arg == "--no-padding":
			raw = true
		case strings.HasPrefix(arg, "-"):
			misused("unknown option " + arg)
		default:
			misused("unexpected argument " + arg + ": the input comes on standard input")
		}
	}
	if !given {
		misused("--key is required")
	}
	return args[0], path, raw
}

func main() {
	command, path, raw := parse(os.Args[1:])
	if command == "encode" && raw {
		fail(notOffered, "Go's standard library has no raw RSA private-key operation; encode "+
			"with KWRSADll itself, the Linux library KWRSADll.so through cgo, as the example "+
			"hosts of KWRSADll load it")
	}
	if command == "encode" {
		key := readPrivateKey(path)
		text := readStdin()
		if zero := bytes.IndexByte(text, 0); zero >= 0 {
			fail(1, "the text holds a zero byte (byte %d of %d); the library takes the bytes "+
				"after a text's first zero byte as zero, so it would encode something else",
				zero+1, len(text))
		}
		// The library's longest padded text is k - 12 bytes (PKCS #1 allows k - 11).
		if most := key.Size() - 12; len(text) > most {
			fail(1, "the text is %d bytes, and this key takes at most %d with padding", len(text), most)
		}
		out, err := rsa.SignPKCS1v15(rand.Reader, key, crypto.Hash(0), text)
		if err != nil {
			fail(1, "the private-key operation failed: %v", err)
		}
		// Its result checked before it is handed out, as KWRSADll checks its own.
		if rsa.VerifyPKCS1v15(&key.PublicKey, crypto.Hash(0), text, out) != nil {
			fail(1, "the private-key operation's result does not come back under the public key: "+
				"the private key's parts do not belong together, as in a damaged key file")
		}
		writeStdout([]byte(base64.StdEncoding.EncodeToString(out) + "\n"))
		return
	}
	key := readPublicKey(path)
	k := key.Size()
	block := base64Line(readStdin())
	if len(block) < 1 || len(block) > k {
		fail(1, "the input decodes to %d bytes; this key's blocks are %d", len(block), k)
	}
	c := new(big.Int).SetBytes(block) // a shorter block is the same number with zero bytes before
	if c.Cmp(key.N) >= 0 {
		fail(1, "the input is not the Base64 text of one block for this key: read as a number, "+
			"its block is not below the key's modulus")
	}
	m := new(big.Int).Exp(c, big.NewInt(int64(key.E)), key.N).FillBytes(make([]byte, k))
	if raw {
		writeStdout(bytes.TrimRight(m, "\x00")) // the zero bytes the encoder put after the text
		return
	}
	// 00 01, at least eight FF octets, 00, the text.
	end := bytes.IndexByte(m[2:], 0) + 2
	ones := bytes.Repeat([]byte{0xFF}, len(m))
	if m[0] != 0 || m[1] != 1 || end < 10 || !bytes.Equal(m[2:end], ones[2:end]) {
		fail(1, "the text is not a PKCS #1 v1.5 block type 1 under this key")
	}
	writeStdout(m[end+1:])
}
