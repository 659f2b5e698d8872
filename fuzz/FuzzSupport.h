#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What every fuzz target shares: a scratch file for readers that take a file
// name, and the check that turns a broken property into a crash libFuzzer
// records.
namespace velmora::fuzz {

// Prints the property and the detail and aborts.
[[noreturn]] void Fail(std::string_view property, std::string_view detail = {});

// Fails when `holds` is false. `detail`, a callable giving the text that
// shows what differed, runs only then.
inline void Require(bool holds, std::string_view property) {
    if (!holds) Fail(property);
}
template <typename Detail>
void Require(bool holds, std::string_view property, Detail&& detail) {
    if (!holds) Fail(property, detail());
}

// A file of this process in a fresh folder (under /dev/shm when it exists, so
// the many writes stay in memory), removed at exit.
const std::string& ScratchPath();

// Replaces the scratch file's content with the bytes.
void WriteScratch(const std::uint8_t* data, std::size_t size);

// The bytes as printable text for a failure message: C escapes for
// everything outside printable ASCII.
std::string Escaped(std::string_view bytes);

}  // namespace velmora::fuzz
