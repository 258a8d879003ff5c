// Composing the library's paths: fixed-size buffers, cut rather than
// overflowed, with the platform's separator.
#pragma once

#include <cstddef>

namespace mirva::config {

inline constexpr size_t kPathSize = 260;  // 259 characters and the terminator
inline constexpr const char* kIniFileName = "mirva.ini";

// dest = a + b, cut to fit kPathSize; true when nothing was cut.
// dest holds kPathSize bytes.
bool JoinPath(char* dest, const char* a, const char* b);
// Appends the platform separator unless text already ends with one.
void EnsureTrailingSeparator(char* text);

// The folder, beside the library itself, of the protocol libraries installed
// with it. A NomLib not found in the Windows directory is looked for there
// only when it is a bare file name: not empty, not "." or "..", without a
// folder or drive part ('/', '\\', ':'), so that it names nothing outside.
inline constexpr const char* kProtocolFolder = "mirva";
bool IsBareFileName(const char* name);

}  // namespace mirva::config
