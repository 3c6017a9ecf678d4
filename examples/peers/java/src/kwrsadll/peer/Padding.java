// SPDX-License-Identifier: Apache-2.0
package kwrsadll.peer;

/** The two forms of KWRSADll's texts. */
public enum Padding {
  /** PKCS #1 v1.5 block type 1 over the text itself (no digest, no DigestInfo): kwrsa's default. */
  PKCS1,
  /** Raw RSA over the text, then zero bytes, as one block: kwrsa's --no-padding. */
  NONE
}
