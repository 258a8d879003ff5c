// What mirvactl shows of exclusivities across processes: whether the
// configuration asks for them, the lock file it uses, and what other
// processes hold through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/findings.h"

namespace mirvactl {

struct CrossProcessView {
  uint32_t value = 0;  // "ExclusiviteSysteme" as read
  bool valid = true;   // 0 or 1, and a group name that fits
  bool groupTooLong = false;
  std::string group;     // "GroupeVerrou"
  std::string lockFile;  // empty when its name cannot be had
};

CrossProcessView ReadCrossProcess(const std::string& iniPath);

// One exclusivity another process holds, as the lock file says.
struct OtherHold {
  uint32_t process;
  uint16_t number;
  std::string client;
  std::string lad;
  std::vector<std::string> readers;  // "channel 2/1", "PAD 0 of channel 2/1", ...
};

// What check says of the keys, given the library's verdict (and whether
// another finding already explains it): a value other than 0 or 1, or a
// lock file that cannot be named or used, fails the initialisation with
// 0x800D.
Findings CrossProcessFindings(const CrossProcessView& view, uint16_t status, bool explained);

// What other processes hold now; empty when the key is off or the lock file
// cannot be read.
std::vector<OtherHold> OtherProcessHolds(const CrossProcessView& view);

// The text lines and the JSON value of the two views.
std::vector<std::string> OtherHoldsText(const std::vector<OtherHold>& holds);
std::string OtherHoldsJson(const std::vector<OtherHold>& holds);
std::string CrossProcessText(const CrossProcessView& view);
std::string CrossProcessJson(const CrossProcessView& view);

}  // namespace mirvactl
