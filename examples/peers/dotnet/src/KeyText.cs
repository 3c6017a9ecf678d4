// SPDX-License-Identifier: Apache-2.0
using System;
using System.Collections.Generic;
using System.Numerics;
using System.Text.RegularExpressions;

namespace KWRSADll.Peer {

// The library's rules for a key text: the first PEM block of the kind a side needs, the keys
// that both sides refuse; and the numbers' helpers.
internal static class KeyText {
  internal static readonly string[] PrivateLabels = {"RSA PRIVATE KEY", "PRIVATE KEY",
                                            "ENCRYPTED PRIVATE KEY"};
  internal static readonly string[] PublicLabels = {"PUBLIC KEY", "RSA PUBLIC KEY"};

  internal static bool Has(string[] labels, string label) {
    return Array.IndexOf(labels, label) >= 0;
  }

  // Why a file whose blocks (these labels, in order) hold none of the kind this side needs is
  // refused, naming the others as KWRSADll names them.
  internal static string NoKey(string path, bool isPrivate, List<string> seen) {
    if (seen.Count == 0) return "no PEM block was found in " + path;
    foreach (string label in seen)
      if (Has(isPrivate ? PublicLabels : PrivateLabels, label))
        return path + (isPrivate ? " holds a public key, where encoding needs the private key"
                                 : " holds a private key, where decoding needs the public key");
    if (seen.Contains("CERTIFICATE"))
      return path + (isPrivate
                         ? " holds a certificate, which carries a public key only, where " +
                               "encoding needs the private key"
                         : " holds a certificate, not a public key block: openssl x509 -in " +
                               path + " -pubkey -noout -out PUBLIC.pem takes its public key out");
    foreach (string label in seen) {
      Match kind = Regex.Match(label, "^(.*) (PRIVATE|PUBLIC) KEY$");
      if (kind.Success)
        return "the key in " + path + " is not an RSA key: its type is " + kind.Groups[1].Value;
    }
    return path + " holds PEM blocks, but no key (a key block is labelled " +
           (isPrivate ? "RSA PRIVATE KEY or PRIVATE KEY" : "PUBLIC KEY or RSA PUBLIC KEY") + ")";
  }

  // KWRSADll reads a key's text as OpenSSL's PEM reader does: in pieces of at most 254 bytes,
  // each up to a line break and without its trailing bytes (those up to a space, and those of
  // 0x80 and above). A BEGIN line is a piece that starts "-----BEGIN " and ends "-----", its
  // label what lies between (dashes too); the first piece after it that starts "-----END " must
  // end that block, and the search goes on after it. A block of another label must hold Base64.
  const int Piece = 254;
  static readonly Regex BlankLine = new Regex("\n[ \t\r]*\n");

  // The piece of text at at, without its trailing bytes; end is set to where it ends.
  static string PieceAt(string text, int at, out int end) {
    end = Math.Min(text.Length, at + Piece);
    int lineBreak = text.IndexOf('\n', at, end - at);
    if (lineBreak >= 0) end = lineBreak + 1;
    int n = end;
    while (n > at && (text[n - 1] <= 0x20 || text[n - 1] >= 0x80)) --n;
    return text.Substring(at, n - at);
  }

  // The next block of text from at as KWRSADll finds it: false when there is none.
  static bool NextBlock(string text, ref int at, string path, out string label, out string body) {
    label = body = null;
    int end;
    for (bool first = true; label == null && at < text.Length; first = false) {
      string line = PieceAt(text, at, out end);
      if (first && end - at > 3 && line.StartsWith("\u00EF\u00BB\u00BF", StringComparison.Ordinal))
        line = line.Substring(3);  // a UTF-8 byte-order mark, read as ISO-8859-1
      at = end;
      if (line.StartsWith("-----BEGIN ", StringComparison.Ordinal) && line.Length >= 16 &&
          line.EndsWith("-----", StringComparison.Ordinal))
        label = line.Substring(11, line.Length - 16);
    }
    if (label == null) return false;
    int bodyStart = at, start = at;
    bool closed = false;
    while (at < text.Length) {
      string line = PieceAt(text, at, out end);
      start = at;
      at = end;
      if (line.StartsWith("-----END ", StringComparison.Ordinal)) {
        closed = line == "-----END " + label + "-----";
        break;
      }
    }
    if (!closed)
      throw new PeerException("the PEM block of " + path + " is damaged: no END line closes it");
    body = text.Substring(bodyStart, start - bodyStart);
    return true;
  }

  // Whether a block's body, after its header, holds Base64 up to its first "-".
  static bool IsBase64(string body) {
    if (body.IndexOf(':') >= 0) {
      string[] parts = BlankLine.Split(body, 2);
      body = parts[parts.Length - 1];
    }
    int dash = body.IndexOf('-');
    string chars = Regex.Replace(dash >= 0 ? body.Substring(0, dash) : body, "[ \t\r\n]", "");
    return chars.Length % 4 == 0 && Regex.IsMatch(chars, "\\A[A-Za-z0-9+/]+={0,2}\\z");
  }

