// The settings' load state.
#include "config/settings.h"

#include <cstring>

namespace mirva::config {

Settings settings{};

void ResetSettings() {
  std::memset(&settings, 0, sizeof settings);
  // Must follow the memset, which clears it; 1 is also LoadConfiguration's default for a missing
  // key.
  settings.propagErr = 1;
}

bool BuildIniPath(char* dest) {
  return JoinToDirectory(dest, settings.systemDir, kIniFileName);
}

}  // namespace mirva::config
