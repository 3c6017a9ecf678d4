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
#include <utility>

namespace kwrsa {

// The kernel that the library's calls use on this CPU, asked of it (CPUID) once per call:
// kNone where it runs none, and OpenSSL's own method serves.
VectorKernel vector_exp_kernel();

// A copy of the key object's method (OpenSSL's own, the default, or one of these copies) whose
// bn_mod_exp is the vector one by the given kernel (not kNone), for that key object alone; null
// when OpenSSL cannot allocate it.
Owned<RSA_METHOD> vector_exp_method(const RSA *key, VectorKernel kernel);

// The same with public_mod_exp_by_squares (public_squares.h) as its bn_mod_exp: the public
// operation by OpenSSL's squares, products and Montgomery reductions, which cost less than its
// 32-bit Montgomery products; every other exponentiation is OpenSSL's own.
Owned<RSA_METHOD> public_squares_method(const RSA *key);

// The key object's method replaced for the life of the guard, and the one it had put back. The
// switch runs the method's finish, and OpenSSL's frees the Montgomery forms that operations
// cache without forgetting them: for a key object that no operation has used yet, or whose
// method is one of the copies above, whose finish is none (the forms their operations made stay
// for OpenSSL's own method, whose finish frees them with the key).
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

// The key object with a method for the life of the guard (none: it keeps its own). ok() is false
// where the method could not be made. For a key object as MethodInUse takes it.
class MethodOnKey {
 public:
  MethodOnKey(RSA *key, Owned<RSA_METHOD> method, bool wanted)
      : wanted_(wanted), method_(std::move(method)) {
    if (method_) in_use_.emplace(key, method_.get());
  }
  bool ok() const { return !wanted_ || in_use_.has_value(); }

 private:
  bool wanted_;
  // Declared before the guard, released after it: the key object gets its method back before
  // the copy goes.
  Owned<RSA_METHOD> method_;
  std::optional<MethodInUse> in_use_;
};

// The key object with the vector method by the call's kernel, or its own where the kernel is
// kNone.
class VectorExpOnKey : public MethodOnKey {
 public:
  VectorExpOnKey(RSA *key, VectorKernel kernel)
      : MethodOnKey(key,
                    kernel != VectorKernel::kNone ? vector_exp_method(key, kernel) : nullptr,
                    kernel != VectorKernel::kNone) {}
};

// The key object with public_squares_method: a call's public operations, the decoders' and the
// encoders' check of their result.
class PublicBySquaresOnKey : public MethodOnKey {
 public:
  explicit PublicBySquaresOnKey(RSA *key) : MethodOnKey(key, public_squares_method(key), true) {}
};

}  // namespace kwrsa

#endif
