// SPDX-License-Identifier: Apache-2.0
// C# on Mono (System.Security.Cryptography) as KWRSADll's other side (run: see ./run).
//   encode: RSA.DecryptValue, Mono's raw private-key operation, over the k-byte block: for the
//           padded form the PKCS #1 v1.5 block type 1 of the text (00 01, FF octets, 00, the text;
//           no digest, no DigestInfo), which Mono's signing calls would not make without one; for
//           the raw form the text, then zero bytes.
//   decode: RSA.EncryptValue, the raw public-key operation, then the block type 1 checked here
//           (padded) or the zero bytes after the text dropped (raw).
// Mono 6.8 has no PEM or PKCS #8 reader: every form's DER is unwrapped here to RSAParameters.
using System;
using System.Collections.Generic;
using System.IO;
using System.Security.Cryptography;
using System.Text;

static class Peer {
  sealed class Failure : Exception {
    public Failure(string message) : base(message) {}
  }

  // The first PEM block: its label and DER.
  static KeyValuePair<string, byte[]> ReadPem(string path) {
    string text = File.ReadAllText(path, Encoding.ASCII);
    int begin = text.IndexOf("-----BEGIN ", StringComparison.Ordinal);
    int labelEnd = begin < 0 ? -1 : text.IndexOf("-----", begin + 11, StringComparison.Ordinal);
    if (labelEnd < 0) throw new Failure(path + " holds no PEM block");
    string label = text.Substring(begin + 11, labelEnd - begin - 11);
    int end = text.IndexOf("-----END " + label + "-----", labelEnd, StringComparison.Ordinal);
    if (end < 0) throw new Failure(path + ": the PEM block has no END line");
    string body = text.Substring(labelEnd + 5, end - labelEnd - 5);
    return new KeyValuePair<string, byte[]>(label, Convert.FromBase64String(body));
  }

  // A DER reader over the few types the key forms use.
  sealed class Der {
    readonly byte[] data;
    int at;
    readonly int end;
    public Der(byte[] data, int at, int end) { this.data = data; this.at = at; this.end = end; }
    public bool More { get { return at < end; } }
    // The next element of the tag: its contents as a reader.
    public Der Next(byte tag) {
      if (at >= end || data[at++] != tag) throw new Failure("unexpected DER");
      int n = data[at++];
      if (n >= 0x80) {
        int bytes = n & 0x7F;
        n = 0;
        for (int i = 0; i < bytes; ++i) n = (n << 8) | data[at++];
      }
      if (n < 0 || at + n > end) throw new Failure("a DER length past the end");
      var inner = new Der(data, at, at + n);
      at += n;
      return inner;
    }
    public byte[] Bytes() {
      var b = new byte[end - at];
      Array.Copy(data, at, b, 0, b.Length);
      return b;
    }
    // An unsigned INTEGER, exactly size bytes (0: as it is).
    public byte[] Integer(int size) {
      byte[] v = Next(0x02).Bytes();
      int skip = 0;
      while (skip < v.Length - 1 && v[skip] == 0) ++skip;
      int n = v.Length - skip;
      if (size == 0) size = n;
      if (n > size) throw new Failure("an INTEGER too long for the key");
      var b = new byte[size];
      Array.Copy(v, skip, b, size - n, n);
      return b;
    }
  }

  static Der Reader(byte[] der) { return new Der(der, 0, der.Length); }

  // The modulus's length in bytes, from an RSAPrivateKey or RSAPublicKey sequence.
  static int ModulusBytes(byte[] pkcs1, bool isPrivate) {
    Der seq = Reader(pkcs1).Next(0x30);
    if (isPrivate) seq.Integer(0);
    return seq.Integer(0).Length;
  }

  static RSAParameters PrivateParameters(byte[] pkcs1) {
    int k = ModulusBytes(pkcs1, true), half = (k + 1) / 2;
    Der seq = Reader(pkcs1).Next(0x30);
    seq.Integer(0);  // version
    var p = new RSAParameters();
    p.Modulus = seq.Integer(k);
    p.Exponent = seq.Integer(0);
    p.D = seq.Integer(k);
    p.P = seq.Integer(half);
    p.Q = seq.Integer(half);
    p.DP = seq.Integer(half);
    p.DQ = seq.Integer(half);
    p.InverseQ = seq.Integer(half);
    return p;
  }

  static RSAParameters PublicParameters(byte[] pkcs1) {
    Der seq = Reader(pkcs1).Next(0x30);
    var p = new RSAParameters();
    p.Modulus = seq.Integer(0);
    p.Exponent = seq.Integer(0);
    return p;
  }

  // The algorithm identifier of PKCS #8 and SubjectPublicKeyInfo must be rsaEncryption.
  static readonly byte[] RsaEncryption = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
  static void RequireRsa(Der info, string path) {
    Der algorithm = info.Next(0x30);
    byte[] oid = algorithm.Next(0x06).Bytes();
    if (Convert.ToBase64String(oid) != Convert.ToBase64String(RsaEncryption))
      throw new Failure(path + " holds no RSA key");
  }

