// SPDX-License-Identifier: Apache-2.0
package kwrsadll.peer;

import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.GeneralSecurityException;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;
import javax.crypto.Cipher;

/**
 * KWRSADll's encode on the JDK: a private key read once from its PEM text, and texts made with it
 * that KWRSADll decodes. Padded: Cipher "RSA/ECB/PKCS1Padding" in ENCRYPT_MODE with the private
 * key, which makes the PKCS #1 v1.5 block type 1 over the text itself; raw: "RSA/ECB/NoPadding"
 * over the text and zero bytes as one block. The JDK blinds the private-key operation of a CRT
 * key. Each result is checked with the public key before it is handed out. An Encoder is
 * immutable: threads may share one (each call takes a Cipher of its own).
 */
public final class Encoder {
  private final Numbers key;
  private final Numbers.Public publicKey;
  private final int k;

  private Encoder(Numbers key) {
    this.key = key;
    this.publicKey = new Numbers.Public(List.of(key.getModulus(), key.getPublicExponent()));
    this.k = (key.getModulus().bitLength() + 7) / 8;
  }

  /** The private key of a key text, named "the key text" in messages. */
  public static Encoder fromPem(String pem) throws PeerException {
    return fromPem(pem, "the key text");
  }

  /** The private key of a key text (PKCS #1 or PKCS #8), named so in messages (a file's path). */
  public static Encoder fromPem(String pem, String name) throws PeerException {
    return new Encoder(new Numbers(KeyText.numbers(pem, name, true)));
  }

  /** The padded text of these bytes, as KWRSADll's encode makes it: one line of Base64. */
  public String encode(byte[] text) throws PeerException { return encode(text, Padding.PKCS1); }

  public String encode(byte[] text, Padding padding) throws PeerException {
    boolean raw = padding == Padding.NONE;
    for (int i = 0; i < text.length; ++i)
      if (text[i] == 0)
        throw new PeerException("the text holds a zero byte (byte " + (i + 1) + " of "
                                + text.length + "); the library takes the bytes after a text's "
                                + "first zero byte as zero, so it would encode something else");
    // The library's longest padded text is k - 12 bytes (PKCS #1 allows k - 11).
    int most = raw ? k : k - 12;
    if (text.length > most)
      throw new PeerException("the text is " + text.length + " bytes, and this key takes at most "
                              + most + (raw ? " (its size) without padding" : " with padding"));
    byte[] block = raw ? Arrays.copyOf(text, k) : text;  // raw: the text, then zero bytes
    if (raw && new BigInteger(1, block).compareTo(key.getModulus()) >= 0)
      throw new PeerException("the raw block (the text, then zero bytes to " + k + " bytes) is "
                              + "not below the key's modulus");
    String transformation = raw ? "RSA/ECB/NoPadding" : "RSA/ECB/PKCS1Padding";
    byte[] result = null, back = null;
    try {
      Cipher cipher = Cipher.getInstance(transformation);
      cipher.init(Cipher.ENCRYPT_MODE, key);
      result = cipher.doFinal(block);
      Cipher check = Cipher.getInstance(transformation);
      check.init(Cipher.DECRYPT_MODE, publicKey);
      back = check.doFinal(result);
    } catch (GeneralSecurityException e) {  // where the JDK's own check of its result failed
    }
    // Its result checked before it is handed out, as KWRSADll checks its own.
    if (back == null || !Arrays.equals(back, block))
      throw new PeerException("the private-key operation's result does not come back under the "
                              + "public key: the private key's parts do not belong together, as "
                              + "in a damaged key file");
    return Base64.getEncoder().encodeToString(result);
  }

  /** The padded text of a string's UTF-8 bytes. */
  public String encode(String text) throws PeerException {
    return encode(text.getBytes(StandardCharsets.UTF_8));
  }
}
