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

}  // namespace mirva::config
