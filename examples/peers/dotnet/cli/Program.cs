// SPDX-License-Identifier: Apache-2.0
// The command line over KWRSADll.Peer, as kwrsa takes it: encode|decode --key KEY.pem
// [--no-padding], the input on standard input, the result on standard output, every failure one
// line on standard error (exit 1; 2 for what the runtime does not offer).
using System;
using System.IO;
using System.Text;
using System.Text.RegularExpressions;
using KWRSADll.Peer;

static class Program {
  const int NotOffered = 2;
  // The most read of the key file and of standard input, as kwrsa reads: no key or text comes
  // near it (a 16384-bit private key is about 13 KB), so /dev/zero or a wrong file costs no more.
  const int Limit = 1024 * 1024;
  const string TooLarge =
      "it holds more than 1 MiB, which no key or text comes near (this side reads no further)";
  const string Usage = "usage: run encode|decode --key KEY.pem [--no-padding]";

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
  static byte[] ReadStdin() {
    byte[] input;
    try {
      input = ReadBounded(Console.OpenStandardInput());
    } catch (IOException e) {
      throw new PeerException("cannot read standard input: " + Cause(e));
    }
    if (input == null) throw new PeerException("cannot read standard input: " + TooLarge);
    return input;
  }

  static void WriteStdout(byte[] bytes) {
    try {
      using (Stream stdout = Console.OpenStandardOutput()) {
        stdout.Write(bytes, 0, bytes.Length);
        stdout.Flush();
      }
    } catch (IOException e) {
      throw new PeerException("cannot write standard output: " + Cause(e));
    }
  }

  static PeerException UsageError(string problem) {
    return new PeerException(problem + " (" + Usage + ")");
  }

  static readonly Encoding Latin1 = Encoding.GetEncoding("ISO-8859-1");

  // The key file's text, read as kwrsa reads it.
  static string ReadKey(string path) {
    byte[] pem;
    try {
      if (Directory.Exists(path))
        throw new PeerException("cannot read the key file " + path + ": it is a folder");
      using (Stream file = File.OpenRead(path)) pem = ReadBounded(file);
    } catch (Exception e) when (e is IOException || e is UnauthorizedAccessException) {
      throw new PeerException("cannot read the key file " + path + ": " + Cause(e));
    }
    if (pem == null) throw new PeerException("cannot read the key file " + path + ": " + TooLarge);
    return Latin1.GetString(pem);
  }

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
      Padding padding = raw ? Padding.None : Padding.Pkcs1;
      if (args[0] == "encode") {
        PrivateKey key = PrivateKey.FromPem(ReadKey(path), path);
        WriteStdout(Encoding.ASCII.GetBytes(key.Encode(ReadStdin(), padding) + "\n"));
      } else {
        PublicKey key = PublicKey.FromPem(ReadKey(path), path);
        WriteStdout(key.Decode(Latin1.GetString(ReadStdin()), padding));
      }
      return 0;
    } catch (Exception e) {  // a Failure, or the platform's own: told, never as a stack trace
      Console.Error.WriteLine("dotnet peer: " + e.Message);
      return e is NotOfferedException ? NotOffered : 1;
    }
  }
}

