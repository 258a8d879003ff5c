// The exit codes of mirvactl, the same for every command (docs/mirvactl.md).
#pragma once

namespace mirvactl {

inline constexpr int kExitOk = 0;
// A library call returned a code the user did not expect, or the library's
// initialisation failed.
inline constexpr int kExitFailure = 1;
// Bad command line, or a script with a syntax error.
inline constexpr int kExitUsage = 2;
// The library cannot be loaded, or the configuration directory cannot be used.
inline constexpr int kExitLibrary = 3;
// A file (script, trace, example) cannot be read or is malformed.
inline constexpr int kExitInput = 4;

}  // namespace mirvactl
