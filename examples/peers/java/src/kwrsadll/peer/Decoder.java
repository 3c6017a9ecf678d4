// SPDX-License-Identifier: Apache-2.0
package kwrsadll.peer;

import java.math.BigInteger;
import java.security.GeneralSecurityException;
import java.util.Base64;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.crypto.BadPaddingException;
import javax.crypto.Cipher;

/**
 * KWRSADll's decode on the JDK: a public key read once from its PEM text, and the bytes of the
 * texts that the matching private key made with KWRSADll (Cipher "RSA/ECB/PKCS1Padding" or
 * "RSA/ECB/NoPadding" in DECRYPT_MODE with the public key). A Decoder is immutable: threads may
 * share one (each call takes a Cipher of its own).
 */
public final class Decoder {
  private final Numbers.Public key;
  private final int k;

  private Decoder(Numbers.Public key) {
    this.key = key;
    this.k = (key.getModulus().bitLength() + 7) / 8;
  }

  /** The public key of a key text, named "the key text" in messages. */
  public static Decoder fromPem(String pem) throws PeerException {
    return fromPem(pem, "the key text");
  }

  /**
   * The public key of a key text (SubjectPublicKeyInfo or PKCS #1), named so in messages (a
   * file's path).
   */
  public static Decoder fromPem(String pem, String name) throws PeerException {
    return new Decoder(new Numbers.Public(KeyText.numbers(pem, name, false)));
  }

  /** The bytes of a padded text: one line of Base64, as KWRSADll's encode makes it. */
  public byte[] decode(String text) throws PeerException { return decode(text, Padding.PKCS1); }

  public byte[] decode(String text, Padding padding) throws PeerException {
    boolean raw = padding == Padding.NONE;
    byte[] block = base64Line(text);
    if (block.length < 1 || block.length > k)
      throw new PeerException("the input decodes to " + block.length + " bytes; this key's blocks "
                              + "are " + k);
    if (new BigInteger(1, block).compareTo(key.getModulus()) >= 0)
      throw new PeerException("the input is not the Base64 text of one block for this key: read "
                              + "as a number, its block is not below the key's modulus");
    // A shorter block is the same number with zero bytes before it, as KWRSADll takes it.
    byte[] whole = new byte[k];
    System.arraycopy(block, 0, whole, k - block.length, block.length);
    byte[] out;
    try {
      Cipher cipher = Cipher.getInstance(raw ? "RSA/ECB/NoPadding" : "RSA/ECB/PKCS1Padding");
      cipher.init(Cipher.DECRYPT_MODE, key);
      out = cipher.doFinal(whole);
    } catch (BadPaddingException e) {
      throw new PeerException("the text is not a PKCS #1 v1.5 block type 1 under this key");
    } catch (GeneralSecurityException e) {
      throw new PeerException("the JDK refused the public-key operation: " + e.getMessage());
    }
    if (raw) {  // the whole block, without the zero bytes that the encoder put after the text
      int end = out.length;
      while (end > 0 && out[end - 1] == 0) --end;
      out = java.util.Arrays.copyOf(out, end);
    }
    return out;
  }

  private static byte[] base64Line(String input) throws PeerException {
    String text = input.replaceFirst("\\r?\\n\\z", "");
    Matcher space = Pattern.compile("[ \\t\\n\\x0B\\f\\r]").matcher(text);
    if (space.find() && space.start() == 0)
      throw new PeerException("the input has white space before its Base64 text, where KWRSADll "
                        + "reads "
                        + "no further; remove it");
    if (space.find(0))
      throw new PeerException("the input is not one line of Base64: it has a line break or a space "
                        + "after its first " + space.start() + " characters, where KWRSADll reads "
                        + "no further; join its lines into one line");
    Matcher line = Pattern.compile("([A-Za-z0-9+/]*)(={0,2})").matcher(text);
    if (!line.matches()) throw new PeerException("the input is not Base64");
    int run = line.end(1), paddingGiven = line.end(2) - run;
    if (run % 4 == 1)
      throw new PeerException("the input is not Base64: its final group is one character (its "
                        + "character "
                        + run + "), which holds no whole byte; the library drops such a "
                        + "character, so it would read the text otherwise");
    if (paddingGiven > 0 && (run + paddingGiven) % 4 != 0)
      throw new PeerException("the input is not Base64: its \"=\" padding does not fill its final "
                        + "group "
                        + "to four characters");
    return Base64.getDecoder().decode(line.group(1));  // which takes a group without "=" too
  }
}
