// SPDX-License-Identifier: Apache-2.0
package kwrsadll.peer;

import java.math.BigInteger;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// The library's rules for a key text: the first PEM block of the kind a side needs, the keys that
// both sides refuse.
final class KeyText {
  private KeyText() {}

  private static final byte[] RSA_ENCRYPTION =
      {0x2A, (byte) 0x86, 0x48, (byte) 0x86, (byte) 0xF7, 0x0D, 0x01, 0x01, 0x01};
  // RSASSA-PSS, which KWRSADll names as the key's type when it refuses it.
  private static final byte[] RSASSA_PSS =
      {0x2A, (byte) 0x86, 0x48, (byte) 0x86, (byte) 0xF7, 0x0D, 0x01, 0x01, 0x0A};

  static final List<String> PRIVATE_LABELS =
      List.of("RSA PRIVATE KEY", "PRIVATE KEY", "ENCRYPTED PRIVATE KEY");
  static final List<String> PUBLIC_LABELS = List.of("PUBLIC KEY", "RSA PUBLIC KEY");
  static final Pattern KEY_LABEL = Pattern.compile("(.*) (PRIVATE|PUBLIC) KEY");
  static final Pattern ENCRYPTED = Pattern.compile("Proc-Type:[ \\t]*4,ENCRYPTED");
  static final Pattern HEADER = Pattern.compile("\\A[\\r\\n]*[^\\r\\n:]*:");

  // Why a file whose blocks (these labels, in order) hold none of the kind this side needs is
  // refused, naming the others as KWRSADll names them.
  static String noKey(String path, boolean isPrivate, List<String> seen) {
    if (seen.isEmpty()) return "no PEM block was found in " + path;
    for (String label : seen)
      if ((isPrivate ? PUBLIC_LABELS : PRIVATE_LABELS).contains(label))
        return path + (isPrivate ? " holds a public key, where encoding needs the private key"
                                 : " holds a private key, where decoding needs the public key");
    if (seen.contains("CERTIFICATE"))
      return path + (isPrivate
                         ? " holds a certificate, which carries a public key only, where encoding"
                               + " needs the private key"
                         : " holds a certificate, not a public key block: openssl x509 -in "
                               + path + " -pubkey -noout -out PUBLIC.pem takes its public key out");
    for (String label : seen) {
      Matcher kind = KEY_LABEL.matcher(label);
      if (kind.matches())
        return "the key in " + path + " is not an RSA key: its type is " + kind.group(1);
    }
    return path + " holds PEM blocks, but no key (a key block is labelled "
           + (isPrivate ? "RSA PRIVATE KEY or PRIVATE KEY" : "PUBLIC KEY or RSA PUBLIC KEY") + ")";
  }

  // KWRSADll reads a key's text as OpenSSL's PEM reader does: in pieces of at most 254 bytes, each
  // up to a line break and without its trailing bytes (those up to a space, and those of 0x80 and
  // above). A BEGIN line is a piece that starts "-----BEGIN " and ends "-----", its label what
  // lies between (dashes too); the first piece after it that starts "-----END " must end that
  // block, and the search goes on after it. A block of another label must hold Base64.
  static final int PIECE = 254;
  static final Pattern BASE64 = Pattern.compile("[A-Za-z0-9+/]+={0,2}");
  static final Pattern BLANK_LINE = Pattern.compile("\\n[ \\t\\r]*\\n");

  // The text's blocks, one at a time, as KWRSADll finds them.
  static final class Blocks {
    private final String text, path;
    private int at, pieceEnd;
    String label, body;

    Blocks(String text, String path) { this.text = text; this.path = path; }

    // The piece at at, without its trailing bytes; pieceEnd is set to where it ends.
    private String piece() {
      int end = Math.min(text.length(), at + PIECE);
      int lineBreak = text.indexOf('\n', at);
      if (lineBreak >= 0 && lineBreak < end) end = lineBreak + 1;
      int n = end;
      while (n > at && (text.charAt(n - 1) <= 0x20 || text.charAt(n - 1) >= 0x80)) --n;
      pieceEnd = end;
      return text.substring(at, n);
    }

