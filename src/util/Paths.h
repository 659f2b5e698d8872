#pragma once

#include <string>
#include <string_view>

// Path pieces on byte strings. The only path separator on this platform is "/".
namespace velmora {

inline constexpr char kPathSeparator = '/';

// The text after the last separator (all of `path` when there is none).
std::string_view FileNamePart(std::string_view path);

// The text from the last "." of the file-name part to its end, the dot
// included; empty when the file-name part holds no dot.
std::string_view ExtensionPart(std::string_view path);

// Everything up to and including the last separator (empty when there is none).
std::string_view FolderPart(std::string_view path);

// `path` with its extension replaced by `extension` (which holds its dot).
std::string ChangeExtension(std::string_view path, std::string_view extension);

// `folder` without a trailing separator, except the root "/" itself.
std::string WithoutTrailingSeparator(std::string_view folder);

// `folder` with exactly one trailing separator added when it has none.
std::string WithTrailingSeparator(std::string_view folder);

// `name` inside `folder`: one separator between them, none doubled.
std::string JoinPath(std::string_view folder, std::string_view name);

// `folder` made absolute (relative to the working folder) with repeated "/",
// "." and ".." parts and any trailing "/" taken out. ".." is taken by the
// text, as a shell's cd does: "a/link/.." is "a" wherever link points.
// Works on the path of a file just as well.
std::string NormalFolderPath(std::string_view folder);

}  // namespace velmora
