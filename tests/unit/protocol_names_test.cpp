// Which NomLib values the installed protocol folder may supply: only plain
// file names, so that a configuration cannot name a file outside it. The
// same rule on both targets, whichever separators the system itself knows.
#include <gtest/gtest.h>

#include "shared/paths.h"

namespace mirva::test {
namespace {

TEST(ProtocolFolderNames, OnlyBareFileNames) {
  struct Case {
    const char* name;
    bool bare;
  };
  const Case cases[] = {
      {"mirvasim.so", true},
      {"MIRVASIM.DLL", true},
      {"proto.v2.dll", true},
      {"..proto.so", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../proto.so", false},
      {"..\\proto.dll", false},
      {"sub/proto.so", false},
      {"sub\\proto.dll", false},
      {"/usr/lib/proto.so", false},
      {"C:proto.dll", false},
      {"proto.dll:stream", false},
      {"proto/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config::IsBareFileName(c.name), c.bare) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace mirva::test
