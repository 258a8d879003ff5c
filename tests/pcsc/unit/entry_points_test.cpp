// The built bridge library, loaded for real: its nine entry points and the
// calls that need no PC/SC service (so this runs on both targets).
#include <gtest/gtest.h>

#include <string>

#include "bridge_codes.h"
#include "harness.h"
#include "ini_builder.h"
#include "mirva_protocol.h"
#include "platform/platform.h"

namespace mirva::pcsc {
namespace {

// Loads the built bridge library through the platform layer and calls its exported functions by
// name, as a host process would. A LoadedBridge owns the library handle for the length of a test
// and frees it at the end. Tests must check loaded() before they use Get, and function pointers
// taken from Get must not be used after the object is gone.
class LoadedBridge {
 public:
  LoadedBridge()
      : handle_(platform::LoadLibraryFile(
            mirva::test::BuildFile(std::string("protocols/pcsc/mirvapcsc") +
                                   mirva::test::LibrarySuffix())
                .c_str())) {}
  ~LoadedBridge() {
    if (handle_ != nullptr) platform::FreeLibraryHandle(handle_);
  }
  // A copy would free the same handle a second time.
  LoadedBridge(const LoadedBridge&) = delete;
  LoadedBridge& operator=(const LoadedBridge&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The caller chooses the function type and nothing checks it against the export, so it must
  // match the real signature before the pointer is called.
  template <typename Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(platform::LibrarySymbol(handle_, name));
  }

 private:
  platform::LibraryHandle handle_;
};

TEST(PcscEntryPointsTest, TheLibraryExportsTheNineEntryPointsAndIdentifiesItself) {
  LoadedBridge lib;
  ASSERT_TRUE(lib.loaded());
  for (const char* name :
       {"ProIdentify", "ProInit", "ProTermin", "ProGetStatus", "ProConnect", "ProDisconnect",
        "ProSetExclusivity", "ProReleaseExclusivity", "ProExchange"}) {
    // These pointers are only compared with null, so a placeholder signature is enough.
    EXPECT_NE(lib.Get<void (*)()>(name), nullptr) << name;
  }
  uint8_t buffer[MIRVA_IDENTIFY_BUFFER_SIZE] = {};
  ASSERT_EQ(lib.Get<ProIdentifyFn>("ProIdentify")(buffer), kOk);
  // The version is read as exactly 4 characters, without relying on a terminator after them.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + MIRVA_IDENTIFY_VERSION_OFFSET, 4),
            "0100");
}

TEST(PcscEntryPointsTest, BeforeASuccessfulInitEveryCallIsRefusedWithACode) {
  LoadedBridge lib;
  ASSERT_TRUE(lib.loaded());
  mirva::test::ScratchDir dir;
  // "sometimes" is not a value that Partage accepts, so Init must refuse the file, and the library
  // stays uninitialised for the calls below.
  dir.Write("mirva.ini", mirva::test::Ini().Set("PCSC", "Partage", "sometimes").Text());
  EXPECT_EQ(lib.Get<ProInitFn>("ProInit")(7, dir.file("mirva.ini").c_str(), 0), kBadSettings);
  EXPECT_EQ(lib.Get<ProInitFn>("ProInit")(7, nullptr, 0), kBadSettings);
  EXPECT_EQ(lib.Get<ProGetStatusFn>("ProGetStatus")(), kNotConnected);
  uint8_t characteristics[MIRVA_CHARACTERISTICS_SIZE] = {};
  EXPECT_EQ(lib.Get<ProConnectFn>("ProConnect")(2, 1, characteristics), kNotConnected);
  EXPECT_EQ(lib.Get<ProSetExclusivityFn>("ProSetExclusivity")(2, 1, 2), kNotConnected);
  EXPECT_EQ(lib.Get<ProDisconnectFn>("ProDisconnect")(2, 1), kNotConnected);
  const uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00};
  uint8_t reply[8];
  uint32_t length = sizeof reply;
  auto exchange = lib.Get<ProExchangeFn>("ProExchange");
  // A missing length pointer is reported ahead of the missing connection, so arguments are checked
  // first. With valid arguments, the next call gets kNotConnected.
  EXPECT_EQ(exchange(2, 1, 0, 0, apdu, sizeof apdu, reply, nullptr), kBadRequest);
  EXPECT_EQ(exchange(2, 1, 0, 0, apdu, sizeof apdu, reply, &length), kNotConnected);
  EXPECT_EQ(length, 0u);
  // ProTermin succeeds even though no ProInit did.
  EXPECT_EQ(lib.Get<ProTerminFn>("ProTermin")(), kOk);
}

}  // namespace
}  // namespace mirva::pcsc
