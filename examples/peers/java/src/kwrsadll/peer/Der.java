// SPDX-License-Identifier: Apache-2.0
package kwrsadll.peer;

import java.math.BigInteger;
import java.util.Arrays;

// A reader of the few types the key forms use, as OpenSSL's reads them: DER, and BER's lengths
// too (long forms where a short one would do, the indefinite length of a SEQUENCE, which two zero
// bytes end), as the library takes them.
final class Der {
  private final byte[] data;
  private int at;
  private final int end;

  Der(byte[] data, int at, int end) { this.data = data; this.at = at; this.end = end; }

  boolean more() { return at < end; }

  // The next element's tag (there must be one).
  int peek() { return data[at] & 0xFF; }

  private int octet() throws PeerException {
    if (at >= end) throw new PeerException("it is cut short");
    return data[at++] & 0xFF;
  }

  // OpenSSL's decoder refuses nesting past 30 (ASN1_MAX_CONSTRUCTED_NEST), and a bound keeps a
  // key's text from exhausting the stack: a key form nests four deep.
  static final int MAX_DEPTH = 30;

  // The next element, which must have this tag (any, for -1): its contents.
  Der next(int tag) throws PeerException { return next(tag, 0); }

  private Der next(int tag, int depth) throws PeerException {
    int found = octet();
    if (tag >= 0 && found != tag) throw new PeerException("unexpected DER");
    int n = octet();
    if (n == 0x80 && (found & 0x20) != 0) {  // constructed, of indefinite length
      if (depth >= MAX_DEPTH) throw new PeerException("its elements are nested too deep");
      int start = at;
      while (!(at + 1 < end && data[at] == 0 && data[at + 1] == 0)) next(-1, depth + 1);
      Der inner = new Der(data, start, at);
      at += 2;
      return inner;
    }
    if (n == 0x80) throw new PeerException("unexpected DER");
    if (n > 0x80) {
      int bytes = n & 0x7F;
      n = 0;
      for (int i = 0; i < bytes; ++i) {
        if (n > (Integer.MAX_VALUE >> 8)) throw new PeerException("a DER length past the end");
        n = (n << 8) | octet();
      }
    }
    if (n > end - at) throw new PeerException("a DER length past the end");
    Der inner = new Der(data, at, at + n);
    at += n;
    return inner;
  }

  // The next INTEGER, read as OpenSSL reads a key's numbers: its bytes as an unsigned number.
  BigInteger integer() throws PeerException { return new BigInteger(1, next(0x02).bytes()); }

  byte[] bytes() { return Arrays.copyOfRange(data, at, end); }

  // How many elements of this tag follow, to the end.
  int count(int tag) throws PeerException {
    int n = 0;
    for (; more(); ++n) next(tag);
    return n;
  }
}
