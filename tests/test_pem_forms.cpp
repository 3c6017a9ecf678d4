// SPDX-License-Identifier: Apache-2.0
// PEM key text as people's files have it (support/pem_forms.h). Each form is applied to all four key forms
// (PKCS #1 and PKCS #8 private keys, SubjectPublicKeyInfo and PKCS #1 public keys); a form that
// is read must give exactly the results of the key as the openssl command line wrote it, and one
// that is not gives -1 with the output untouched.
#include "support/calls.h"
#include "support/pem_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kwrsa::test;

enum class KeyForm { PrivatePkcs1, PrivatePkcs8, PublicSpki, PublicPkcs1 };
const KeyForm kKeyForms[] = {KeyForm::PrivatePkcs1, KeyForm::PrivatePkcs8, KeyForm::PublicSpki,
                             KeyForm::PublicPkcs1};
const char *const kKeyFormNames[] = {"RSA PRIVATE KEY", "PRIVATE KEY", "PUBLIC KEY",
                                     "RSA PUBLIC KEY"};

const char *pem_of(KeyForm form) {
  const TestKey &key = test_key(2048);
  switch (form) {
    case KeyForm::PrivatePkcs1: return key.private_pkcs1;
    case KeyForm::PrivatePkcs8: return key.private_pkcs8;
    case KeyForm::PublicSpki: return key.public_spki;
    case KeyForm::PublicPkcs1: return key.public_pkcs1;
  }
  return nullptr;
}

// Both transforms of the key's family with valid input: the codes and all bytes of the output.
struct Results {
  std::int32_t code[2];
  std::string output[2];
};
Results results_with(KeyForm form, const std::string &pem) {
  const bool private_key = form == KeyForm::PrivatePkcs1 || form == KeyForm::PrivatePkcs8;
  Results r{};
  int i = 0;
  for (Mode mode : {Mode::Padded, Mode::Raw}) {
    Output out(800);
    if (private_key) {
      r.code[i] = call_encode(mode, pem.c_str(), "0pem form", 9, out);
    } else {
      const std::string b64 = encoded(mode, test_key(2048).private_pkcs1, "0pem form", 256);
      r.code[i] = call_decode(mode, pem.c_str(), b64.c_str(), out);
    }
    EXPECT_TRUE(r.code[i] == 0 || out.untouched()) << "a refused call wrote its output";
    r.output[i] = out.bytes(800 + Output::kGuard);
    ++i;
  }
  return r;
}

class PemForms : public ::testing::TestWithParam<Form> {};

TEST_P(PemForms, AreReadAsTheKeyOrRefused) {
  const Form &f = GetParam();
  for (KeyForm form : kKeyForms) {
    SCOPED_TRACE(kKeyFormNames[static_cast<int>(form)]);
    const Results plain = results_with(form, pem_of(form));
    ASSERT_EQ(plain.code[0], 0);
    ASSERT_EQ(plain.code[1], 0);
    const std::string text = f.apply(pem_of(form));
    ASSERT_NE(f.name == std::string("as_written"), text != pem_of(form));
    const Results got = results_with(form, text);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "padded" : "raw");
      if (f.read) {
        EXPECT_EQ(got.code[i], 0);
        EXPECT_EQ(got.output[i], plain.output[i]);
      } else {
        EXPECT_EQ(got.code[i], -1);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, PemForms, ::testing::ValuesIn(pem_forms()),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
