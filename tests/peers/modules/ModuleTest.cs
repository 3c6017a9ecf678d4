// SPDX-License-Identifier: Apache-2.0
// KWRSADll.Peer as a server takes it: a key of each side read once, many texts both ways where
// the runtime encodes (Mono) and the library's texts decoded everywhere, errors caught as
// PeerException, and threads on one key object.
//   ModuleTest PRIVATE.pem PUBLIC.pem LIBRARY-TEXTS
// LIBRARY-TEXTS holds lines "TEXT BASE64": the library's padded text of each TEXT, "hello" first.
using System;
using System.IO;
using System.Linq;
using System.Text;
using System.Threading.Tasks;
using KWRSADll.Peer;

static class ModuleTest {
  static int failed = 0;

  static void Check(string what, bool ok) {
    Console.WriteLine((ok ? "ok: " : "FAILED: ") + what);
    if (!ok) ++failed;
  }

  static byte[] Text(int i) { return Encoding.ASCII.GetBytes("text " + i + " of the module test"); }

  // Both paddings, there and back, for texts first to first + count - 1.
  static bool RoundTrips(PrivateKey encoder, PublicKey decoder, int first, int count) {
    for (int i = first; i < first + count; ++i)
      foreach (Padding padding in new[] {Padding.Pkcs1, Padding.None})
        if (!decoder.Decode(encoder.Encode(Text(i), padding), padding).SequenceEqual(Text(i)))
          return false;
    return true;
  }

  // Each of the library's texts decodes to its own.
  static bool DecodesAll(PublicKey decoder, string[][] texts) {
    return texts.All(t => Encoding.ASCII.GetString(decoder.Decode(t[1])) == t[0]);
  }

  static int Main(string[] args) {
    string privatePem = File.ReadAllText(args[0]), publicPem = File.ReadAllText(args[1]);
    string[][] texts = File.ReadAllLines(args[2]).Select(line => line.Split(' ')).ToArray();
    PrivateKey encoder = PrivateKey.FromPem(privatePem);
    PublicKey decoder = PublicKey.FromPem(publicPem);
    string text = texts[0][1];
    byte[] back = decoder.Decode(text);
    Check("the library's text of hello decodes", Encoding.ASCII.GetString(back) == "hello");
    Check("the library's " + texts.Length + " texts decode, on one key object",
          DecodesAll(decoder, texts));
    if (PrivateKey.IsOffered) {  // Mono; .NET throws NotOfferedException
      string made = encoder.Encode(Encoding.ASCII.GetBytes("hello"));
      Check("the padded text of hello is the library's", made == text);
      Check("a hundred texts both ways, both paddings", RoundTrips(encoder, decoder, 0, 100));
    } else {
      try {
        encoder.Encode("hello");
        Check("encode on .NET is refused as not offered", false);
      } catch (NotOfferedException e) {
        Check("encode on .NET is refused as not offered, pointing to KWRSADll",
              e.Message.Contains("KWRSADll"));
      }
    }
    try {
      decoder.Decode("not*Base64");
      Check("a text that is not Base64 is refused", false);
    } catch (PeerException e) {  // one line, in kwrsa's words
      Check("a text that is not Base64 is refused as a PeerException in one line",
            e.Message.Contains("not Base64") && !e.Message.Contains("\n"));
    }
    try {
      PrivateKey.FromPem(publicPem, "public.pem");
      Check("a public key to encode is refused", false);
    } catch (PeerException e) {
      Check("a public key to encode is refused, named as given",
            e.Message == "public.pem holds a public key, where encoding needs the private key");
    }
    var tasks = Enumerable.Range(1, 8).Select(t => Task.Run(() =>
        DecodesAll(decoder, texts) &&
        (!PrivateKey.IsOffered || RoundTrips(encoder, decoder, 1000 * t, 25)))).ToArray();
    Task.WaitAll(tasks);
    Check("eight threads at once on the same two key objects", tasks.All(t => t.Result));
    Console.WriteLine("module dotnet: " + (failed == 0 ? "passed" : failed + " failed"));
    return failed == 0 ? 0 : 1;
  }
}
