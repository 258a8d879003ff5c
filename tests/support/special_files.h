// Things that tests put where the library expects a plain file: a
// directory, a FIFO (natively only) and links.
#pragma once

#include <filesystem>

namespace mirva::test {

enum class SpecialFile { kDirectory, kFifo, kSymbolicLink, kDanglingLink, kHardLink };

const char* Describe(SpecialFile kind);

// Replaces whatever is at path by kind; links lead to target (a dangling
// link to target's name with ".absent" added). False when this target cannot
// make it (no FIFOs on Windows; no symbolic links under Wine).
bool MakeSpecialFile(const std::filesystem::path& path, SpecialFile kind,
                     const std::filesystem::path& target = {});

}  // namespace mirva::test
