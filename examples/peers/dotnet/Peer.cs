// SPDX-License-Identifier: Apache-2.0
// C# (System.Security.Cryptography, System.Numerics) as KWRSADll's other side (run: see ./run).
//   decode: the public power on the key's public numbers with System.Numerics.BigInteger.ModPow,
//           then the block type 1 checked here (padded) or the zero bytes after the text dropped
//           (raw): only what .NET Framework 4 and .NET (5 and later) have as well, so that a
//           server on either can take this side as it is.
//   encode: RSA.DecryptValue, Mono's raw private-key operation (blinded: Mono's RSA blinds it),
//           over the k-byte block: for the padded form the PKCS #1 v1.5 block type 1 of the text
//           (00 01, FF octets, 00, the text; no digest, no DigestInfo), which the signing calls
//           would not make without one; for the raw form the text, then zero bytes. The result is
//           raised to the public exponent with BigInteger.ModPow and must give the block back
//           before it is printed. .NET Framework and .NET have no raw private-key operation
//           (DecryptValue throws NotSupportedException there): this side then exits with 2 and
//           points to KWRSADll itself, through P/Invoke.
// Mono 6.8 has no PEM or PKCS #8 reader: every form's DER is unwrapped here to its numbers. Both
// sides refuse the keys that KWRSADll refuses, the Base64 text that KWRSADll would read otherwise
// than as one line, and tell every failure in a message.
using System;
using System.Collections.Generic;
using System.IO;
using System.Numerics;
using System.Security.Cryptography;
using System.Text;
using System.Text.RegularExpressions;

static class Peer {
  sealed class Failure : Exception {
    public readonly int Code;
    public Failure(string message, int code = 1) : base(message) { Code = code; }
  }

  const int NotOffered = 2;
  // The most read of the key file and of standard input, as kwrsa reads: no key or text comes
  // near it (a 16384-bit private key is about 13 KB), so /dev/zero or a wrong file costs no more.
  const int Limit = 1024 * 1024;
  const string TooLarge =
      "it holds more than 1 MiB, which no key or text comes near (this side reads no further)";
  const string Usage = "usage: run encode|decode --key KEY.pem [--no-padding]";
  static readonly string[] PrivateLabels = {"RSA PRIVATE KEY", "PRIVATE KEY",
                                            "ENCRYPTED PRIVATE KEY"};
  static readonly string[] PublicLabels = {"PUBLIC KEY", "RSA PUBLIC KEY"};

  // A system failure's cause in the words the other counterparts use (Mono adds the path).
  static string Cause(Exception e) {
    if (e is FileNotFoundException || e is DirectoryNotFoundException) return "no such file";
    if (e is UnauthorizedAccessException) return "permission denied";
    return Regex.Replace(e.Message, @"\.? ?Path .*$", "");
  }

  // What a stream holds, up to Limit bytes; null past them, once Limit + 1 are read.
  static byte[] ReadBounded(Stream stream) {
    var bytes = new byte[Limit + 1];
    int size = 0;
    for (int n; size <= Limit && (n = stream.Read(bytes, size, Limit + 1 - size)) > 0;) size += n;
    if (size > Limit) return null;
    Array.Resize(ref bytes, size);
    return bytes;
  }

  static bool Has(string[] labels, string label) { return Array.IndexOf(labels, label) >= 0; }

