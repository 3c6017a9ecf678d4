// SPDX-License-Identifier: Apache-2.0
// The kwrsadll.peer jar as a server takes it: a key of each side read once, many texts both
// ways, errors caught as PeerException, and threads on one key object.
//   java -cp kwrsadll-peer-VERSION.jar:. ModuleTest PRIVATE.pem PUBLIC.pem LIBRARY-TEXT
// LIBRARY-TEXT is the library's padded text of "hello" under the key.
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import kwrsadll.peer.Decoder;
import kwrsadll.peer.Encoder;
import kwrsadll.peer.Padding;
import kwrsadll.peer.PeerException;

public final class ModuleTest {
  private static int failed = 0;

  private static void check(String what, boolean ok) {
    System.out.println((ok ? "ok: " : "FAILED: ") + what);
    if (!ok) ++failed;
  }

  private static byte[] text(int i) {
    return ("text " + i + " of the module test").getBytes(StandardCharsets.US_ASCII);
  }

  // Both paddings, there and back, for texts first to first + count - 1.
  private static boolean roundTrips(Encoder encoder, Decoder decoder, int first, int count)
      throws PeerException {
    for (int i = first; i < first + count; ++i)
      for (Padding padding : Padding.values())
        if (!Arrays.equals(decoder.decode(encoder.encode(text(i), padding), padding), text(i)))
          return false;
    return true;
  }

  public static void main(String[] args) throws Exception {
    String privatePem = Files.readString(Paths.get(args[0]), StandardCharsets.ISO_8859_1);
    String publicPem = Files.readString(Paths.get(args[1]), StandardCharsets.ISO_8859_1);
    Encoder encoder = Encoder.fromPem(privatePem);
    Decoder decoder = Decoder.fromPem(publicPem);
    byte[] bytes = "hello".getBytes(StandardCharsets.US_ASCII);
    String text = encoder.encode(bytes);
    byte[] back = decoder.decode(text);
    check("the padded text of hello is the library's", text.equals(args[2]));
    check("it decodes to hello", Arrays.equals(back, bytes));
    String raw = encoder.encode(bytes, Padding.NONE);
    check("the raw text decodes to hello", Arrays.equals(decoder.decode(raw, Padding.NONE), bytes));
    check("a hundred texts both ways, both paddings, on one key object each",
          roundTrips(encoder, decoder, 0, 100));
    try {
      decoder.decode("not*Base64");
      check("a text that is not Base64 is refused", false);
    } catch (PeerException e) {  // one line, in kwrsa's words
      check("a text that is not Base64 is refused as a PeerException in one line",
            e.getMessage().contains("not Base64") && !e.getMessage().contains("\n"));
    }
    try {
      Encoder.fromPem(publicPem, "public.pem");
      check("a public key to encode is refused", false);
    } catch (PeerException e) {
      check("a public key to encode is refused, named as given",
            e.getMessage().equals("public.pem holds a public key, where encoding needs the "
                                  + "private key"));
    }
    AtomicInteger good = new AtomicInteger();
    List<Thread> threads = new ArrayList<>();
    for (int t = 0; t < 8; ++t) {
      final int first = 1000 * (t + 1);
      threads.add(new Thread(() -> {
        try {
          if (roundTrips(encoder, decoder, first, 25)) good.incrementAndGet();
        } catch (PeerException e) {
          System.out.println("  " + e.getMessage());
        }
      }));
    }
    for (Thread thread : threads) thread.start();
    for (Thread thread : threads) thread.join();
    check("eight threads at once on the same two key objects", good.get() == 8);
    System.out.println("module java: " + (failed == 0 ? "passed" : failed + " failed"));
    System.exit(failed == 0 ? 0 : 1);
  }
}
