#pragma once

#include <functional>
#include <string>

#include "util/UserFolders.h"

class QWidget;

// The desktop's services the program uses, in one place.
namespace velmora {

// Opens `path` with the desktop's default application for its type (xdg-open
// on Linux). Returns whether the desktop accepted the request.
bool OpenWithDefaultApplication(const std::string& path);

// Opens the first documentation file beside the program (FindHelpDocument)
// with the desktop's default application. Returns whether one was found and
// the desktop accepted it. `owner` is the window the request comes from.
bool OpenHelpDocument(QWidget* owner, const std::string& programPath);

// Tests replace the desktop's opener; an empty function restores it.
void SetDocumentOpenerForTesting(std::function<bool(const std::string&)> opener);

}  // namespace velmora