  // Why a file whose blocks (these labels, in order) hold none of the kind this side needs is
  // refused, naming the others as KWRSADll names them.
  static string NoKey(string path, bool isPrivate, List<string> seen) {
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

  // The first PEM block of path of the kind this side takes (a file may hold several, as a
  // certificate and then the key): its label and DER.
  static KeyValuePair<string, byte[]> ReadPem(string path, bool isPrivate) {
    byte[] pem;
    try {
      if (Directory.Exists(path))
        throw new Failure("cannot read the key file " + path + ": it is a folder");
      using (Stream file = File.OpenRead(path)) pem = ReadBounded(file);
    } catch (Exception e) when (e is IOException || e is UnauthorizedAccessException) {
      throw new Failure("cannot read the key file " + path + ": " + Cause(e));
    }
    if (pem == null) throw new Failure("cannot read the key file " + path + ": " + TooLarge);
    string text = Encoding.GetEncoding("ISO-8859-1").GetString(pem);
    var seen = new List<string>();
    string label = null, body = null;
    var beginLine = new Regex(@"-----BEGIN ([^\r\n-]*)-----");
    for (Match begin = beginLine.Match(text); label == null; begin = beginLine.Match(text, begin.Index + 1)) {
      if (!begin.Success) throw new Failure(NoKey(path, isPrivate, seen));
      string found = begin.Groups[1].Value;
      int at = begin.Index + begin.Length;
      int end = text.IndexOf("-----END " + found + "-----", at, StringComparison.Ordinal);
      if (end < 0)
        throw new Failure("the PEM block of " + path + " is damaged: no END line closes it");
      if (Has(isPrivate ? PrivateLabels : PublicLabels, found)) {
        label = found;
        body = text.Substring(at, end - at);
      }
      seen.Add(found);
    }
    if (label == "ENCRYPTED PRIVATE KEY" || Regex.IsMatch(body, "Proc-Type:[ \t]*4,ENCRYPTED"))
      throw new Failure("the key in " + path + " is encrypted; KWRSADll and this side take " +
                        "unencrypted keys only (openssl pkey -in " + path + " -out PLAIN.pem " +
                        "takes the password off)");
    if (Regex.IsMatch(body, "\\A[\r\n]*[^\r\n:]*:"))
      throw new Failure("the key block of " + path + " has PEM headers (such as Proc-Type or " +
                        "Comment), which KWRSADll refuses");
    try {
      return new KeyValuePair<string, byte[]>(label, Convert.FromBase64String(body));
    } catch (FormatException) {
      throw new Failure("the PEM block of " + path +
                        " could not be read as a key: its body is not Base64");
    }
  }

  // A reader of the few types the key forms use, as OpenSSL's reads them: DER, and BER's
  // lengths too (long forms where a short one would do, the indefinite length of a SEQUENCE,
  // which two zero bytes end), as the library takes them.
  sealed class Der {
    readonly byte[] data;
    int at;
    readonly int end;
    public Der(byte[] data, int at, int end) { this.data = data; this.at = at; this.end = end; }
    public bool More { get { return at < end; } }
    int Octet() {
      if (at >= end) throw new Failure("it is cut short");
      return data[at++];
    }
    // The next element, which must have this tag (any, for -1): its contents as a reader.
    public Der Next(int tag) {
      int found = Octet();
      if (tag >= 0 && found != tag) throw new Failure("unexpected DER");
      int n = Octet();
      Der inner;
      if (n == 0x80 && (found & 0x20) != 0) {  // constructed, of indefinite length
        int start = at;
        while (!(at + 1 < end && data[at] == 0 && data[at + 1] == 0)) Next(-1);
        inner = new Der(data, start, at);
        at += 2;
        return inner;
      }
      if (n == 0x80) throw new Failure("unexpected DER");
      if (n > 0x80) {
        int bytes = n & 0x7F;
        n = 0;
        for (int i = 0; i < bytes; ++i) {
          if (n > (int.MaxValue >> 8)) throw new Failure("a DER length past the end");
          n = (n << 8) | Octet();
        }
      }
      if (n > end - at) throw new Failure("a DER length past the end");
      inner = new Der(data, at, at + n);
      at += n;
      return inner;
    }
    public byte[] Bytes() {
      var b = new byte[end - at];
      Array.Copy(data, at, b, 0, b.Length);
      return b;
    }
  }

  static Der Reader(byte[] der) { return new Der(der, 0, der.Length); }

  // The algorithm identifier of PKCS #8 and SubjectPublicKeyInfo must be rsaEncryption.
  static readonly byte[] RsaEncryption = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

  // The INTEGERs of the PKCS #1 key of the first PEM block of path, unwrapped from PKCS #8
  // (version, algorithm, OCTET STRING) or SubjectPublicKeyInfo (algorithm, BIT STRING) where it
  // is wrapped, each as its big-endian bytes: version, n, e, d, p, q, dP, dQ, qInv for a private
  // key; n, e for a public one.
  static List<byte[]> Integers(string path, bool isPrivate) {
    var pem = ReadPem(path, isPrivate);
    byte[] pkcs1 = pem.Value;
    var integers = new List<byte[]>();
    bool rsa = true;
    int primes = 2;
    try {
      if (!pem.Key.StartsWith("RSA ", StringComparison.Ordinal)) {
        Der info = Reader(pem.Value).Next(0x30);
        if (isPrivate) info.Next(0x02);  // version
        byte[] algorithm = info.Next(0x30).Next(0x06).Bytes();
        rsa = Convert.ToBase64String(algorithm) == Convert.ToBase64String(RsaEncryption);
        byte[] inner = info.Next(isPrivate ? (byte)0x04 : (byte)0x03).Bytes();
        pkcs1 = inner;
        if (!isPrivate) {  // a BIT STRING's count of unused bits, then the key
          pkcs1 = new byte[Math.Max(inner.Length - 1, 0)];
          Array.Copy(inner, 1, pkcs1, 0, pkcs1.Length);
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
        throw new Failure("it holds more than the key's numbers");
    } catch (Exception e) when (e is Failure || e is IndexOutOfRangeException) {
      throw new Failure("the PEM block of " + path + " could not be read as a key: " + e.Message);
    }
    if (!rsa) throw new Failure("the key in " + path + " is not an RSA key");
    if (integers.Count < (isPrivate ? 9 : 2))
      throw new Failure("the PEM block of " + path + " could not be read as a key: it is cut " +
                        "short");
    if (primes != 2)
      throw new Failure("the RSA of Mono and .NET (RSAParameters) takes private keys of two " +
                        "primes only, and the one in " + path + " has " + primes + "; KWRSADll " +
                        "takes it: encode with KWRSADll itself, through P/Invoke, as " +
                        "examples/csharp_host/KWRSAHost.cs does", NotOffered);
    return integers;
  }

  // Big-endian bytes as an unsigned number (a block, or a key's INTEGER as OpenSSL reads it); and
  // a number as k bytes.
  static BigInteger Number(byte[] bigEndian) {
    var little = new byte[bigEndian.Length + 1];  // the last byte 0: a sign that keeps it positive
    for (int i = 0; i < bigEndian.Length; ++i) little[i] = bigEndian[bigEndian.Length - 1 - i];
    return new BigInteger(little);
  }
  static byte[] Bytes(BigInteger value, int k) {
    byte[] little = value.ToByteArray();  // little-endian, perhaps with a sign byte
    var b = new byte[k];
    for (int i = 0; i < k && i < little.Length; ++i) b[k - 1 - i] = little[i];
    return b;
  }
  static int Bits(BigInteger value) {
    if (value <= 0) return 0;
    byte[] little = value.ToByteArray();
    int top = little.Length - 1;
    while (top > 0 && little[top] == 0) --top;
    int bits = 8 * top;
    for (int x = little[top]; x > 0; x >>= 1) ++bits;
    return bits;
  }

  // Why KWRSADll refuses a key with these public numbers, in the order OpenSSL checks them.
  static string Refusal(BigInteger n, BigInteger e) {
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
             "with a smaller or an even one a text can be made without the private key";
    return null;
  }

  // The key's INTEGERs, once KWRSADll takes its public numbers n (at 1 or 0) and e (after n).
  static List<byte[]> Key(string path, bool isPrivate, out BigInteger n, out BigInteger e,
                          out int k) {
    List<byte[]> integers = Integers(path, isPrivate);
    int at = isPrivate ? 1 : 0;
    n = Number(integers[at]);
    e = Number(integers[at + 1]);
    string refused = Refusal(n, e);
    if (refused != null)
      throw new Failure("the key in " + path + " is refused on both sides, as KWRSADll " +
                        "refuses it: " + refused);
    k = (Bits(n) + 7) / 8;
    return integers;
  }

  // An INTEGER's bytes as RSAParameters takes them: unsigned, exactly size bytes (or as few as
  // hold it).
  static byte[] Unsigned(byte[] value, int size = 0) {
    int skip = 0;
    while (skip < value.Length - 1 && value[skip] == 0) ++skip;
    if (size == 0) size = value.Length - skip;
    if (value.Length - skip > size) throw new Failure("an INTEGER too long for the key");
    var b = new byte[size];
    Array.Copy(value, skip, b, size - (value.Length - skip), value.Length - skip);
    return b;
  }

  static byte[] ReadStdin() {
    byte[] input;
    try {
      input = ReadBounded(Console.OpenStandardInput());
    } catch (IOException e) {
      throw new Failure("cannot read standard input: " + Cause(e));
    }
    if (input == null) throw new Failure("cannot read standard input: " + TooLarge);
    return input;
  }

  static void WriteStdout(byte[] bytes) {
    try {
      using (Stream stdout = Console.OpenStandardOutput()) {
        stdout.Write(bytes, 0, bytes.Length);
        stdout.Flush();
      }
    } catch (IOException e) {
      throw new Failure("cannot write standard output: " + Cause(e));
    }
  }

  // The block of one line of Base64 (one final LF or CRLF may follow), with its "=" padding or
  // without it, as KWRSADll reads it; anything that it would read otherwise is refused.
  static byte[] Base64Line(byte[] input) {
    string text = Encoding.GetEncoding("ISO-8859-1").GetString(input);
    text = Regex.Replace(text, "\r?\n\\z", "");
    Match space = Regex.Match(text, "[ \t\n\v\f\r]");
    if (space.Success && space.Index == 0)
      throw new Failure("the input has white space before its Base64 text, where KWRSADll " +
                        "reads no further; remove it");
    if (space.Success)
      throw new Failure("the input is not one line of Base64: it has a line break or a space " +
                        "after its first " + space.Index + " characters, where KWRSADll reads " +
                        "no further; join its lines into one line");
    Match line = Regex.Match(text, @"\A([A-Za-z0-9+/]*)(={0,2})\z");
    if (!line.Success) throw new Failure("the input is not Base64");
    string run = line.Groups[1].Value;
    int paddingGiven = line.Groups[2].Length;
    if (run.Length % 4 == 1)
      throw new Failure("the input is not Base64: its final group is one character (its " +
                        "character " + run.Length + "), which holds no whole byte; the library " +
                        "drops such a character, so it would read the text otherwise");
    if (paddingGiven > 0 && (run.Length + paddingGiven) % 4 != 0)
      throw new Failure("the input is not Base64: its \"=\" padding does not fill its final " +
                        "group to four characters");
    // Convert takes only whole groups of four: the "=" that fill the last one.
    return Convert.FromBase64String(run + new string('=', (4 - run.Length % 4) % 4));
  }

  static void Encode(string path, bool raw) {
    BigInteger n, e;
    int k;
    List<byte[]> v = Key(path, true, out n, out e, out k);
    byte[] text = ReadStdin();
    int zero = Array.IndexOf(text, (byte)0);
    if (zero >= 0)
      throw new Failure("the text holds a zero byte (byte " + (zero + 1) + " of " + text.Length +
                        "); the library takes the bytes after a text's first zero byte as zero, " +
                        "so it would encode something else");
    // The library's longest padded text is k - 12 bytes (PKCS #1 allows k - 11).
    int most = raw ? k : k - 12;
    if (text.Length > most)
      throw new Failure("the text is " + text.Length + " bytes, and this key takes at most " +
                        most + (raw ? " (its size) without padding" : " with padding"));
    var block = new byte[k];
    if (raw) {
      Array.Copy(text, block, text.Length);  // the text, then zero bytes
      if (Number(block) >= n)
        throw new Failure("the raw block (the text, then zero bytes to " + k + " bytes) is not " +
                          "below the key's modulus");
    } else {
      block[1] = 1;
      for (int i = 2; i < k - text.Length - 1; ++i) block[i] = 0xFF;
      Array.Copy(text, 0, block, k - text.Length, text.Length);
    }
    // The primes and their CRT values as long as the longer prime: the primes need not be of
    // one size (KWRSADll takes primes of 1200 and 848 bits).
    int half = Math.Max(Unsigned(v[4]).Length, Unsigned(v[5]).Length);
    var p = new RSAParameters {
      Modulus = Unsigned(v[1], k), Exponent = Unsigned(v[2]),
      D = Unsigned(v[3], k), P = Unsigned(v[4], half), Q = Unsigned(v[5], half),
      DP = Unsigned(v[6], half), DQ = Unsigned(v[7], half), InverseQ = Unsigned(v[8], half)
    };
    byte[] result;
    try {
      var rsa = new RSACryptoServiceProvider();
      try {
        rsa.ImportParameters(p);
      } catch (CryptographicException error) {  // Mono checks the parts as it takes them
        throw new Failure("the private key in " + path + ": its parts do not belong together (" +
                          error.Message + "), as in a damaged key file");
      }
      result = rsa.DecryptValue(block);
    } catch (NotSupportedException) {
      throw new Failure("this platform has no raw RSA private-key operation (RSA.DecryptValue " +
                        "is Mono's; .NET Framework and .NET throw NotSupportedException): encode " +
                        "with KWRSADll itself, through P/Invoke, as " +
                        "examples/csharp_host/KWRSAHost.cs does", NotOffered);
    }
    // Its result checked before it is handed out, as KWRSADll checks its own.
    BigInteger s = Number(result);
    if (s >= n || BigInteger.ModPow(s, e, n) != Number(block))
      throw new Failure("the private-key operation's result does not come back under the " +
                        "public key: the private key's parts do not belong together, as in a " +
                        "damaged key file");
    WriteStdout(Encoding.ASCII.GetBytes(Convert.ToBase64String(Bytes(s, k)) + "\n"));
  }

  static void Decode(string path, bool raw) {
    BigInteger n, e;
    int k;
    Key(path, false, out n, out e, out k);
    byte[] cipher = Base64Line(ReadStdin());
    if (cipher.Length < 1 || cipher.Length > k)
      throw new Failure("the input decodes to " + cipher.Length + " bytes; this key's blocks are " +
                        k);
    BigInteger c = Number(cipher);  // shorter: zero bytes before it, as KWRSADll takes it
    if (c >= n)
      throw new Failure("the input is not the Base64 text of one block for this key: read as a " +
                        "number, its block is not below the key's modulus");
    byte[] m = Bytes(BigInteger.ModPow(c, e, n), k);
    if (raw) {  // the whole block, without the zero bytes that the encoder put after the text
      int end = m.Length;
      while (end > 0 && m[end - 1] == 0) --end;
      var text = new byte[end];
      Array.Copy(m, text, end);
      WriteStdout(text);
      return;
    }
    // 00 01, at least eight FF octets, 00, the text.
    int zero = Array.IndexOf(m, (byte)0, 2);
    bool ok = m[0] == 0 && m[1] == 1 && zero >= 10;
    for (int i = 2; ok && i < zero; ++i) ok = m[i] == 0xFF;
    if (!ok) throw new Failure("the text is not a PKCS #1 v1.5 block type 1 under this key");
    var bytes = new byte[m.Length - zero - 1];
    Array.Copy(m, zero + 1, bytes, 0, bytes.Length);
    WriteStdout(bytes);
  }

  static Failure UsageError(string problem) { return new Failure(problem + " (" + Usage + ")"); }

  static int Main(string[] args) {
    try {
      // The command, then its options in any order, --key=FILE for --key FILE, as kwrsa takes
      // them.
      if (args.Length == 0) throw UsageError("no command given");
      if (args[0] != "encode" && args[0] != "decode")
        throw UsageError("unknown command " + args[0]);
      string path = null;
      bool raw = false;
      for (int i = 1; i < args.Length; ++i) {
        string arg = args[i];
        if (arg == "--key" || arg.StartsWith("--key=", StringComparison.Ordinal)) {
          if (path != null) throw UsageError("--key is given more than once");
          path = arg == "--key" ? (++i < args.Length ? args[i] : "") : arg.Substring(6);
          if (path.Length == 0) throw UsageError("--key needs a file");
        } else if (arg == "--no-padding") {
          raw = true;
        } else if (arg.StartsWith("-", StringComparison.Ordinal)) {
          throw UsageError("unknown option " + arg);
        } else {
          throw UsageError("unexpected argument " + arg + ": the input comes on standard input");
        }
      }
      if (path == null) throw UsageError("--key is required");
      if (args[0] == "encode") Encode(path, raw);
      else Decode(path, raw);
      return 0;
    } catch (Exception e) {  // a Failure, or the platform's own: told, never as a stack trace
      Console.Error.WriteLine("dotnet peer: " + e.Message);
      return e is Failure ? ((Failure)e).Code : 1;
    }
  }
}
