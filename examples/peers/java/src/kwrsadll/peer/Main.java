// SPDX-License-Identifier: Apache-2.0
package kwrsadll.peer;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Paths;

/**
 * The command line over Encoder and Decoder, as kwrsa takes it: {@code encode|decode --key
 * KEY.pem [--no-padding]}, the input on standard input, the result on standard output, every
 * failure one line on standard error (exit 1; 2 for what the JDK does not offer).
 */
public final class Main {
  private Main() {}

  // The most read of the key file and of standard input, as kwrsa reads: no key or text comes
  // near it (a 16384-bit private key is about 13 KB), so /dev/zero or a wrong file costs no more.
  private static final int LIMIT = 1024 * 1024;
  private static final String TOO_LARGE =
      "it holds more than 1 MiB, which no key or text comes near (this side reads no further)";
  private static final String USAGE = "usage: run encode|decode --key KEY.pem [--no-padding]";

  // What a stream holds, up to LIMIT bytes; null past them, once LIMIT + 1 are read.
  private static byte[] readBounded(InputStream in) throws IOException {
    byte[] bytes = in.readNBytes(LIMIT + 1);
    return bytes.length > LIMIT ? null : bytes;
  }

  // A system failure's cause in the words the other counterparts use.
  private static String cause(IOException e) {
    if (e instanceof NoSuchFileException) return "no such file";
    if (e instanceof AccessDeniedException) return "permission denied";
    String message = e.getMessage() == null ? e.toString() : e.getMessage();
    return message.contains("Is a directory") ? "it is a folder" : message;
  }

  private static String readKey(String path) throws PeerException {
    byte[] pem;
    try {
      if (Files.isDirectory(Paths.get(path))) throw new IOException("Is a directory");
      try (InputStream in = Files.newInputStream(Paths.get(path))) {
        pem = readBounded(in);
      }
    } catch (IOException e) {
      throw new PeerException("cannot read the key file " + path + ": " + cause(e));
    }
    if (pem == null) throw new PeerException("cannot read the key file " + path + ": " + TOO_LARGE);
    return new String(pem, StandardCharsets.ISO_8859_1);
  }

  private static byte[] readStdin() throws PeerException {
    byte[] input;
    try {
      input = readBounded(System.in);
    } catch (IOException e) {
      throw new PeerException("cannot read standard input: " + cause(e));
    }
    if (input == null) throw new PeerException("cannot read standard input: " + TOO_LARGE);
    return input;
  }

  // Unbuffered, so that a failed write is told: System.out would keep it to itself.
  private static void writeStdout(byte[] bytes) throws PeerException {
    try {
      FileOutputStream out = new FileOutputStream(FileDescriptor.out);
      out.write(bytes);
      out.flush();
    } catch (IOException e) {
      throw new PeerException("cannot write standard output: " + cause(e));
    }
  }

  private static PeerException usage(String problem) {
    return new PeerException(problem + " (" + USAGE + ")");
  }

  private static void run(String[] args) throws PeerException {
    // The command, then its options in any order, --key=FILE for --key FILE, as kwrsa takes them.
    if (args.length == 0) throw usage("no command given");
    if (!args[0].equals("encode") && !args[0].equals("decode"))
      throw usage("unknown command " + args[0]);
    String path = null;
    Padding padding = Padding.PKCS1;
    for (int i = 1; i < args.length; ++i) {
      String arg = args[i];
      if (arg.equals("--key") || arg.startsWith("--key=")) {
        if (path != null) throw usage("--key is given more than once");
        path = arg.equals("--key") ? (++i < args.length ? args[i] : "")
                                   : arg.substring("--key=".length());
        if (path.isEmpty()) throw usage("--key needs a file");
      } else if (arg.equals("--no-padding")) {
        padding = Padding.NONE;
      } else if (arg.startsWith("-")) {
        throw usage("unknown option " + arg);
      } else {
        throw usage("unexpected argument " + arg + ": the input comes on standard input");
      }
    }
    if (path == null) throw usage("--key is required");
    if (args[0].equals("encode")) {
      Encoder encoder = Encoder.fromPem(readKey(path), path);
      String text = encoder.encode(readStdin(), padding) + "\n";
      writeStdout(text.getBytes(StandardCharsets.US_ASCII));
    } else {
      Decoder decoder = Decoder.fromPem(readKey(path), path);
      String input = new String(readStdin(), StandardCharsets.ISO_8859_1);
      writeStdout(decoder.decode(input, padding));
    }
  }

  public static void main(String[] args) {
    try {
      run(args);
    } catch (Exception e) {  // a PeerException, or the platform's own: told, never as a trace
      System.err.println("java peer: " + (e.getMessage() != null ? e.getMessage() : e.toString()));
      System.exit(e instanceof NotOfferedException ? 2 : 1);
    }
  }
}
