// SPDX-License-Identifier: Apache-2.0
// The jar's cost in process (see ./bench): one key of each side read once, then COUNT padded
// encodes and COUNT decodes of a 5-byte text, after a tenth as many (at least 10) to warm the JIT
// up. Prints "encode_us decode_us", the mean microseconds of one of each.
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import kwrsadll.peer.Decoder;
import kwrsadll.peer.Encoder;

public final class Bench {
  public static void main(String[] args) throws Exception {
    Encoder encoder =
        Encoder.fromPem(Files.readString(Paths.get(args[0]), StandardCharsets.ISO_8859_1));
    Decoder decoder =
        Decoder.fromPem(Files.readString(Paths.get(args[1]), StandardCharsets.ISO_8859_1));
    int count = Integer.parseInt(args[2]);
    byte[] text = "hello".getBytes(StandardCharsets.US_ASCII);
    String made = encoder.encode(text);
    for (int i = 0; i < Math.max(10, count / 10); ++i) decoder.decode(encoder.encode(text));
    long start = System.nanoTime();
    for (int i = 0; i < count; ++i) made = encoder.encode(text);
    long encoded = System.nanoTime();
    for (int i = 0; i < count; ++i) decoder.decode(made);
    long decoded = System.nanoTime();
    System.out.printf("%.1f %.1f%n", (encoded - start) / 1e3 / count,
                      (decoded - encoded) / 1e3 / count);
  }
}
