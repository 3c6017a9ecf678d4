// SPDX-License-Identifier: Apache-2.0
// The JDK's javax.crypto as KWRSADll's other side (run: see ./run).
//   encode: Cipher "RSA/ECB/PKCS1Padding" in ENCRYPT_MODE with the private key, which makes the
//           PKCS #1 v1.5 block type 1 over the text itself (no digest, no DigestInfo); raw:
//           "RSA/ECB/NoPadding" over the text and zero bytes as one k-byte block.
//   decode: the same transformations in DECRYPT_MODE with the public key.
// KeyFactory takes PKCS #8 and SubjectPublicKeyInfo as they are; the PKCS #1 forms are unwrapped
// here to the numbers (RSAPrivateCrtKeySpec, RSAPublicKeySpec).
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.GeneralSecurityException;
import java.security.Key;
import java.security.KeyFactory;
import java.security.interfaces.RSAKey;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.RSAPrivateCrtKeySpec;
import java.security.spec.RSAPublicKeySpec;
import java.security.spec.X509EncodedKeySpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;
import javax.crypto.Cipher;

public final class Peer {
  private static final class Failure extends Exception {
    Failure(String message) { super(message); }
  }

  // The first PEM block's label and DER.
  private static Object[] readPem(String path) throws IOException, Failure {
    String text = new String(Files.readAllBytes(Paths.get(path)), StandardCharsets.US_ASCII);
    int begin = text.indexOf("-----BEGIN ");
    int labelEnd = begin < 0 ? -1 : text.indexOf("-----", begin + 11);
    if (labelEnd < 0) throw new Failure(path + " holds no PEM block");
    String label = text.substring(begin + 11, labelEnd);
    int end = text.indexOf("-----END " + label + "-----", labelEnd);
    if (end < 0) throw new Failure(path + ": the PEM block has no END line");
    String body = text.substring(labelEnd + 5, end).replaceAll("\\s", "");
    return new Object[] {label, Base64.getDecoder().decode(body)};
  }

  // The INTEGERs of a DER SEQUENCE of them (a PKCS #1 key).
  private static List<BigInteger> integers(byte[] der) throws Failure {
    List<BigInteger> out = new ArrayList<>();
    int[] at = {0};
    if (der.length < 2 || der[0] != 0x30) throw new Failure("not a DER SEQUENCE");
    at[0] = 1;
    int end = length(der, at);
    end += at[0];
    while (at[0] < end) {
      if (der[at[0]++] != 0x02) throw new Failure("not a DER INTEGER");
      int n = length(der, at);
      out.add(new BigInteger(Arrays.copyOfRange(der, at[0], at[0] + n)));
      at[0] += n;
    }
    return out;
  }

  private static int length(byte[] der, int[] at) throws Failure {
    int first = der[at[0]++] & 0xFF;
    if (first < 0x80) return first;
    int n = 0;
    for (int i = 0; i < (first & 0x7F); ++i) n = (n << 8) | (der[at[0]++] & 0xFF);
    if (n < 0 || at[0] + n > der.length) throw new Failure("a DER length past the end");
    return n;
  }

  private static Key privateKey(String path) throws Exception {
    Object[] pem = readPem(path);
    KeyFactory rsa = KeyFactory.getInstance("RSA");
    byte[] der = (byte[]) pem[1];
    switch ((String) pem[0]) {
      case "PRIVATE KEY":
        return rsa.generatePrivate(new PKCS8EncodedKeySpec(der));
      case "RSA PRIVATE KEY": {
        List<BigInteger> v = integers(der);  // version, n, e, d, p, q, dp, dq, qinv
        return rsa.generatePrivate(new RSAPrivateCrtKeySpec(v.get(1), v.get(2), v.get(3),
            v.get(4), v.get(5), v.get(6), v.get(7), v.get(8)));
      }
      default:
        throw new Failure(path + " holds no RSA private key");
    }
  }

  private static Key publicKey(String path) throws Exception {
    Object[] pem = readPem(path);
    KeyFactory rsa = KeyFactory.getInstance("RSA");
    byte[] der = (byte[]) pem[1];
    switch ((String) pem[0]) {
      case "PUBLIC KEY":
        return rsa.generatePublic(new X509EncodedKeySpec(der));
      case "RSA PUBLIC KEY": {
        List<BigInteger> v = integers(der);  // n, e
        return rsa.generatePublic(new RSAPublicKeySpec(v.get(0), v.get(1)));
      }
      default:
        throw new Failure(path + " holds no RSA public key");
    }
  }

  private static byte[] run(String[] args, byte[] input) throws Exception {
    boolean raw = args.length == 4;
    Cipher cipher = Cipher.getInstance(raw ? "RSA/ECB/NoPadding" : "RSA/ECB/PKCS1Padding");
    if (args[0].equals("encode")) {
      Key key = privateKey(args[2]);
      int k = (((RSAKey) key).getModulus().bitLength() + 7) / 8;
      if (input.length > (raw ? k : k - 11))
        throw new Failure("the text is " + input.length + " bytes, too long for this key");
      cipher.init(Cipher.ENCRYPT_MODE, key);
      byte[] block = raw ? Arrays.copyOf(input, k) : input;  // raw: the text, then zero bytes
      return (Base64.getEncoder().encodeToString(cipher.doFinal(block)) + "\n")
          .getBytes(StandardCharsets.US_ASCII);
    }
    Key key = publicKey(args[2]);
    int k = (((RSAKey) key).getModulus().bitLength() + 7) / 8;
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
