// SPDX-License-Identifier: Apache-2.0
// The library as a host sees it: loaded at run time and its exports resolved by name.
#ifndef KWRSA_TESTS_LIBRARY_H
#define KWRSA_TESTS_LIBRARY_H

#include "kwrsa_loader.h"

#include <cstdint>
#include <string>

namespace kwrsa::test {

using Exports = LoadedExports;

// Loads the library once; a library or export that cannot be found ends the test program.
const Exports &exports();

// An output buffer with guard bytes after it, all filled with one byte before a call, so that a
// test sees exactly what a call wrote.
class Output {
 public:
  static constexpr unsigned char kFill = 0xA5;
  static constexpr std::size_t kGuard = 64;

  explicit Output(std::size_t size, unsigned char fill = kFill)
      : size_(size), fill_(fill), bytes_(size + kGuard, static_cast<char>(fill)) {}

  char *data() { return &bytes_[0]; }
  std::size_t size() const { return size_; }
  std::uint32_t usize() const { return static_cast<std::uint32_t>(size_); }
  std::int32_t ssize() const { return static_cast<std::int32_t>(size_); }

  // Nothing at all was written.
  bool untouched() const { return bytes_.find_first_not_of(static_cast<char>(fill_)) == std::string::npos; }
  // Nothing was written past the output size.
  bool guard_intact() const {
    return bytes_.find_first_not_of(static_cast<char>(fill_), size_) == std::string::npos;
  }
  // The output as a zero-terminated text.
  std::string text() const { return std::string(bytes_.c_str()); }
  // The first n bytes.
  std::string bytes(std::size_t n) const { return bytes_.substr(0, n); }
  // Index of the first byte past the last one written (the fill assumed unwritten).
  std::size_t written_extent() const {
    const std::size_t last = bytes_.find_last_not_of(static_cast<char>(fill_));
    return last == std::string::npos ? 0 : last + 1;
  }

 private:
  std::size_t size_;
  unsigned char fill_;
  std::string bytes_;
};

// A read-only span that ends right before an inaccessible page: reading one byte past it
// faults, which shows that a call never reads beyond the length it was given.
class EdgeOfPage {
 public:
  explicit EdgeOfPage(const std::string &content);
  ~EdgeOfPage();
  EdgeOfPage(const EdgeOfPage &) = delete;
  EdgeOfPage &operator=(const EdgeOfPage &) = delete;
  const char *data() const { return data_; }

 private:
  void *base_ = nullptr;
  std::size_t mapped_ = 0;
  const char *data_ = nullptr;
};

}  // namespace kwrsa::test

#endif
