// Composing the library's paths: fixed-size buffers, with the platform's
// separator. A path that does not fit is never cut to fit: it names nothing.
#pragma once

#include <cstddef>

namespace mirva::config {

inline constexpr size_t kPathSize = 260;  // 259 characters and the terminator
inline constexpr const char* kIniFileName = "mirva.ini";

// dest = a + b; true when it fits kPathSize. A path that would have to be
// cut names another file, so then dest is left empty (it names no file) and
// the result is false. dest holds kPathSize bytes.
bool JoinPath(char* dest, const char* a, const char* b);
// As JoinPath, for a directory that must be known: an empty directory (none
// could be had, or it was cut) gives an empty dest and false, never a name
// relative to the current directory.
bool JoinToDirectory(char* dest, const char* directory, const char* name);
// Appends the platform separator unless text already ends with one; false,
// with text left as it is, when there is no room for it.
bool EnsureTrailingSeparator(char* text);

// The folder, beside the library itself, of the protocol libraries installed
// with it. A NomLib not found in the Windows directory is looked for there
// only when it is a bare file name: not empty, not "." or "..", without a
// folder or drive part ('/', '\\', ':'), so that it names nothing outside.
inline constexpr const char* kProtocolFolder = "mirva";
bool IsBareFileName(const char* name);

}  // namespace mirva::config
