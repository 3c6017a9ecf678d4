// SPDX-License-Identifier: Apache-2.0
using System;

namespace KWRSADll.Peer {

/// <summary>Why a key, a text or a call is refused: one line, in the words of KWRSADll's
/// kwrsa.</summary>
public class PeerException : Exception {
  public PeerException(string message) : base(message) {}
}

/// <summary>What KWRSADll does and this runtime cannot do soundly (a raw private-key operation
/// on .NET, a key of more than two primes): the message names the limit and points to
/// KWRSADll itself.</summary>
public sealed class NotOfferedException : PeerException {
  public NotOfferedException(string message) : base(message) {}
}

/// <summary>The two forms of KWRSADll's texts.</summary>
public enum Padding {
  /// <summary>PKCS #1 v1.5 block type 1 over the text itself (no digest, no DigestInfo).</summary>
  Pkcs1,
  /// <summary>Raw RSA over the text, then zero bytes, as one block (kwrsa's
  /// --no-padding).</summary>
  None
}

}
