#pragma once

#include <functional>
#include <string>

// Moving a file to a new name without ever replacing what is there.
namespace velmora {

// Moves `source` to `target`. An existing `target` is never replaced, even
// when it appears while the move runs. Across file systems the file is
// copied (content, permissions, times) to a newly created `target`, flushed
// to disk, and only then is `source` removed. On failure `source` is left
// where it was and no part of the file is left at `target`.
// Returns 0, or the errno of the failure (EEXIST when `target` is taken).
// `onCopyPart`, when given, is called after each part of such a copy.
int MoveFileNoReplace(const std::string& source, const std::string& target,
                      const std::function<void()>* onCopyPart = nullptr);

// Renames `source` to `target` within one file system, never replacing an
// existing `target`. Returns 0 or the errno (EXDEV across file systems).
int RenameNoReplace(const std::string& source, const std::string& target);

}  // namespace velmora