  // The PKCS #1 key of the first PEM block of path, unwrapped from PKCS #8 (version, algorithm,
  // OCTET STRING) or SubjectPublicKeyInfo (algorithm, BIT STRING) where it is wrapped.
  static byte[] Pkcs1(string path, bool isPrivate) {
    var pem = ReadPem(path);
    if (pem.Key == (isPrivate ? "RSA PRIVATE KEY" : "RSA PUBLIC KEY")) return pem.Value;
    if (pem.Key != (isPrivate ? "PRIVATE KEY" : "PUBLIC KEY"))
      throw new Failure(path + " holds no RSA " + (isPrivate ? "private" : "public") + " key");
    Der info = Reader(pem.Value).Next(0x30);
    if (isPrivate) info.Integer(0);  // version
    RequireRsa(info, path);
    byte[] inner = info.Next(isPrivate ? (byte)0x04 : (byte)0x03).Bytes();
    if (isPrivate) return inner;
    if (inner.Length < 1 || inner[0] != 0) throw new Failure(path + ": a BIT STRING with unused bits");
    var pkcs1 = new byte[inner.Length - 1];
    Array.Copy(inner, 1, pkcs1, 0, pkcs1.Length);
    return pkcs1;
  }

  static RSA Key(string path, bool isPrivate) {
    byte[] pkcs1 = Pkcs1(path, isPrivate);
    var rsa = new RSACryptoServiceProvider();
    rsa.ImportParameters(isPrivate ? PrivateParameters(pkcs1) : PublicParameters(pkcs1));
    return rsa;
  }

  static byte[] Pad(byte[] value, int k) {
    if (value.Length == k) return value;
    if (value.Length > k) throw new Failure("a block longer than the key");
    var b = new byte[k];
    Array.Copy(value, 0, b, k - value.Length, value.Length);
    return b;
  }

  static byte[] Run(string[] args, byte[] input) {
    bool raw = args.Length == 4;
    if (args[0] == "encode") {
      RSA key = Key(args[2], true);
      int k = (key.KeySize + 7) / 8;
      if (input.Length > (raw ? k : k - 11))
        throw new Failure("the text is " + input.Length + " bytes, too long for this key");
      var block = new byte[k];
      if (raw) {
        Array.Copy(input, block, input.Length);  // the text, then zero bytes
      } else {
        block[1] = 1;
        for (int i = 2; i < k - input.Length - 1; ++i) block[i] = 0xFF;
        Array.Copy(input, 0, block, k - input.Length, input.Length);
      }
      byte[] result = Pad(key.DecryptValue(block), k);
      return Encoding.ASCII.GetBytes(Convert.ToBase64String(result) + "\n");
    }
    RSA pub = Key(args[2], false);
    int n = (pub.KeySize + 7) / 8;
    byte[] cipher;
    try {
      cipher = Convert.FromBase64String(Encoding.ASCII.GetString(input).Trim());
    } catch (FormatException) {
      throw new Failure("the input is not Base64");
    }
    if (cipher.Length < 1 || cipher.Length > n)
      throw new Failure("the input decodes to " + cipher.Length + " bytes; this key's blocks are " + n);
    byte[] m = Pad(pub.EncryptValue(Pad(cipher, n)), n);
    if (raw) {  // the whole block, without the zero bytes that the encoder put after the text
      int end = m.Length;
      while (end > 0 && m[end - 1] == 0) --end;
      var text = new byte[end];
      Array.Copy(m, text, end);
      return text;
    }
    // 00 01, at least eight FF octets, 00, the text.
    int zero = Array.IndexOf(m, (byte)0, 2);
    bool ok = m[0] == 0 && m[1] == 1 && zero >= 10;
    for (int i = 2; ok && i < zero; ++i) ok = m[i] == 0xFF;
    if (!ok) throw new Failure("the text is not a PKCS #1 v1.5 block type 1 under this key");
    var bytes = new byte[m.Length - zero - 1];
    Array.Copy(m, zero + 1, bytes, 0, bytes.Length);
    return bytes;
  }

  static int Main(string[] args) {
    try {
      if (args.Length < 3 || args[1] != "--key" || (args[0] != "encode" && args[0] != "decode") ||
          args.Length > 4 || (args.Length == 4 && args[3] != "--no-padding"))
        throw new Failure("usage: run encode|decode --key KEY.pem [--no-padding]");
      var input = new MemoryStream();
      Console.OpenStandardInput().CopyTo(input);
      byte[] output = Run(args, input.ToArray());
      using (Stream stdout = Console.OpenStandardOutput()) stdout.Write(output, 0, output.Length);
      return 0;
    } catch (Exception e) when (e is Failure || e is IOException || e is CryptographicException ||
                                e is FormatException || e is IndexOutOfRangeException) {
      Console.Error.WriteLine("dotnet peer: " + e.Message);
      return 1;
    }
  }
}
