// SPDX-License-Identifier: Apache-2.0
// The JDK's javax.crypto as KWRSADll's other side (run: see ./run).
//   encode: Cipher "RSA/ECB/PKCS1Padding" in ENCRYPT_MODE with the private key, which makes the
//           PKCS #1 v1.5 block type 1 over the text itself (no digest, no DigestInfo); raw:
//           "RSA/ECB/NoPadding" over the text and zero bytes as one k-byte block. The JDK blinds
//           the private-key operation of a CRT key. The result is checked in DECRYPT_MODE with
//           the public key before it is printed.
//   decode: the same transformations in DECRYPT_MODE with the public key.
// Every key form is unwrapped here to its numbers (the PKCS #8 and SubjectPublicKeyInfo wrappers
// to the PKCS #1 key inside), which the Cipher takes as the JDK's RSAPrivateCrtKey and
// RSAPublicKey interfaces. Both sides refuse the keys that KWRSADll refuses, the Base64 text that
// KWRSADll would read otherwise than as one line, and tell every failure in a message.
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Paths;
import java.security.interfaces.RSAPrivateCrtKey;
import java.security.interfaces.RSAPublicKey;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.crypto.BadPaddingException;
import javax.crypto.Cipher;

public final class Peer {
  private static final class Failure extends Exception {
    final int code;  // 1, or NOT_OFFERED where the platform cannot do what KWRSADll does
    Failure(String message) { this(message, 1); }
    Failure(String message, int code) { super(message); this.code = code; }
  }

  private static final int NOT_OFFERED = 2;

  // A reader of the few types the key forms use, as OpenSSL's reads them: DER, and BER's
  // lengths too (long forms where a short one would do, the indefinite length of a SEQUENCE,
  // which two zero bytes end), as the library takes them.
  private static final class Der {
    private final byte[] data;
    private int at;
    private final int end;

    Der(byte[] data, int at, int end) { this.data = data; this.at = at; this.end = end; }

    boolean more() { return at < end; }

    private int octet() throws Failure {
      if (at >= end) throw new Failure("it is cut short");
      return data[at++] & 0xFF;
    }

    // The next element, which must have this tag (any, for -1): its contents.
    Der next(int tag) throws Failure {
      int found = octet();
      if (tag >= 0 && found != tag) throw new Failure("unexpected DER");
      int n = octet();
      if (n == 0x80 && (found & 0x20) != 0) {  // constructed, of indefinite length
        int start = at;
        while (!(at + 1 < end && data[at] == 0 && data[at + 1] == 0)) next(-1);
        Der inner = new Der(data, start, at);
        at += 2;
        return inner;
      }
      if (n > 0x80) {
        int bytes = n & 0x7F;
        n = 0;
        for (int i = 0; i < bytes; ++i) {
          if (n > (Integer.MAX_VALUE >> 8)) throw new Failure("a DER length past the end");
          n = (n << 8) | octet();
        }
      } else if (n == 0x80) {
        throw new Failure("unexpected DER");
      }
      if (n > end - at) throw new Failure("a DER length past the end");
      Der inner = new Der(data, at, at + n);
      at += n;
      return inner;
    }

    // The next INTEGER, read as OpenSSL reads a key's numbers: its bytes as an unsigned number.
    BigInteger integer() throws Failure { return new BigInteger(1, next(0x02).bytes()); }

    byte[] bytes() { return Arrays.copyOfRange(data, at, end); }

    // How many elements of this tag follow, to the end.
    int count(int tag) throws Failure {
      int n = 0;
      for (; more(); ++n) next(tag);
      return n;
    }
  }

  // The most read of the key file and of standard input, as kwrsa reads: no key or text comes
  // near it (a 16384-bit private key is about 13 KB), so /dev/zero or a wrong file costs no more.
  private static final int LIMIT = 1024 * 1024;
  private static final String TOO_LARGE =
      "it holds more than 1 MiB, which no key or text comes near (this side reads no further)";
  private static final String USAGE = "usage: run encode|decode --key KEY.pem [--no-padding]";

