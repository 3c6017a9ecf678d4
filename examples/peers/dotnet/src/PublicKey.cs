// SPDX-License-Identifier: Apache-2.0
using System;
using System.Numerics;
using System.Text;
using System.Text.RegularExpressions;

namespace KWRSADll.Peer {

/// <summary>
/// KWRSADll's decode: a public key read once from its PEM text (SubjectPublicKeyInfo or PKCS
/// #1), and the bytes of the texts that the matching private key made with KWRSADll: the public
/// power on the key's public numbers with System.Numerics.BigInteger.ModPow, then the block type
/// 1 checked here (padded) or the zero bytes after the text dropped (raw). Only what Mono, .NET
/// Framework 4 and .NET have alike. A PublicKey is immutable: threads may share one.
/// </summary>
public sealed class PublicKey {
  readonly BigInteger n, e;
  readonly int k;

  /// <summary>The public key of a key text, named "the key text" in messages.</summary>
  public static PublicKey FromPem(string pem) { return new PublicKey(pem, "the key text"); }

  /// <summary>The public key of a key text, named so in messages (a file's path).</summary>
  public static PublicKey FromPem(string pem, string name) { return new PublicKey(pem, name); }

  PublicKey(string pem, string name) { KeyText.Key(pem, name, false, out n, out e, out k); }

  /// <summary>The bytes of a padded text: one line of Base64 (one final LF or CRLF may
  /// follow), as KWRSADll's encode makes it.</summary>
  public byte[] Decode(string text) { return Decode(text, Padding.Pkcs1); }

  public byte[] Decode(string text, Padding padding) {
    byte[] cipher = Base64Line(text);
    if (cipher.Length < 1 || cipher.Length > k)
      throw new PeerException("the input decodes to " + cipher.Length + " bytes; this key's " +
                              "blocks are " + k);
    BigInteger c = KeyText.Number(cipher);  // shorter: zero bytes before it, as KWRSADll takes it
    if (c >= n)
      throw new PeerException("the input is not the Base64 text of one block for this key: " +
                              "read as a number, its block is not below the key's modulus");
    byte[] m = KeyText.Bytes(BigInteger.ModPow(c, e, n), k);
    if (padding == Padding.None) {  // the block, without the zero bytes put after the text
      int end = m.Length;
      while (end > 0 && m[end - 1] == 0) --end;
      var raw = new byte[end];
      Array.Copy(m, raw, end);
      return raw;
    }
    // 00 01, at least eight FF octets, 00, the text.
    int zero = Array.IndexOf(m, (byte)0, 2);
    bool ok = m[0] == 0 && m[1] == 1 && zero >= 10;
    for (int i = 2; ok && i < zero; ++i) ok = m[i] == 0xFF;
    if (!ok) throw new PeerException("the text is not a PKCS #1 v1.5 block type 1 under this key");
    var bytes = new byte[m.Length - zero - 1];
    Array.Copy(m, zero + 1, bytes, 0, bytes.Length);
    return bytes;
  }

  // The block of one line of Base64 (one final LF or CRLF may follow), with its "=" padding or
  // without it, as KWRSADll reads it; anything that it would read otherwise is refused.
  static byte[] Base64Line(string text) {
    text = Regex.Replace(text, "\r?\n\\z", "");
    Match space = Regex.Match(text, "[ \t\n\v\f\r]");
    if (space.Success && space.Index == 0)
      throw new PeerException("the input has white space before its Base64 text, where KWRSADll " +
                        "reads no further; remove it");
    if (space.Success)
      throw new PeerException("the input is not one line of Base64: it has a line break or a " +
                              "space " +
                        "after its first " + space.Index + " characters, where KWRSADll reads " +
                        "no further; join its lines into one line");
    Match line = Regex.Match(text, @"\A([A-Za-z0-9+/]*)(={0,2})\z");
    if (!line.Success) throw new PeerException("the input is not Base64");
    string run = line.Groups[1].Value;
    int paddingGiven = line.Groups[2].Length;
    if (run.Length % 4 == 1)
      throw new PeerException("the input is not Base64: its final group is one character (its " +
                        "character " + run.Length + "), which holds no whole byte; the library " +
                        "drops such a character, so it would read the text otherwise");
    if (paddingGiven > 0 && (run.Length + paddingGiven) % 4 != 0)
      throw new PeerException("the input is not Base64: its \"=\" padding does not fill its " +
                              "final " +
                        "group to four characters");
    // Convert takes only whole groups of four: the "=" that fill the last one.
    return Convert.FromBase64String(run + new string('=', (4 - run.Length % 4) % 4));
  }

}

}
