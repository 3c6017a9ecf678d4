// SPDX-License-Identifier: Apache-2.0
package kwrsadll.peer;

import java.math.BigInteger;
import java.security.interfaces.RSAPrivateCrtKey;
import java.security.interfaces.RSAPublicKey;
import java.util.List;

// A key's numbers as the JDK's key interfaces, which the Cipher takes: version, n, e, d, p, q,
// dp, dq, qinv for a private key; n, e for a public one.
final class Numbers implements RSAPrivateCrtKey {
  private static final long serialVersionUID = 1L;
  private final transient List<BigInteger> v;

  Numbers(List<BigInteger> v) { this.v = List.copyOf(v); }

  public BigInteger getModulus() { return v.get(1); }
  public BigInteger getPublicExponent() { return v.get(2); }
  public BigInteger getPrivateExponent() { return v.get(3); }
  public BigInteger getPrimeP() { return v.get(4); }
  public BigInteger getPrimeQ() { return v.get(5); }
  public BigInteger getPrimeExponentP() { return v.get(6); }
  public BigInteger getPrimeExponentQ() { return v.get(7); }
  public BigInteger getCrtCoefficient() { return v.get(8); }
  public String getAlgorithm() { return "RSA"; }
  public String getFormat() { return null; }
  public byte[] getEncoded() { return null; }

  static final class Public implements RSAPublicKey {
    private static final long serialVersionUID = 1L;
    private final transient List<BigInteger> v;

    Public(List<BigInteger> v) { this.v = List.copyOf(v); }

    public BigInteger getModulus() { return v.get(0); }
    public BigInteger getPublicExponent() { return v.get(1); }
    public String getAlgorithm() { return "RSA"; }
    public String getFormat() { return null; }
    public byte[] getEncoded() { return null; }
  }
}
