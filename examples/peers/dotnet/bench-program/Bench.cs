// SPDX-License-Identifier: Apache-2.0
// The package's cost in process (see ../bench): one key of each side read once, then COUNT
// padded encodes and COUNT decodes of a 5-byte text, after a tenth as many (at least 10) to warm
// up. Prints "encode_us decode_us", the mean microseconds of one of each; "-" for the encode where
// the runtime does not offer it (.NET).
using System;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Text;
using KWRSADll.Peer;

static class Bench {
  static double Mean(Action call, int count) {
    for (int i = 0; i < Math.Max(10, count / 10); ++i) call();  // warm-up
    var clock = Stopwatch.StartNew();
    for (int i = 0; i < count; ++i) call();
    return clock.Elapsed.TotalMilliseconds * 1000 / count;
  }

  static int Main(string[] args) {
    PrivateKey encoder = PrivateKey.FromPem(File.ReadAllText(args[0]), args[0]);
    PublicKey decoder = PublicKey.FromPem(File.ReadAllText(args[1]), args[1]);
    int count = int.Parse(args[2], CultureInfo.InvariantCulture);
    byte[] text = Encoding.ASCII.GetBytes("hello");
    string made = File.ReadAllText(args[3]).Trim();  // the library's text of "hello"
    string encode = "-";
    if (PrivateKey.IsOffered)
      encode = Mean(() => encoder.Encode(text), count).ToString("F1", CultureInfo.InvariantCulture);
    double decode = Mean(() => decoder.Decode(made), count);
    Console.WriteLine(encode + " " + decode.ToString("F1", CultureInfo.InvariantCulture));
    return 0;
  }
}