  // What a stream holds, up to LIMIT bytes; null past them, once LIMIT + 1 are read.
  private static byte[] readBounded(InputStream in) throws IOException {
    byte[] bytes = in.readNBytes(LIMIT + 1);
    return bytes.length > LIMIT ? null : bytes;
  }

  private static final byte[] RSA_ENCRYPTION =
      {0x2A, (byte) 0x86, 0x48, (byte) 0x86, (byte) 0xF7, 0x0D, 0x01, 0x01, 0x01};

  // A system failure's cause in the words the other counterparts use.
  private static String cause(IOException e) {
    if (e instanceof NoSuchFileException) return "no such file";
    if (e instanceof AccessDeniedException) return "permission denied";
    String message = e.getMessage() == null ? e.toString() : e.getMessage();
    return message.contains("Is a directory") ? "it is a folder" : message;
  }

  private static final List<String> PRIVATE_LABELS =
      List.of("RSA PRIVATE KEY", "PRIVATE KEY", "ENCRYPTED PRIVATE KEY");
  private static final List<String> PUBLIC_LABELS = List.of("PUBLIC KEY", "RSA PUBLIC KEY");
  private static final Pattern BEGIN = Pattern.compile("-----BEGIN ([^\\r\\n-]*)-----");
  private static final Pattern KEY_LABEL = Pattern.compile("(.*) (PRIVATE|PUBLIC) KEY");
  private static final Pattern ENCRYPTED = Pattern.compile("Proc-Type:[ \\t]*4,ENCRYPTED");
  private static final Pattern HEADER = Pattern.compile("\\A[\\r\\n]*[^\\r\\n:]*:");