    // Whether there is a next block, whose label and body are then set.
    boolean next() throws PeerException {
      label = null;
      for (boolean first = true; label == null && at < text.length(); first = false) {
        String line = piece();
        if (first && pieceEnd - at > 3 && line.startsWith("\u00EF\u00BB\u00BF"))
          line = line.substring(3);  // a UTF-8 byte-order mark, read as ISO-8859-1
        at = pieceEnd;
        if (line.startsWith("-----BEGIN ") && line.length() >= 16 && line.endsWith("-----"))
          label = line.substring(11, line.length() - 5);
      }
      if (label == null) return false;
      int bodyStart = at, start = at;
      boolean closed = false;
      while (at < text.length()) {
        String line = piece();
        start = at;
        at = pieceEnd;
        if (line.startsWith("-----END ")) {
          closed = line.equals("-----END " + label + "-----");
          break;
        }
      }
      if (!closed)
        throw new PeerException("the PEM block of " + path + " is damaged: no END line closes it");
      body = text.substring(bodyStart, start);
      return true;
    }

    // Whether the body, after its header, holds Base64 up to its first "-".
    boolean isBase64() {
      String chars = body;
      if (chars.contains(":")) {
        String[] parts = BLANK_LINE.split(chars, 2);
        chars = parts[parts.length - 1];
      }
      int dash = chars.indexOf('-');
      chars = (dash >= 0 ? chars.substring(0, dash) : chars).replaceAll("[ \\t\\r\\n]", "");
      return chars.length() % 4 == 0 && BASE64.matcher(chars).matches();
    }
  }

  // The first PEM block of the key text of the kind this side takes (a file may hold several, as
  // a certificate and then the key), as the INTEGERs of its PKCS #1 key: version, n, e, d, p, q,
  // dp, dq, qinv for a private key; n, e for a public one. path names the text in messages.
  static List<BigInteger> numbers(String text, String path, boolean isPrivate)
      throws PeerException {
    Blocks blocks = new Blocks(text, path);
    List<String> seen = new ArrayList<>();
    String label = null, body = null;
    while (label == null && blocks.next()) {
      if ((isPrivate ? PRIVATE_LABELS : PUBLIC_LABELS).contains(blocks.label)) {
        label = blocks.label;
        body = blocks.body;
      } else if (!blocks.isBase64()) {
        throw new PeerException("the PEM block of " + path + " is damaged: its body is not Base64");
      }
      seen.add(blocks.label);
    }
    if (label == null) throw new PeerException(noKey(path, isPrivate, seen));
    if (label.equals("ENCRYPTED PRIVATE KEY") || ENCRYPTED.matcher(body).find())
      throw new PeerException("the key in " + path + " is encrypted; KWRSADll and this side take "
                        + "unencrypted keys only (openssl pkey -in " + path + " -out PLAIN.pem "
                        + "takes the password off)");
    if (HEADER.matcher(body).find())
      throw new PeerException("the key block of " + path + " has PEM headers (such as Proc-Type or "
                        + "Comment), which KWRSADll refuses");
    List<BigInteger> out = new ArrayList<>();
    boolean rsa = true, pss = false;
    String damage = null;
    int primes = 2;
    try {
      byte[] der = Base64.getMimeDecoder().decode(body);
      Der pkcs1 = new Der(der, 0, der.length);
      if (!label.startsWith("RSA ")) {
        // PKCS #8: version, algorithm, OCTET STRING; SubjectPublicKeyInfo: algorithm, BIT STRING.
        // As OpenSSL's templates read it: no element more than theirs (PKCS #8's attributes,
        // [0], aside), PKCS #8's version an INTEGER in DER's fewest bytes.
        Der info = pkcs1.next(0x30);
        if (isPrivate && !minimal(info.next(0x02).bytes()))
          throw new PeerException("unexpected DER");
        Der algorithm = info.next(0x30);
        byte[] oid = algorithm.next(0x06).bytes();
        rsa = Arrays.equals(oid, RSA_ENCRYPTION);
        pss = Arrays.equals(oid, RSASSA_PSS);
        if (algorithm.more()) algorithm.next(-1);  // its parameters, which rsaEncryption ignores
        byte[] inner = info.next(isPrivate ? 0x04 : 0x03).bytes();
        if (isPrivate && info.more() && info.peek() == 0xA0) info.next(0xA0);
        if (algorithm.more() || info.more()) throw new PeerException("unexpected DER");
        pkcs1 = new Der(inner, 0, inner.length);
        if (!isPrivate) pkcs1 = bits(inner);
      }
      Der seq = rsa ? pkcs1.next(0x30) : null;
      while (seq != null && seq.more() && out.size() < (isPrivate ? 9 : 2)) out.add(seq.integer());
      if (seq != null && out.size() < (isPrivate ? 9 : 2)) damage = "it is cut short";
      // A key of more than two primes (version 1) names the others after the CRT values.
      else if (seq != null && isPrivate && seq.more() && out.get(0).equals(BigInteger.ONE))
        primes = 2 + seq.next(0x30).count(0x30);
      if (damage == null && seq != null && seq.more())
        damage = "it holds more than the key's numbers";
    } catch (IllegalArgumentException | ArrayIndexOutOfBoundsException | PeerException e) {
      damage = e.getMessage();
    }
    if (!rsa)
      throw new PeerException("the key in " + path + " is not an RSA key"
                              + (pss ? ": its type is RSA-PSS" : ""));
    if (damage != null)
      throw new PeerException("the PEM block of " + path + " could not be read as a key: "
                              + damage);
    List<BigInteger> pub = isPrivate ? out.subList(1, 3) : out;
    String refused = refusal(pub.get(0), pub.get(1));
    if (refused != null)
      throw new PeerException("the key in " + path + " is refused on both sides, as KWRSADll "
                        + "refuses "
                        + "it: " + refused);
    if (primes != 2)
      throw new NotOfferedException("the JDK's RSA takes private keys of two primes only, and the "
                        + "one in "
                        + path + " has " + primes + "; KWRSADll takes it: encode with KWRSADll "
                        + "itself (the kwrsa command, or the library through JNI)");
    return out;
  }

