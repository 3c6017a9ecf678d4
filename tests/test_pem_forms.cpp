// SPDX-License-Identifier: Apache-2.0
// PEM key text as people's files have it: line ends, spacing, line widths and text around the
// block that editors, tools and other systems leave. Each form is applied to all four key forms
// (PKCS #1 and PKCS #8 private keys, SubjectPublicKeyInfo and PKCS #1 public keys); a form that
// is read must give exactly the results of the key as the openssl command line wrote it, and one
// that is not gives -1 with the output untouched.
#include "support/calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kwrsa::test;

std::vector<std::string> lines_of(const std::string &pem) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < pem.size();) {
    const std::size_t end = pem.find('\n', at);
    lines.push_back(pem.substr(at, end - at));
    at = end == std::string::npos ? pem.size() : end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string> &lines, const std::string &end = "\n") {
  std::string text;
  for (const std::string &line : lines) text += line + end;
  return text;
}

// Each line between the BEGIN and END lines changed by the function.
template <typename F>
std::string each_body_line(const std::string &pem, F change) {
  std::vector<std::string> lines = lines_of(pem);
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) lines[i] = change(lines[i]);
  return joined(lines);
}

// The body written again with lines of the given width.
std::string rewrapped(const std::string &pem, std::size_t width) {
  const std::vector<std::string> lines = lines_of(pem);
  std::string body;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) body += lines[i];
  std::vector<std::string> out{lines.front()};
  for (std::size_t at = 0; at < body.size(); at += width) out.push_back(body.substr(at, width));
  out.push_back(lines.back());
  return joined(out);
}

struct Form {
  const char *name;
  std::string (*apply)(const std::string &pem);
  bool read;
};
void PrintTo(const Form &row, std::ostream *os) { *os << row.name; }

const Form kForms[] = {
    {"as_written", [](const std::string &p) { return p; }, true},
    {"trailing_spaces", [](const std::string &p) { return joined(lines_of(p), "   \n"); }, true},
    {"trailing_tabs", [](const std::string &p) { return joined(lines_of(p), "\t\n"); }, true},
    {"crlf", [](const std::string &p) { return joined(lines_of(p), "\r\n"); }, true},
    {"no_final_line_end", [](const std::string &p) { return p.substr(0, p.size() - 1); }, true},
    // As "openssl pkcs12" writes a key out.
    {"text_before",
     [](const std::string &p) {
       return "Bag Attributes\n    localKeyID: 01 02 03 04\nKey Attributes: <No Attributes>\n" + p;
     },
     true},
    {"after_another_block",
     [](const std::string &p) {
       return "-----BEGIN CERTIFICATE-----\nTUlJQg==\n-----END CERTIFICATE-----\n" + p;
     },
     true},
    {"text_after", [](const std::string &p) { return p + "trailing notes\n" + p; }, true},
    {"byte_order_mark", [](const std::string &p) { return "\xEF\xBB\xBF" + p; }, true},
    {"lines_of_76", [](const std::string &p) { return rewrapped(p, 76); }, true},
    {"lines_of_40", [](const std::string &p) { return rewrapped(p, 40); }, true},
    {"one_long_line", [](const std::string &p) { return rewrapped(p, 100000); }, true},
    {"indented_body",
     [](const std::string &p) { return each_body_line(p, [](const std::string &l) { return "  " + l; }); },
     true},
    // Forms the reader does not take.
    {"cr_line_ends", [](const std::string &p) { return joined(lines_of(p), "\r"); }, false},
    {"blank_line_in_body",
     [](const std::string &p) {
       std::vector<std::string> lines = lines_of(p);
       lines.insert(lines.begin() + 3, "");
       return joined(lines);
     },
     false},
    {"header_line",
     [](const std::string &p) {
       std::vector<std::string> lines = lines_of(p);
       lines.insert(lines.begin() + 1, {"Comment: written by hand", ""});
       return joined(lines);
     },
     false},
};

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

INSTANTIATE_TEST_SUITE_P(Keys, PemForms, ::testing::ValuesIn(kForms),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