  // Why a file whose blocks (these labels, in order) hold none of the kind this side needs is
  // refused, naming the others as KWRSADll names them.
  private static String noKey(String path, boolean isPrivate, List<String> seen) {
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

  // The first PEM block of a file of the kind this side takes (a file may hold several, as a
  // certificate and then the key), as the INTEGERs of its PKCS #1 key: version, n, e, d, p, q,
  // dp, dq, qinv for a private key; n, e for a public one.
  private static List<BigInteger> numbers(String path, boolean isPrivate) throws Failure {
    byte[] pem;
    try {
      if (Files.isDirectory(Paths.get(path))) throw new IOException("Is a directory");
      try (InputStream in = Files.newInputStream(Paths.get(path))) {
        pem = readBounded(in);
      }
    } catch (IOException e) {
      throw new Failure("cannot read the key file " + path + ": " + cause(e));
    }
    if (pem == null) throw new Failure("cannot read the key file " + path + ": " + TOO_LARGE);
    String text = new String(pem, StandardCharsets.ISO_8859_1);
    Matcher begin = BEGIN.matcher(text);
    List<String> seen = new ArrayList<>();
    String label = null, body = null;
    for (int from = 0; label == null && begin.find(from);) {
      int end = text.indexOf("-----END " + begin.group(1) + "-----", begin.end());
      if (end < 0)
        throw new Failure("the PEM block of " + path + " is damaged: no END line closes it");
      if ((isPrivate ? PRIVATE_LABELS : PUBLIC_LABELS).contains(begin.group(1))) {
        label = begin.group(1);
        body = text.substring(begin.end(), end);
      }
      seen.add(begin.group(1));
      from = end;
    }
    if (label == null) throw new Failure(noKey(path, isPrivate, seen));
    if (label.equals("ENCRYPTED PRIVATE KEY") || ENCRYPTED.matcher(body).find())
      throw new Failure("the key in " + path + " is encrypted; KWRSADll and this side take "
                        + "unencrypted keys only (openssl pkey -in " + path + " -out PLAIN.pem "
                        + "takes the password off)");
    if (HEADER.matcher(body).find())
      throw new Failure("the key block of " + path + " has PEM headers (such as Proc-Type or "
                        + "Comment), which KWRSADll refuses");
    List<BigInteger> out = new ArrayList<>();
    boolean rsa = true;
    String damage = null;
    int primes = 2;
    try {
      byte[] der = Base64.getMimeDecoder().decode(body);
      Der pkcs1 = new Der(der, 0, der.length);
      if (!label.startsWith("RSA ")) {
        // PKCS #8: version, algorithm, OCTET STRING; SubjectPublicKeyInfo: algorithm, BIT STRING.
        Der info = pkcs1.next(0x30);
        if (isPrivate) info.next(0x02);
        rsa = Arrays.equals(info.next(0x30).next(0x06).bytes(), RSA_ENCRYPTION);
        byte[] inner = info.next(isPrivate ? 0x04 : 0x03).bytes();
        int skip = isPrivate ? 0 : 1;  // a BIT STRING's count of unused bits
        pkcs1 = new Der(inner, skip, inner.length);
      }
      Der seq = rsa ? pkcs1.next(0x30) : null;
      while (seq != null && seq.more() && out.size() < (isPrivate ? 9 : 2)) out.add(seq.integer());
      if (seq != null && out.size() < (isPrivate ? 9 : 2)) damage = "it is cut short";
      // A key of more than two primes (version 1) names the others after the CRT values.
      else if (seq != null && isPrivate && seq.more() && out.get(0).equals(BigInteger.ONE))
        primes = 2 + seq.next(0x30).count(0x30);
      if (damage == null && seq != null && seq.more())
        damage = "it holds more than the key's numbers";
    } catch (IllegalArgumentException | ArrayIndexOutOfBoundsException | Failure e) {
      damage = e.getMessage();
    }
    if (!rsa) throw new Failure("the key in " + path + " is not an RSA key");
    if (damage != null)
      throw new Failure("the PEM block of " + path + " could not be read as a key: " + damage);
    List<BigInteger> pub = isPrivate ? out.subList(1, 3) : out;
    String refused = refusal(pub.get(0), pub.get(1));
    if (refused != null)
      throw new Failure("the key in " + path + " is refused on both sides, as KWRSADll refuses "
                        + "it: " + refused);
    if (primes != 2)
      throw new Failure("the JDK's RSA takes private keys of two primes only, and the one in "
                        + path + " has " + primes + "; KWRSADll takes it: encode with KWRSADll "
                        + "itself (the kwrsa command, or the library through JNI)", NOT_OFFERED);
    return out;
  }

  // Why KWRSADll refuses a key with these public numbers, in the order OpenSSL checks them.
  private static String refusal(BigInteger n, BigInteger e) {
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
             + "with a smaller or an even one a text can be made without the private key";
    return null;
  }

  // The numbers as the JDK's key interfaces, which the Cipher takes.
  private static final class PrivateNumbers implements RSAPrivateCrtKey {
    private final List<BigInteger> v;
    PrivateNumbers(List<BigInteger> v) { this.v = v; }
    public BigInteger getModulus() { return v.get(1); }
    public BigInteger getPublicExponent() { return v.get(2); }
    public BigInteger getPrivateExponent() { return v.get(3); }
    public BigInteger getPrimeP() { return v.get(4); }
    public BigInteger getPrimeQ() { return v.get(5); }
    public BigInteger getPrimeExponentP() { return v.get(6); }
    public BigInteger getPrimeExponentQ() { return v.get(7); }
    public BigInteger getCrtCoefficient() { return v.get(8); }
    public String getAlgorithm() { return "RSA"; }
    public String getFormat() { return null; }
    public byte[] getEncoded() { return null; }
  }

  private static final class PublicNumbers implements RSAPublicKey {
    private final List<BigInteger> v;
    PublicNumbers(List<BigInteger> v) { this.v = v; }
    public BigInteger getModulus() { return v.get(0); }
    public BigInteger getPublicExponent() { return v.get(1); }
    public String getAlgorithm() { return "RSA"; }
    public String getFormat() { return null; }
    public byte[] getEncoded() { return null; }
  }

  private static byte[] readStdin() throws Failure {
    byte[] input;
    try {
      input = readBounded(System.in);
    } catch (IOException e) {
      throw new Failure("cannot read standard input: " + cause(e));
    }
    if (input == null) throw new Failure("cannot read standard input: " + TOO_LARGE);
    return input;
  }

  // Unbuffered, so that a failed write is told: System.out would keep it to itself.
  private static void writeStdout(byte[] bytes) throws Failure {
    try {
      FileOutputStream out = new FileOutputStream(FileDescriptor.out);
      out.write(bytes);
      out.flush();
    } catch (IOException e) {
      throw new Failure("cannot write standard output: " + cause(e));
    }
  }

  // The block of one line of Base64 (one final LF or CRLF may follow), with its "=" padding or
  // without it, as KWRSADll reads it; anything that it would read otherwise is refused.
  private static byte[] base64Line(byte[] input) throws Failure {
    String text = new String(input, StandardCharsets.ISO_8859_1).replaceFirst("\\r?\\n\\z", "");
    Matcher space = Pattern.compile("[ \\t\\n\\x0B\\f\\r]").matcher(text);
    if (space.find() && space.start() == 0)
      throw new Failure("the input has white space before its Base64 text, where KWRSADll reads "
                        + "no further; remove it");
    if (space.find(0))
      throw new Failure("the input is not one line of Base64: it has a line break or a space "
                        + "after its first " + space.start() + " characters, where KWRSADll reads "
                        + "no further; join its lines into one line");
    Matcher line = Pattern.compile("([A-Za-z0-9+/]*)(={0,2})").matcher(text);
    if (!line.matches()) throw new Failure("the input is not Base64");
    int run = line.end(1), paddingGiven = line.end(2) - run;
    if (run % 4 == 1)
      throw new Failure("the input is not Base64: its final group is one character (its character "
                        + run + "), which holds no whole byte; the library drops such a "
                        + "character, so it would read the text otherwise");
    if (paddingGiven > 0 && (run + paddingGiven) % 4 != 0)
      throw new Failure("the input is not Base64: its \"=\" padding does not fill its final group "
                        + "to four characters");
    return Base64.getDecoder().decode(line.group(1));  // which takes a group without "=" too
  }

  private static void encode(String path, boolean raw) throws Exception {
    PrivateNumbers key = new PrivateNumbers(numbers(path, true));
    PublicNumbers publicKey = new PublicNumbers(List.of(key.getModulus(), key.getPublicExponent()));
    int k = (key.getModulus().bitLength() + 7) / 8;
    byte[] text = readStdin();
    for (int i = 0; i < text.length; ++i)
      if (text[i] == 0)
        throw new Failure("the text holds a zero byte (byte " + (i + 1) + " of " + text.length
                          + "); the library takes the bytes after a text's first zero byte as "
                          + "zero, so it would encode something else");
    // The library's longest padded text is k - 12 bytes (PKCS #1 allows k - 11).
    int most = raw ? k : k - 12;
    if (text.length > most)
      throw new Failure("the text is " + text.length + " bytes, and this key takes at most "
                        + most + (raw ? " (its size) without padding" : " with padding"));
    byte[] block = raw ? Arrays.copyOf(text, k) : text;  // raw: the text, then zero bytes
    if (raw && new BigInteger(1, block).compareTo(key.getModulus()) >= 0)
      throw new Failure("the raw block (the text, then zero bytes to " + k + " bytes) is not "
                        + "below the key's modulus");
    String transformation = raw ? "RSA/ECB/NoPadding" : "RSA/ECB/PKCS1Padding";
    Cipher cipher = Cipher.getInstance(transformation);
    cipher.init(Cipher.ENCRYPT_MODE, key);
    byte[] result = null, back = null;
    try {
      result = cipher.doFinal(block);
      Cipher check = Cipher.getInstance(transformation);
      check.init(Cipher.DECRYPT_MODE, publicKey);
      back = check.doFinal(result);
    } catch (BadPaddingException e) {  // where the JDK's own check of its result failed
    }
    // Its result checked before it is handed out, as KWRSADll checks its own.
    if (back == null || !Arrays.equals(back, block))
      throw new Failure("the private-key operation's result does not come back under the "
                        + "public key: the private key's parts do not belong together, as in a "
                        + "damaged key file");
    String line = Base64.getEncoder().encodeToString(result) + "\n";
    writeStdout(line.getBytes(StandardCharsets.US_ASCII));
  }

  private static void decode(String path, boolean raw) throws Exception {
    PublicNumbers key = new PublicNumbers(numbers(path, false));
    int k = (key.getModulus().bitLength() + 7) / 8;
    byte[] block = base64Line(readStdin());
    if (block.length < 1 || block.length > k)
      throw new Failure("the input decodes to " + block.length + " bytes; this key's blocks are "
                        + k);
    if (new BigInteger(1, block).compareTo(key.getModulus()) >= 0)
      throw new Failure("the input is not the Base64 text of one block for this key: read as a "
                        + "number, its block is not below the key's modulus");
    // A shorter block is the same number with zero bytes before it, as KWRSADll takes it.
    byte[] whole = new byte[k];
    System.arraycopy(block, 0, whole, k - block.length, block.length);
    Cipher cipher = Cipher.getInstance(raw ? "RSA/ECB/NoPadding" : "RSA/ECB/PKCS1Padding");
    cipher.init(Cipher.DECRYPT_MODE, key);
    byte[] out;
    try {
      out = cipher.doFinal(whole);
    } catch (BadPaddingException e) {
      throw new Failure("the text is not a PKCS #1 v1.5 block type 1 under this key");
    }
    if (raw) {  // the whole block, without the zero bytes that the encoder put after the text
      int end = out.length;
      while (end > 0 && out[end - 1] == 0) --end;
      out = Arrays.copyOf(out, end);
    }
    writeStdout(out);
  }

  private static Failure usage(String problem) {
    return new Failure(problem + " (" + USAGE + ")");
  }

  public static void main(String[] args) {
    try {
      // The command, then its options in any order, --key=FILE for --key FILE, as kwrsa takes
      // them.
      if (args.length == 0) throw usage("no command given");
      if (!args[0].equals("encode") && !args[0].equals("decode"))
        throw usage("unknown command " + args[0]);
      String path = null;
      boolean raw = false;
      for (int i = 1; i < args.length; ++i) {
        String arg = args[i];
        if (arg.equals("--key") || arg.startsWith("--key=")) {
          if (path != null) throw usage("--key is given more than once");
          path = arg.equals("--key") ? (++i < args.length ? args[i] : "")
                                     : arg.substring("--key=".length());
          if (path.isEmpty()) throw usage("--key needs a file");
        } else if (arg.equals("--no-padding")) {
          raw = true;
        } else if (arg.startsWith("-")) {
          throw usage("unknown option " + arg);
        } else {
          throw usage("unexpected argument " + arg + ": the input comes on standard input");
        }
      }
      if (path == null) throw usage("--key is required");
      if (args[0].equals("encode")) encode(path, raw);
      else decode(path, raw);
    } catch (Exception e) {  // a Failure, or the platform's own: told, never as a stack trace
      System.err.println("java peer: " + (e.getMessage() != null ? e.getMessage() : e.toString()));
      System.exit(e instanceof Failure ? ((Failure) e).code : 1);
    }
  }
}
