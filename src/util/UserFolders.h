#pragma once

#include <string>

// Where this program and its user live on this machine.
namespace velmora {

// The user's home folder: $HOME when it is an absolute path, else the
// password database's entry; empty when neither tells.
std::string HomeFolder();

// The home trash: $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash;
// empty when no home folder is known. The delete run puts files there and the
// folder scan leaves it out.
std::string HomeTrashFolder();

// The running program file's full path (/proc/self/exe, links resolved);
// empty when it cannot be read.
std::string ProgramFilePath();

}  // namespace velmora
