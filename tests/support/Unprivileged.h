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
// or a crash makes the result a failure saying so. What the body works on
// must be open to that user: see HandToUnprivileged.
//
// Use: EXPECT_TRUE(test::RunAsUnprivileged([&] { ... }));
::testing::AssertionResult RunAsUnprivileged(const std::function<void()>& body);

// The same for tests outside GoogleTest (Qt Test): true when `body` ran in the
// unprivileged child and returned true.
bool RunAsUnprivilegedChild(const std::function<bool()>& body);

// In a child about to run a program: when this process is root, drops to the
// user and group nobody as RunAsUnprivileged does; false when that fails.
bool BecomeUnprivileged();

// Gives `folder` and everything in it to the unprivileged user when this
// process is root, so that a body run by RunAsUnprivileged may read, change
// and remove it there, as a user does in a folder of his own. Modes stay.
void HandToUnprivileged(const std::string& folder);

}  // namespace velmora::test
