// SPDX-License-Identifier: Apache-2.0
using System;
using System.Collections.Generic;
using System.Numerics;
using System.Security.Cryptography;
using System.Text;

namespace KWRSADll.Peer {

/// <summary>
/// KWRSADll's encode: a private key read once from its PEM text (PKCS #1 or PKCS #8), and texts
/// made with it that KWRSADll decodes. The private-key operation is RSA.DecryptValue, Mono's raw
/// one (blinded: Mono's RSA blinds it), over the k-byte block: for the padded form the PKCS #1
/// v1.5 block type 1 of the text (00 01, FF octets, 00, the text; no digest, no DigestInfo),
/// which the signing calls would not make without one; for the raw form the text, then zero
/// bytes. Its result raised to the public exponent must give the block back before it is handed
/// out. .NET Framework and .NET have no raw private-key operation (DecryptValue throws
/// NotSupportedException there, and their PKCS #1 v1.5 signatures carry a DigestInfo): Encode
/// then throws NotOfferedException, which points to KWRSADll itself. A PrivateKey may be shared
/// by threads: each call takes the key's lock for its private-key operation.
/// </summary>
public sealed class PrivateKey {
  readonly BigInteger n, e;
  readonly int k;
  readonly RSACryptoServiceProvider rsa;

  /// <summary>The private key of a key text, named "the key text" in messages.</summary>
  public static PrivateKey FromPem(string pem) { return new PrivateKey(pem, "the key text"); }

  /// <summary>The private key of a key text, named so in messages (a file's path).</summary>
  public static PrivateKey FromPem(string pem, string name) { return new PrivateKey(pem, name); }

  PrivateKey(string pem, string name) {
    List<byte[]> v = KeyText.Key(pem, name, true, out n, out e, out k);
    // The primes and their CRT values as long as the longer prime: the primes need not be of
    // one size (KWRSADll takes primes of 1200 and 848 bits).
    int half = Math.Max(KeyText.Unsigned(v[4]).Length, KeyText.Unsigned(v[5]).Length);
    var p = new RSAParameters {
      Modulus = KeyText.Unsigned(v[1], k), Exponent = KeyText.Unsigned(v[2]),
      D = KeyText.Unsigned(v[3], k), P = KeyText.Unsigned(v[4], half),
      Q = KeyText.Unsigned(v[5], half), DP = KeyText.Unsigned(v[6], half),
      DQ = KeyText.Unsigned(v[7], half), InverseQ = KeyText.Unsigned(v[8], half)
    };
    if (!Offered) return;  // .NET: Encode is not offered, whatever the key
    rsa = new RSACryptoServiceProvider();
    try {
      rsa.ImportParameters(p);
    } catch (CryptographicException error) {  // Mono checks the parts as it takes them
      throw new PeerException("the private key in " + name + ": its parts do not belong " +
                              "together (" + error.Message + "), as in a damaged key file");
    }
  }

  // Whether this runtime has a raw private-key operation: RSA.DecryptValue is Mono's.
  static readonly bool Offered = Type.GetType("Mono.Runtime") != null;

  /// <summary>Whether Encode is offered on this runtime (Mono), or throws NotOfferedException
  /// (.NET Framework and .NET).</summary>
  public static bool IsOffered { get { return Offered; } }

  /// <summary>The padded text of these bytes, as KWRSADll's encode makes it: one line of
  /// Base64.</summary>
  public string Encode(byte[] text) { return Encode(text, Padding.Pkcs1); }

  public string Encode(byte[] text, Padding padding) {
    if (!Offered)
      throw new NotOfferedException(
          "this runtime has no raw RSA private-key operation (RSA.DecryptValue is Mono's; .NET " +
          "Framework and .NET throw NotSupportedException, and their PKCS #1 v1.5 signatures " +
          "carry a DigestInfo): encode with KWRSADll itself, through its NuGet package " +
          "KWRSADll (KWRSADll.KWRSA.Encode, with the Linux library in it) or through P/Invoke, " +
          "as examples/csharp_host/KWRSAHost.cs does");
    bool raw = padding == Padding.None;
    int zero = Array.IndexOf(text, (byte)0);
    if (zero >= 0)
      throw new PeerException("the text holds a zero byte (byte " + (zero + 1) + " of " +
                              text.Length + "); the library takes the bytes after a text's " +
                              "first zero byte as zero, so it would encode something else");
    // The library's longest padded text is k - 12 bytes (PKCS #1 allows k - 11).
    int most = raw ? k : k - 12;
    if (text.Length > most)
      throw new PeerException("the text is " + text.Length + " bytes, and this key takes at " +
                              "most " + most +
                              (raw ? " (its size) without padding" : " with padding"));
    var block = new byte[k];
    if (raw) {
      Array.Copy(text, block, text.Length);  // the text, then zero bytes
      if (KeyText.Number(block) >= n)
        throw new PeerException("the raw block (the text, then zero bytes to " + k + " bytes) " +
                                "is not below the key's modulus");
    } else {
      block[1] = 1;
      for (int i = 2; i < k - text.Length - 1; ++i) block[i] = 0xFF;
      Array.Copy(text, 0, block, k - text.Length, text.Length);
    }
    byte[] result;
    lock (rsa) result = rsa.DecryptValue(block);
    // Its result checked before it is handed out, as KWRSADll checks its own.
    BigInteger s = KeyText.Number(result);
    if (s >= n || BigInteger.ModPow(s, e, n) != KeyText.Number(block))
      throw new PeerException("the private-key operation's result does not come back under the " +
                              "public key: the private key's parts do not belong together, as " +
                              "in a damaged key file");
    return Convert.ToBase64String(KeyText.Bytes(s, k));
  }

  /// <summary>The padded text of a string's UTF-8 bytes.</summary>
  public string Encode(string text) { return Encode(Encoding.UTF8.GetBytes(text)); }
}

}
