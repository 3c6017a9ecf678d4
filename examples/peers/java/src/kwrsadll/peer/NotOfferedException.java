// SPDX-License-Identifier: Apache-2.0
package kwrsadll.peer;

/**
 * What KWRSADll does and the JDK cannot do soundly (a key of more than two primes): the message
 * names the JDK's limit and points to KWRSADll itself.
 */
public final class NotOfferedException extends PeerException {
  private static final long serialVersionUID = 1L;

  public NotOfferedException(String message) { super(message); }
}
