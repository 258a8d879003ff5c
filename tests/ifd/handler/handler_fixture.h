// The built IFD handler loaded into the test process, its entry points bound
// by name as pcscd binds them, and the library pointed at a scratch
// configuration first (the handler brings the library in with it, and the
// library fixes its directories when it is loaded). One test per process:
// the handler decides once whether it may load a configuration.
#pragma once

extern "C" {
#include <ifdhandler.h>
#include <reader.h>
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "ini_builder.h"

namespace mirva::ifd::test {

using Bytes = std::vector<uint8_t>;

class Handler {
 public:
  Handler();
  ~Handler();
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  RESPONSECODE (*createByName)(DWORD, LPSTR) = nullptr;
  RESPONSECODE (*create)(DWORD, DWORD) = nullptr;
  RESPONSECODE (*close)(DWORD) = nullptr;
  RESPONSECODE (*getCapabilities)(DWORD, DWORD, PDWORD, PUCHAR) = nullptr;
  RESPONSECODE (*setCapabilities)(DWORD, DWORD, DWORD, PUCHAR) = nullptr;
  RESPONSECODE (*setProtocol)(DWORD, DWORD, UCHAR, UCHAR, UCHAR, UCHAR) = nullptr;
  RESPONSECODE (*power)(DWORD, DWORD, PUCHAR, PDWORD) = nullptr;
  RESPONSECODE(*transmit)
  (DWORD, SCARD_IO_HEADER, PUCHAR, DWORD, PUCHAR, PDWORD, PSCARD_IO_HEADER) = nullptr;
  RESPONSECODE (*control)(DWORD, DWORD, PUCHAR, DWORD, PUCHAR, DWORD, LPDWORD) = nullptr;
  RESPONSECODE (*presence)(DWORD) = nullptr;

  bool loaded() const { return handle_ != nullptr; }

  // The calls as pcscd makes them.
  RESPONSECODE Open(DWORD lun, const std::string& deviceName);
  RESPONSECODE PowerUp(DWORD lun, Bytes& atr);
  RESPONSECODE PowerDown(DWORD lun);
  RESPONSECODE Transmit(DWORD lun, const Bytes& command, Bytes& reply);
  RESPONSECODE Atr(DWORD lun, Bytes& atr);

 private:
  void* handle_ = nullptr;
};

// The simulator's example configuration in dir, and the library pointed at it.
void InstallSimulator(const mirva::test::ScratchDir& dir);
// ini with the test library as proto5 (its section [proto5] scripts it).
void InstallTestLibrary(const mirva::test::ScratchDir& dir, const mirva::test::Ini& ini);

// What the handler logged (on standard error, outside pcscd) during a call.
struct Logged {
  RESPONSECODE result;
  std::string log;
};
template <typename Call>
Logged WithLog(Call call) {
  ::testing::internal::CaptureStderr();
  const RESPONSECODE result = call();
  return {result, ::testing::internal::GetCapturedStderr()};
}
// True when log is one line holding fragment.
::testing::AssertionResult OneLineWith(const std::string& log, const std::string& fragment);

inline const Bytes kSelectSimulator = {0x00, 0xA4, 0x04, 0x00, 0x09, 0xF0, 0x4D,
                                       0x49, 0x52, 0x56, 0x41, 0x53, 0x49, 0x4D};
inline const Bytes kGetChallenge = {0x00, 0x84, 0x00, 0x00, 0x08};

}  // namespace mirva::ifd::test
