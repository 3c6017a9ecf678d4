// SPDX-License-Identifier: Apache-2.0
// The JDK's javax.crypto as KWRSADll's other side (run: see ./run).
//   encode: Cipher "RSA/ECB/PKCS1Padding" in ENCRYPT_MODE with the private key, which makes the
//           PKCS #1 v1.5 block type 1 over the text itself (no digest, no DigestInfo); raw:
//           "RSA/ECB/NoPadding" over the text and zero bytes as one k-byte block.
//   decode: the same transformations in DECRYPT_MODE with the public key.
// Every key form is unwrapped here to its numbers (the PKCS #8 and SubjectPublicKeyInfo wrappers
// to the PKCS #1 key inside), which the Cipher takes as the JDK's RSAPrivateCrtKey and
// RSAPublicKey interfaces.
import java.io.ByteArrayOutputStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.Key;
import java.security.interfaces.RSAKey;
import java.security.interfaces.RSAPrivateCrtKey;
import java.security.interfaces.RSAPublicKey;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;
import javax.crypto.Cipher;

public final class Peer {
  private static final class Failure extends Exception {
    Failure(String message) { super(message); }
  }

  // A DER reader over the few types the key forms use.
  private static final class Der {
    private final byte[] data;
    private int at;
    private final int end;

    Der(byte[] data, int at, int end) { this.data = data; this.at = at; this.end = end; }

    boolean more() { return at < end; }

    // The next element, which must have this tag: its contents.
    Der next(int tag) throws Failure {
      if (at >= end || (data[at++] & 0xFF) != tag) throw new Failure("unexpected DER");
      int n = data[at++] & 0xFF;
      if (n >= 0x80) {
        int bytes = n & 0x7F;
        n = 0;
        for (int i = 0; i < bytes; ++i) n = (n << 8) | (data[at++] & 0xFF);
      }
      if (n < 0 || at + n > end) throw new Failure("a DER length past the end");
      Der inner = new Der(data, at, at + n);
      at += n;
      return inner;
    }

    byte[] bytes() { return Arrays.copyOfRange(data, at, end); }
  }

  private static final byte[] RSA_ENCRYPTION =
      {0x2A, (byte) 0x86, 0x48, (byte) 0x86, (byte) 0xF7, 0x0D, 0x01, 0x01, 0x01};

  // The first PEM block of a file as the INTEGERs of its PKCS #1 key: version, n, e, d, p, q,
  // dp, dq, qinv for a private key; n, e for a public one.
  private static List<BigInteger> numbers(String path, boolean isPrivate) throws Exception {
    String text = new String(Files.readAllBytes(Paths.get(path)), StandardCharsets.US_ASCII);
    int begin = text.indexOf("-----BEGIN ");
    int labelEnd = begin < 0 ? -1 : text.indexOf("-----", begin + 11);
    if (labelEnd < 0) throw new Failure(path + " holds no PEM block");
    String label = text.substring(begin + 11, labelEnd);
    int end = text.indexOf("-----END " + label + "-----", labelEnd);
    if (end < 0) throw new Failure(path + ": the PEM block has no END line");
    byte[] der = Base64.getMimeDecoder().decode(text.substring(labelEnd + 5, end));
    Der pkcs1;
    if (label.equals(isPrivate ? "RSA PRIVATE KEY" : "RSA PUBLIC KEY")) {
      pkcs1 = new Der(der, 0, der.length);
    } else if (label.equals(isPrivate ? "PRIVATE KEY" : "PUBLIC KEY")) {
      // PKCS #8: version, algorithm, OCTET STRING; SubjectPublicKeyInfo: algorithm, BIT STRING.
      Der info = new Der(der, 0, der.length).next(0x30);
      if (isPrivate) info.next(0x02);
      if (!Arrays.equals(info.next(0x30).next(0x06).bytes(), RSA_ENCRYPTION))
        throw new Failure(path + " holds no RSA key");
      byte[] inner = info.next(isPrivate ? 0x04 : 0x03).bytes();
      int skip = isPrivate ? 0 : 1;  // a BIT STRING's count of unused bits
      pkcs1 = new Der(inner, skip, inner.length);
    } else {
      throw new Failure(path + " holds no RSA " + (isPrivate ? "private" : "public") + " key");
    }
    Der seq = pkcs1.next(0x30);
    List<BigInteger> out = new ArrayList<>();
    while (seq.more()) out.add(new BigInteger(seq.next(0x02).bytes()));
    if (out.size() < (isPrivate ? 9 : 2)) throw new Failure(path + ": the key is cut short");
    return out;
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

  private static byte[] run(String[] args, byte[] input) throws Exception {
    boolean raw = args.length == 4, encoding = args[0].equals("encode");
    Key key = encoding ? new PrivateNumbers(numbers(args[2], true))
                       : new PublicNumbers(numbers(args[2], false));
    int k = (((RSAKey) key).getModulus().bitLength() + 7) / 8;
    Cipher cipher = Cipher.getInstance(raw ? "RSA/ECB/NoPadding" : "RSA/ECB/PKCS1Padding");
    if (encoding) {
      if (input.length > (raw ? k : k - 11))
        throw new Failure("the text is " + input.length + " bytes, too long for this key");
      cipher.init(Cipher.ENCRYPT_MODE, key);
      byte[] block = raw ? Arrays.copyOf(input, k) : input;  // raw: the text, then zero bytes
      return (Base64.getEncoder().encodeToString(cipher.doFinal(block)) + "\n")
          .getBytes(StandardCharsets.US_ASCII);
    }
    byte[] block;
    try {
      block = Base64.getDecoder().decode(new String(input, StandardCharsets.US_ASCII).trim());
    } catch (IllegalArgumentException e) {
      throw new Failure("the input is not Base64");
    }
    if (block.length < 1 || block.length > k)
      throw new Failure("the input decodes to " + block.length + " bytes; this key's blocks are " + k);
    // A shorter block is the same number with zero bytes before it, as KWRSADll takes it.
    byte[] whole = new byte[k];
    System.arraycopy(block, 0, whole, k - block.length, block.length);
    cipher.init(Cipher.DECRYPT_MODE, key);
    byte[] out = cipher.doFinal(whole);
    if (!raw) return out;
    // Raw: the whole block, without the zero bytes that the encoder put after the text.
    int end = out.length;
    while (end > 0 && out[end - 1] == 0) --end;
    return Arrays.copyOf(out, end);
  }

  public static void main(String[] args) {
    try {
      if (args.length < 3 || !args[1].equals("--key")
          || !(args[0].equals("encode") || args[0].equals("decode")) || args.length > 4
          || (args.length == 4 && !args[3].equals("--no-padding")))
        throw new Failure("usage: run encode|decode --key KEY.pem [--no-padding]");
      ByteArrayOutputStream input = new ByteArrayOutputStream();
      System.in.transferTo(input);
      byte[] out = run(args, input.toByteArray());
      System.out.write(out);
      System.out.flush();
    } catch (Exception e) {
      System.err.println("java peer: " + (e.getMessage() != null ? e.getMessage() : e.toString()));
      System.exit(1);
    }
  }
}
