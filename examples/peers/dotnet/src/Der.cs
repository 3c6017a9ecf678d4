// SPDX-License-Identifier: Apache-2.0
using System;

namespace KWRSADll.Peer {

// A reader of the few types the key forms use, as OpenSSL's reads them: DER, and BER's
// lengths too (long forms where a short one would do, the indefinite length of a SEQUENCE,
// which two zero bytes end), as the library takes them.
internal sealed class Der {
  readonly byte[] data;
  int at;
  readonly int end;
  public Der(byte[] data, int at, int end) { this.data = data; this.at = at; this.end = end; }
  public bool More { get { return at < end; } }
  // The next element's tag (there must be one).
  public int Peek() { return data[at]; }
  int Octet() {
    if (at >= end) throw new PeerException("it is cut short");
    return data[at++];
  }
  // OpenSSL's decoder refuses nesting past 30 (ASN1_MAX_CONSTRUCTED_NEST), and a bound keeps a
  // key's text from exhausting the stack, which ends the process: a key form nests four deep.
  const int MaxDepth = 30;
  // The next element, which must have this tag (any, for -1): its contents as a reader.
  public Der Next(int tag) { return Next(tag, 0); }
  Der Next(int tag, int depth) {
    int found = Octet();
    if (tag >= 0 && found != tag) throw new PeerException("unexpected DER");
    int n = Octet();
    Der inner;
    if (n == 0x80 && (found & 0x20) != 0) {  // constructed, of indefinite length
      if (depth >= MaxDepth) throw new PeerException("its elements are nested too deep");
      int start = at;
      while (!(at + 1 < end && data[at] == 0 && data[at + 1] == 0)) Next(-1, depth + 1);
      inner = new Der(data, start, at);
      at += 2;
      return inner;
    }
    if (n == 0x80) throw new PeerException("unexpected DER");
    if (n > 0x80) {
      int bytes = n & 0x7F;
      n = 0;
      for (int i = 0; i < bytes; ++i) {
        if (n > (int.MaxValue >> 8)) throw new PeerException("a DER length past the end");
        n = (n << 8) | Octet();
      }
    }
    if (n > end - at) throw new PeerException("a DER length past the end");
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


}