  // Whether an INTEGER's contents are in DER's fewest bytes, as OpenSSL's ASN1_INTEGER requires
  // (a key's numbers, read as BIGNUMs, need not be).
  static boolean minimal(byte[] integer) {
    return integer.length == 1
        || (integer.length > 1 && !(integer[0] == 0 && (integer[1] & 0x80) == 0)
            && !(integer[0] == (byte) 0xFF && (integer[1] & 0x80) != 0));
  }

  // A BIT STRING's contents as OpenSSL reads them: a count of unused bits (at most 7), then the
  // bytes, whose last byte loses its unused bits. The key is public: no secret is read so.
  static Der bits(byte[] bitString) throws PeerException {
    if (bitString.length == 0) throw new PeerException("it is cut short");
    int unused = bitString[0] & 0xFF;
    if (unused > 7) throw new PeerException("unexpected DER");
    byte[] data = Arrays.copyOfRange(bitString, 1, bitString.length);
    if (data.length > 0) data[data.length - 1] &= (byte) (0xFF << unused);
    return new Der(data, 0, data.length);
  }

  // Why KWRSADll refuses a key with these public numbers, in the order OpenSSL checks them.
  static String refusal(BigInteger n, BigInteger e) {
    int bits = n.bitLength(), eBits = e.bitLength();
    if (bits > 16384)
      return "its modulus has " + bits + " bits, over the 16384 that KWRSADll takes";
    if (e.compareTo(n) >= 0)
      return "its public exponent is not below its modulus (the exponent has " + eBits
             + " bits, the modulus " + bits + ")";
    if (bits > 3072 && eBits > 64)
      return "its public exponent has " + eBits + " bits, over the 64 that KWRSADll takes with "
             + "a modulus of over 3072 bits (this one has " + bits + ")";
    if (!e.testBit(0) || e.compareTo(BigInteger.valueOf(65537)) < 0)
      return "its public exponent is " + e + ", and only an odd exponent above 2^16 is taken: "
             + "with a small one such as 3 a text can be made without the private key";
    return null;
  }
}
