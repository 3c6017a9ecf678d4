// SPDX-License-Identifier: Apache-2.0
package kwrsadll.peer;

/** Why a key, a text or a call is refused: one line, in the words that KWRSADll's kwrsa uses. */
public class PeerException extends Exception {
  private static final long serialVersionUID = 1L;

  public PeerException(String message) { super(message); }
}
