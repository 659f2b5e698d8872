#pragma once

#include <string>

// Where this program and its user live on this machine.
namespace velmora {

// The user's home folder: $HOME when it is an absolute path, else the
// password database's entry; empty when neither tells.
std::string HomeFolder();

// The running program file's full path (/proc/self/exe, links resolved);
// empty when it cannot be read.
std::string ProgramFilePath();

}  // namespace velmora
