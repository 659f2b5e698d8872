#pragma once

#include <functional>
#include <string>

#include "util/UserFolders.h"

class QWidget;

// The desktop's services the program uses, in one place.
namespace velmora {

// Opens `path` with the desktop's default application for its type
// (xdg-open). Returns whether the opener started. `failed` runs later on the
// GUI thread, at most once, when it could not start or soon ended in failure
// (no application for the type, or one that would not run).
bool OpenWithDefaultApplication(const std::string& path, std::function<void()> failed = {});

// Opens the first documentation file beside the program (FindHelpDocument)
// with the desktop's default application. Returns whether one was found and
// the opener started. When it cannot be opened, a message over `owner` names
// the file, so that the user can open it by hand.
bool OpenHelpDocument(QWidget* owner, const std::string& programPath);

// The message of a guide that could not be opened.
std::string HelpNotOpenedText(const std::string& document);

// Tests replace the desktop's opener (false: it failed); an empty function
// restores it.
void SetDocumentOpenerForTesting(std::function<bool(const std::string&)> opener);

}  // namespace velmora