  // The first PEM block of path of the kind this side takes (a file may hold several, as a
  // certificate and then the key): its label and DER.
  internal static KeyValuePair<string, byte[]> ReadPem(string text, string path, bool isPrivate) {
    var seen = new List<string>();
    string label = null, body = null;
    for (int at = 0; label == null;) {
      string found, foundBody;
      if (!NextBlock(text, ref at, path, out found, out foundBody))
        throw new PeerException(NoKey(path, isPrivate, seen));
      if (Has(isPrivate ? PrivateLabels : PublicLabels, found)) {
        label = found;
        body = foundBody;
      } else if (!IsBase64(foundBody)) {
        throw new PeerException("the PEM block of " + path + " is damaged: its body is not Base64");
      }
      seen.Add(found);
    }
    if (label == "ENCRYPTED PRIVATE KEY" || Regex.IsMatch(body, "Proc-Type:[ \t]*4,ENCRYPTED"))
      throw new PeerException("the key in " + path + " is encrypted; KWRSADll and this side take " +
                        "unencrypted keys only (openssl pkey -in " + path + " -out PLAIN.pem " +
                        "takes the password off)");
    if (Regex.IsMatch(body, "\\A[\r\n]*[^\r\n:]*:"))
      throw new PeerException("the key block of " + path + " has PEM headers (such as " +
                              "Proc-Type or " +
                        "Comment), which KWRSADll refuses");
    try {
      return new KeyValuePair<string, byte[]>(label, Convert.FromBase64String(body));
    } catch (FormatException) {
      throw new PeerException("the PEM block of " + path +
                        " could not be read as a key: its body is not Base64");
    }
  }

  internal static Der Reader(byte[] der) { return new Der(der, 0, der.Length); }

