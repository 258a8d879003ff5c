// Reading a whole input file, with the system's reason when it fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirvactl {

// The bytes of the file at path (target form); false with the reason
// ("No such file or directory", "Is a directory") in reason.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason);

}  // namespace mirvactl
