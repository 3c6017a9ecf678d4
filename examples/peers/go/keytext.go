// SPDX-License-Identifier: Apache-2.0

package peer

import (
	"bytes"
	"crypto/rsa"
	"encoding/base64"
	"errors"
	"fmt"
	"math/big"
	"regexp"
	"strings"
)

// A reader of the few types the key forms use, as OpenSSL's reads them: DER, and BER's lengths
// too (long forms where a short one would do, the indefinite length of a SEQUENCE, which two
// zero bytes end), as the library takes them. encoding/asn1 reads DER only.
type der struct{ data []byte }

var errCutShort = errors.New("it is cut short")
var errUnexpected = errors.New("unexpected DER")
var errPastEnd = errors.New("a DER length past the end")
var errNested = errors.New("its elements are nested too deep")

// OpenSSL's decoder refuses nesting past 30 (ASN1_MAX_CONSTRUCTED_NEST), and a bound keeps a
// key's text from growing the stack without end: a key form nests four deep.
const maxDepth = 30

func (d *der) more() bool { return len(d.data) > 0 }

// The next element, which must have this tag (any, for -1): its contents.
func (d *der) next(tag int) (der, error) { return d.nextAt(tag, 0) }

func (d *der) nextAt(tag, depth int) (der, error) {
	if len(d.data) < 2 {
		return der{}, errCutShort
	}
	found, n, rest := int(d.data[0]), int(d.data[1]), d.data[2:]
	if tag >= 0 && found != tag {
		return der{}, errUnexpected
	}
	if n == 0x80 && found&0x20 != 0 { // constructed, of indefinite length
		if depth >= maxDepth {
			return der{}, errNested
		}
		probe := der{rest}
		for !(len(probe.data) >= 2 && probe.data[0] == 0 && probe.data[1] == 0) {
			if _, err := probe.nextAt(-1, depth+1); err != nil {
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

// RSASSA-PSS, which KWRSADll names as the key's type when it refuses it.
var rsassaPss = []byte{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A}

// Whether an INTEGER's contents are in DER's fewest bytes, as OpenSSL's ASN1_INTEGER requires
// (a key's numbers, read as BIGNUMs, need not be).
func minimal(integer []byte) bool {
	return len(integer) == 1 || len(integer) > 1 &&
		!(integer[0] == 0 && integer[1] < 0x80 || integer[0] == 0xFF && integer[1] >= 0x80)
}

// A BIT STRING's contents as OpenSSL reads them: a count of unused bits (at most 7), then the
// bytes, whose last byte loses its unused bits. The key is public: no secret is read so.
func bitString(contents []byte) (der, error) {
	if len(contents) == 0 {
		return der{}, errCutShort
	}
	if contents[0] > 7 {
		return der{}, errUnexpected
	}
	data := append([]byte(nil), contents[1:]...)
	if len(data) > 0 {
		data[len(data)-1] &= byte(0xFF << contents[0])
	}
	return der{data}, nil
}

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

// KWRSADll reads a key's text as OpenSSL's PEM reader does: in pieces of at most 254 bytes, each
// up to a line break and without its trailing bytes (those up to a space, and those of 0x80 and
// above). A BEGIN line is a piece that starts "-----BEGIN " and ends "-----", its label what lies
// between (dashes too); the first piece after it that starts "-----END " must end that block, and
// the search goes on after it. A block of another label must hold Base64.
const piece = 254

var base64Chars = regexp.MustCompile(`\A[A-Za-z0-9+/]+={0,2}\z`)
var blankLine = regexp.MustCompile(`\n[ \t\r]*\n`)

// The piece of text at at: where it ends, and its bytes without the trailing ones.
func pieceAt(text []byte, at int) (int, []byte) {
	end := at + piece
	if end > len(text) {
		end = len(text)
	}
	if lineBreak := bytes.IndexByte(text[at:end], '\n'); lineBreak >= 0 {
		end = at + lineBreak + 1
	}
	n := end
	for n > at && (text[n-1] <= 0x20 || text[n-1] >= 0x80) {
		n--
	}
	return end, text[at:n]
}

// The next block of text from *at as KWRSADll finds it: its label and its body; ok false when
// there is none.
func nextBlock(text []byte, at *int, path string) (label string, body []byte, ok bool) {
	found := false
	for first := true; !found && *at < len(text); first = false {
		end, line := pieceAt(text, *at)
		if first && end-*at > 3 && bytes.HasPrefix(line, []byte("\xEF\xBB\xBF")) {
			line = line[3:]
		}
		*at = end
		if bytes.HasPrefix(line, []byte("-----BEGIN ")) && len(line) >= 16 &&
			bytes.HasSuffix(line, []byte("-----")) {
			label, found = string(line[11:len(line)-5]), true
		}
	}
	if !found {
		return "", nil, false
	}
	bodyStart, start, closed := *at, *at, false
	for *at < len(text) {
		end, line := pieceAt(text, *at)
		start, *at = *at, end
		if bytes.HasPrefix(line, []byte("-----END ")) {
			closed = string(line) == "-----END "+label+"-----"
			break
		}
	}
	if !closed {
		fail("the PEM block of %s is damaged: no END line closes it", path)
	}
	return label, text[bodyStart:start], true
}

// Whether a block's body, after its header, holds Base64 up to its first "-".
func isBase64(body []byte) bool {
	if bytes.IndexByte(body, ':') >= 0 {
		parts := blankLine.Split(string(body), 2)
		body = []byte(parts[len(parts)-1])
	}
	if dash := bytes.IndexByte(body, '-'); dash >= 0 {
		body = body[:dash]
	}
	chars := bytes.Join(bytes.Fields(body), nil)
	return len(chars)%4 == 0 && base64Chars.Match(chars)
}

// The DER of the first PEM block of the key text of the kind this side takes (a file may hold
// several, as a certificate and then the key), and its label. path names the text in messages.
func readPem(text []byte, path string, private bool) ([]byte, string) {
	wanted := privateLabels
	if !private {
		wanted = publicLabels
	}
	var seen []string
	label, body, at := "", []byte(nil), 0
	for label == "" {
		this, thisBody, ok := nextBlock(text, &at, path)
		if !ok {
			fail("%s", noKey(path, private, seen))
		}
		if contains(wanted, this) {
			label, body = this, thisBody
		} else if !isBase64(thisBody) {
			fail("the PEM block of %s is damaged: its body is not Base64", path)
		}
		seen = append(seen, this)
	}
	if label == "ENCRYPTED PRIVATE KEY" || encrypted.Match(body) {
		fail("the key in %s is encrypted; KWRSADll and this side take unencrypted keys only "+
			"(openssl pkey -in %s -out PLAIN.pem takes the password off)", path, path)
	}
	if header.Match(body) {
		fail("the key block of %s has PEM headers (such as Proc-Type or Comment), which "+
			"KWRSADll refuses", path)
	}
	der, err := base64.StdEncoding.DecodeString(string(bytes.Join(bytes.Fields(body), nil)))
	if err != nil {
		fail("the PEM block of %s could not be read as a key: its body is not Base64", path)
	}
	return der, label
}

// The numbers of the RSA key in a block of this label's DER, unwrapped from PKCS #8 (version,
// algorithm, OCTET STRING) or SubjectPublicKeyInfo (algorithm, BIT STRING) where it is wrapped:
// version, n, e, d, p, q, dP, dQ, qInv and each other prime for a private key; n, e for a public
// one.
func numbers(path, label string, data []byte, private bool) []*big.Int {
	unreadable := func(err error) {
		fail("the PEM block of %s could not be read as a key: %v", path, err)
	}
	key := der{data}
	if label == "PRIVATE KEY" || label == "PUBLIC KEY" {
		// As OpenSSL's templates read it: no element more than theirs (PKCS #8's attributes,
		// [0], aside), PKCS #8's version an INTEGER in DER's fewest bytes.
		info, err := key.next(0x30)
		if err == nil && private {
			var version der
			if version, err = info.next(0x02); err == nil && !minimal(version.data) {
				err = errUnexpected
			}
		}
		var algorithm, oid, inner der
		if err == nil {
			algorithm, err = info.next(0x30)
		}
		if err == nil {
			oid, err = algorithm.next(0x06)
		}
		if bytes.Equal(oid.data, rsassaPss) {
			fail("the key in %s is not an RSA key: its type is RSA-PSS", path)
		}
		if err == nil && !bytes.Equal(oid.data, rsaEncryption) {
			fail("the key in %s is not an RSA key", path)
		}
		if err == nil && algorithm.more() {
			_, err = algorithm.next(-1) // its parameters, which rsaEncryption ignores
		}
		if err == nil {
			tag := 0x04
			if !private {
				tag = 0x03
			}
			inner, err = info.next(tag)
		}
		if err == nil && private && info.more() && info.data[0] == 0xA0 {
			_, err = info.next(0xA0)
		}
		if err == nil && (algorithm.more() || info.more()) {
			err = errUnexpected
		}
		if err == nil {
			key = inner
			if !private {
				key, err = bitString(inner.data)
			}
		}
		if err != nil {
			unreadable(err)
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
			"taken: with a small one such as 3 a text can be made without the private key", e)
	}
	return ""
}

// The public key of these numbers, once KWRSADll's rules and then crypto/rsa's take them.
func publicKey(path string, n, e *big.Int) *rsa.PublicKey {
	if refused := refusal(n, e); refused != "" {
		fail("the key in %s is refused on both sides, as KWRSADll refuses it: %s", path, refused)
	}
	if !e.IsInt64() || e.Int64() > 1<<31-1 || e.Int64() < 2 {
		notOffered("Go's crypto/rsa takes public exponents of 2 to 2^31 - 1, and the one of "+
			"%s has %d bits; KWRSADll takes it: use KWRSADll itself, the Linux library "+
			"KWRSADll.so through cgo, as the example hosts of KWRSADll load it", path, e.BitLen())
	}
	return &rsa.PublicKey{N: n, E: int(e.Int64())}
}

func readPrivateKey(text []byte, path string) *rsa.PrivateKey {
	data, label := readPem(text, path, true)
	v := numbers(path, label, data, true)
	primes := []*big.Int{v[4], v[5]}
	for i := 9; i+2 < len(v); i += 3 {
		primes = append(primes, v[i])
	}
	key := &rsa.PrivateKey{PublicKey: *publicKey(path, v[1], v[2]), D: v[3], Primes: primes}
	if err := key.Validate(); err != nil {
		fail("the private key in %s: its parts do not belong together (%v), as in a damaged "+
			"key file", path, err)
	}
	key.Precompute()
	return key
}

func readPublicKey(text []byte, path string) *rsa.PublicKey {
	data, label := readPem(text, path, false)
	v := numbers(path, label, data, false)
	return publicKey(path, v[0], v[1])
}

// The block of one line of Base64 (one final LF or CRLF may follow), with its "=" padding or
// without it, as KWRSADll reads it; anything that it would read otherwise is refused.
func base64Line(text string) []byte {
	if strings.HasSuffix(text, "\r\n") {
		text = text[:len(text)-2]
	} else if strings.HasSuffix(text, "\n") {
		text = text[:len(text)-1]
	}
	if strings.IndexAny(text, " \t\r\n\v\f") == 0 {
		fail("the input has white space before its Base64 text, where KWRSADll reads no " +
			"further; remove it")
	}
	if at := strings.IndexAny(text, " \t\r\n\v\f"); at > 0 {
		fail("the input is not one line of Base64: it has a line break or a space after its "+
			"first %d characters, where KWRSADll reads no further; join its lines into one line", at)
	}
	line := base64Text.FindStringSubmatch(text)
	if line == nil {
		fail("the input is not Base64")
	}
	run, paddingGiven := line[1], len(line[2])
	if len(run)%4 == 1 {
		fail("the input is not Base64: its final group is one character (its character %d), "+
			"which holds no whole byte; the library drops such a character, so it would read "+
			"the text otherwise", len(run))
	}
	if paddingGiven > 0 && (len(run)+paddingGiven)%4 != 0 {
		fail("the input is not Base64: its \"=\" padding does not fill its final group to " +
			"four characters")
	}
	block, err := base64.RawStdEncoding.DecodeString(run)
	if err != nil {
		fail("the input is not Base64")
	}
	return block
}

var base64Text = regexp.MustCompile(`^([A-Za-z0-9+/]*)(={0,2})$`)