  // The algorithm identifier of PKCS #8 and SubjectPublicKeyInfo must be rsaEncryption.
  internal static readonly byte[] RsaEncryption =
      {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
  // RSASSA-PSS, which KWRSADll names as the key's type when it refuses it.
  internal static readonly byte[] RsassaPss =
      {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A};

  // Whether an INTEGER's contents are in DER's fewest bytes, as OpenSSL's ASN1_INTEGER requires
  // (a key's numbers, read as BIGNUMs, need not be).
  static bool Minimal(byte[] integer) {
    return integer.Length == 1 || (integer.Length > 1 &&
        !(integer[0] == 0 && integer[1] < 0x80) && !(integer[0] == 0xFF && integer[1] >= 0x80));
  }

  // A BIT STRING's contents as OpenSSL reads them: a count of unused bits (at most 7), then the
  // bytes, whose last byte loses its unused bits. The key is public: no secret is read so.
  static byte[] BitString(byte[] contents) {
    if (contents.Length == 0) throw new PeerException("it is cut short");
    int unused = contents[0];
    if (unused > 7) throw new PeerException("unexpected DER");
    var data = new byte[contents.Length - 1];
    Array.Copy(contents, 1, data, 0, data.Length);
    if (data.Length > 0) data[data.Length - 1] &= (byte)(0xFF << unused);
    return data;
  }

  // The INTEGERs of the PKCS #1 key of the first PEM block of path, unwrapped from PKCS #8
  // (version, algorithm, OCTET STRING) or SubjectPublicKeyInfo (algorithm, BIT STRING) where it
  // is wrapped, each as its big-endian bytes: version, n, e, d, p, q, dP, dQ, qInv for a private
  // key; n, e for a public one.
  internal static List<byte[]> Integers(string text, string path, bool isPrivate) {
    var pem = ReadPem(text, path, isPrivate);
    byte[] pkcs1 = pem.Value;
    var integers = new List<byte[]>();
    bool rsa = true, pss = false;
    int primes = 2;
    try {
      if (!pem.Key.StartsWith("RSA ", StringComparison.Ordinal)) {
        // As OpenSSL's templates read it: no element more than theirs (PKCS #8's attributes,
        // [0], aside), PKCS #8's version an INTEGER in DER's fewest bytes.
        Der info = Reader(pem.Value).Next(0x30);
        if (isPrivate && !Minimal(info.Next(0x02).Bytes()))
          throw new PeerException("unexpected DER");
        Der algorithm = info.Next(0x30);
        string oid = Convert.ToBase64String(algorithm.Next(0x06).Bytes());
        rsa = oid == Convert.ToBase64String(RsaEncryption);
        pss = oid == Convert.ToBase64String(RsassaPss);
        if (rsa) {  // another key's type is named, however its wrapper reads
          if (algorithm.More) algorithm.Next(-1);  // its parameters, which rsaEncryption ignores
          byte[] inner = info.Next(isPrivate ? (byte)0x04 : (byte)0x03).Bytes();
          if (isPrivate && info.More && info.Peek() == 0xA0) info.Next(0xA0);
          if (algorithm.More || info.More) throw new PeerException("unexpected DER");
          pkcs1 = isPrivate ? inner : BitString(inner);
        }
      }
      Der seq = rsa ? Reader(pkcs1).Next(0x30) : null;
      int count = isPrivate ? 9 : 2;
      while (rsa && seq.More && integers.Count < count) integers.Add(seq.Next(0x02).Bytes());
      // A key of more than two primes (version 1) names the others after the CRT values.
      if (rsa && seq.More && isPrivate && integers.Count == count &&
          Number(integers[0]) == 1)
        for (Der others = seq.Next(0x30); others.More; others.Next(0x30)) ++primes;
      if (rsa && seq.More && integers.Count == count)
        throw new PeerException("it holds more than the key's numbers");
    } catch (Exception e) when (e is PeerException || e is IndexOutOfRangeException) {
      throw new PeerException("the PEM block of " + path + " could not be read as a key: " +
                              e.Message);
    }
    if (!rsa)
      throw new PeerException("the key in " + path + " is not an RSA key" +
                              (pss ? ": its type is RSA-PSS" : ""));
    if (integers.Count < (isPrivate ? 9 : 2))
      throw new PeerException("the PEM block of " + path + " could not be read as a key: it " +
                              "is cut " +
                        "short");
    if (primes != 2)
      throw new NotOfferedException("the RSA of Mono and .NET (RSAParameters) takes private " +
                                    "keys of two " +
                        "primes only, and the one in " + path + " has " + primes + "; KWRSADll " +
                        "takes it: encode with KWRSADll itself, through P/Invoke, as " +
                        "examples/csharp_host/KWRSAHost.cs does");
    return integers;
  }

  // Big-endian bytes as an unsigned number (a block, or a key's INTEGER as OpenSSL reads it); and
  // a number as k bytes.
  internal static BigInteger Number(byte[] bigEndian) {
    var little = new byte[bigEndian.Length + 1];  // the last byte 0: a sign that keeps it positive
    for (int i = 0; i < bigEndian.Length; ++i) little[i] = bigEndian[bigEndian.Length - 1 - i];
    return new BigInteger(little);
  }
  internal static byte[] Bytes(BigInteger value, int k) {
    byte[] little = value.ToByteArray();  // little-endian, perhaps with a sign byte
    var b = new byte[k];
    for (int i = 0; i < k && i < little.Length; ++i) b[k - 1 - i] = little[i];
    return b;
  }
  internal static int Bits(BigInteger value) {
    if (value <= 0) return 0;
    byte[] little = value.ToByteArray();
    int top = little.Length - 1;
    while (top > 0 && little[top] == 0) --top;
    int bits = 8 * top;
    for (int x = little[top]; x > 0; x >>= 1) ++bits;
    return bits;
  }

  // Why KWRSADll refuses a key with these public numbers, in the order OpenSSL checks them.
  internal static string Refusal(BigInteger n, BigInteger e) {
    int bits = Bits(n), eBits = Bits(e);
    if (bits > 16384)
      return "its modulus has " + bits + " bits, over the 16384 that KWRSADll takes";
    if (e >= n)
      return "its public exponent is not below its modulus (the exponent has " + eBits +
             " bits, the modulus " + bits + ")";
    if (bits > 3072 && eBits > 64)
      return "its public exponent has " + eBits + " bits, over the 64 that KWRSADll takes " +
             "with a modulus of over 3072 bits (this one has " + bits + ")";
    if (e.IsEven || e < 65537)
      return "its public exponent is " + e + ", and only an odd exponent above 2^16 is taken: " +
             "with a small one such as 3 a text can be made without the private key";
    return null;
  }

  // The key's INTEGERs, once KWRSADll takes its public numbers n (at 1 or 0) and e (after n).
  internal static List<byte[]> Key(string text, string path, bool isPrivate, out BigInteger n,
                                   out BigInteger e, out int k) {
    List<byte[]> integers = Integers(text, path, isPrivate);
    int at = isPrivate ? 1 : 0;
    n = Number(integers[at]);
    e = Number(integers[at + 1]);
    string refused = Refusal(n, e);
    if (refused != null)
      throw new PeerException("the key in " + path + " is refused on both sides, as KWRSADll " +
                        "refuses it: " + refused);
    k = (Bits(n) + 7) / 8;
    return integers;
  }

  // An INTEGER's bytes as RSAParameters takes them: unsigned, exactly size bytes (or as few as
  // hold it).
  internal static byte[] Unsigned(byte[] value, int size = 0) {
    int skip = 0;
    while (skip < value.Length - 1 && value[skip] == 0) ++skip;
    if (size == 0) size = value.Length - skip;
    if (value.Length - skip > size) throw new PeerException("an INTEGER too long for the key");
    var b = new byte[size];
    Array.Copy(value, skip, b, size - (value.Length - skip), value.Length - skip);
    return b;
  }

}

}
