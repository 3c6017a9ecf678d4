// SPDX-License-Identifier: Apache-2.0
// OpenSSL's RSA method with the library's vector exponentiation (vector_exp.h) in place of its
// bn_mod_exp: the rest of every operation stays OpenSSL's (the CRT, its recombination and its own
// check of the result, the public operation's rules), and only the exponentiations change, by a
// secret exponent and by the public one.
#ifndef KWRSA_TRANSFORMS_RSA_METHOD_H
#define KWRSA_TRANSFORMS_RSA_METHOD_H

#include "frame/owned.h"
#include "transforms/vector_exp.h"

#include <optional>

namespace kwrsa {

// The kernel that the library's calls use on this CPU, asked of it (CPUID) once per call:
// kNone where it runs none, and OpenSSL's own method serves.
VectorKernel vector_exp_kernel();

// A copy of the key object's method (OpenSSL's own, the default) whose bn_mod_exp is the vector
// one by the given kernel (not kNone), for that key object alone; null when OpenSSL cannot
// allocate it.
Owned<RSA_METHOD> vector_exp_method(const RSA *key, VectorKernel kernel);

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

// The key object with the vector method by the call's kernel for the life of the guard,
// and with its own method where the kernel is kNone. ok() is false where the method could not
// be made. For a key object that no operation has used yet, as MethodInUse.
class VectorExpOnKey {
 public:
  VectorExpOnKey(RSA *key, VectorKernel kernel) : wanted_(kernel != VectorKernel::kNone) {
    if (!wanted_) return;
    method_ = vector_exp_method(key, kernel);
    if (method_) in_use_.emplace(key, method_.get());
  }
  bool ok() const { return !wanted_ || in_use_.has_value(); }

 private:
  bool wanted_;
  // Declared before the guard, released after it: the key object gets its own method back
  // before the copy goes.
  Owned<RSA_METHOD> method_;
  std::optional<MethodInUse> in_use_;
};

}  // namespace kwrsa

#endif
