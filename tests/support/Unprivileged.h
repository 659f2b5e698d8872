#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Runs test code as a user whom file permissions bind. Root reads and enters
// whatever it likes, so a test of an unreadable file or folder proves nothing
// as root; CI runs as root.
namespace velmora::test {

// The user and group an unprivileged body runs as: nobody.
inline constexpr unsigned kUnprivilegedId = 65534;

// Runs `body` in a forked child. When this process is root, the child first
// drops to the user and group nobody (no supplementary groups); otherwise it
// keeps the user it has. gtest assertions in `body` work as usual: their
// messages are printed by the child, and any failure, an escaping exception
// or a crash makes the result a failure saying so. Whatever the body needs
// to read must be open to others (see OpenToOthers); it writes only where
// nobody may, /tmp for example.
//
// Use: EXPECT_TRUE(test::RunAsUnprivileged([&] { ... }));
::testing::AssertionResult RunAsUnprivileged(const std::function<void()>& body);

// Lets others enter and read `folder` (mode 0755), typically a TempDir.
void OpenToOthers(const std::string& folder);

}  // namespace velmora::test
