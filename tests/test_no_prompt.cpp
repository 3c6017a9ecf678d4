// SPDX-License-Identifier: Apache-2.0
// An encrypted key never makes a call wait for a password, even when the process has a
// terminal to ask on: the call runs in a child whose controlling terminal is a pseudo-terminal
// that the test watches.
#include "support/calls.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using namespace kwrsa::test;

TEST(EncryptedKeys, AreRefusedWithoutAskingTheTerminal) {
  exports();  // load before forking, so that the child only calls
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    Output out(400);
    const bool refused =
        call_encode(Mode::Padded, kEncryptedLegacy, "hi", 2, out) == -1 &&
        call_encode(Mode::Raw, kEncryptedLegacy, "0hi", 3, out) == -1 &&
        call_encode(Mode::Padded, kEncryptedPkcs8, "hi", 2, out) == -1 && out.untouched();
    _exit(refused ? 0 : 1);
  }

  std::string shown;
  int status = 0;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!exited && std::chrono::steady_clock::now() < deadline) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
      char buf[256];
      const ssize_t n = read(terminal, buf, sizeof buf);
      if (n > 0) shown.append(buf, static_cast<std::size_t>(n));
    }
    exited = waitpid(child, &status, WNOHANG) == child;
  }
  if (!exited) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(terminal);
  EXPECT_TRUE(exited) << "the call waited; the terminal showed: " << shown;
  EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(shown.find("pass phrase"), std::string::npos) << shown;
}

}  // namespace
