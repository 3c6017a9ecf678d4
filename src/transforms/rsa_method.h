// SPDX-License-Identifier: Apache-2.0
// OpenSSL's RSA method with the library's vector exponentiation (vector_exp.h) in place of its
// bn_mod_exp: the rest of the private operation stays OpenSSL's (the CRT, its recombination and
// its own check of the result), and so does every exponentiation by a public exponent.
#ifndef KWRSA_TRANSFORMS_RSA_METHOD_H
#define KWRSA_TRANSFORMS_RSA_METHOD_H

#include "frame/owned.h"

namespace kwrsa {

// Whether this CPU runs a vector kernel; where it runs none, OpenSSL's own method serves.
bool vector_exp_runs();

// A copy of the key object's method (OpenSSL's own, the default) whose bn_mod_exp is the vector
// one, for that key object alone; null when OpenSSL cannot allocate it.
Owned<RSA_METHOD> vector_exp_method(const RSA *key);

// The key object's method replaced for the life of the guard, and the one it had put back. For
// a key object that no operation has used yet: the switch runs the method's finish, and
// OpenSSL's frees the Montgomery forms that operations cache without forgetting them.
class MethodInUse {
 public:
  MethodInUse(RSA *key, const RSA_METHOD *method) : key_(key), before_(RSA_get_method(key)) {
    RSA_set_method(key_, method);
  }
  ~MethodInUse() { RSA_set_method(key_, before_); }
  MethodInUse(const MethodInUse &) = delete;
  MethodInUse &operator=(const MethodInUse &) = delete;

 private:
  RSA *key_;
  const RSA_METHOD *before_;
};

}  // namespace kwrsa

#endif
