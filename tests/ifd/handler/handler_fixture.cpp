// Loading the handler and speaking to it as pcscd does.
#include "handler_fixture.h"

#include <dlfcn.h>

#include <algorithm>

namespace mirva::ifd::test {
namespace {

// Looks one entry point up by name and casts it to the type of the member it fills. EXPECT rather
// than ASSERT lets the remaining names be bound too, so one run reports every missing symbol; a
// missing one leaves its member null.
template <typename Fn>
void Bind(void* handle, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  EXPECT_NE(fn, nullptr) << name;
}

}  // namespace

Handler::Handler() {
  // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later call;
  // RTLD_LOCAL keeps the handler's symbols out of the global scope.
  handle_ = dlopen(MIRVA_IFD_HANDLER, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle_, nullptr) << dlerror();
  // A null handle must not reach dlsym, which may take it for the default search scope. The entry
  // points stay null, so tests assert loaded() before any call.
  if (handle_ == nullptr) return;
  Bind(handle_, "IFDHCreateChannelByName", createByName);
  Bind(handle_, "IFDHCreateChannel", create);
  Bind(handle_, "IFDHCloseChannel", close);
  Bind(handle_, "IFDHGetCapabilities", getCapabilities);
  Bind(handle_, "IFDHSetCapabilities", setCapabilities);
  Bind(handle_, "IFDHSetProtocolParameters", setProtocol);
  Bind(handle_, "IFDHPowerICC", power);
  Bind(handle_, "IFDHTransmitToICC", transmit);
  Bind(handle_, "IFDHControl", control);
  Bind(handle_, "IFDHICCPresence", presence);
}

Handler::~Handler() {
  if (handle_ != nullptr) dlclose(handle_);
}

RESPONSECODE Handler::Open(DWORD lun, const std::string& deviceName) {
  // The entry point takes a writable LPSTR, hence the copy.
  std::string name = deviceName;
  return createByName(lun, name.data());
}

RESPONSECODE Handler::PowerUp(DWORD lun, Bytes& atr) {
  atr.assign(MAX_ATR_SIZE, 0);
  DWORD length = MAX_ATR_SIZE;
  const RESPONSECODE result = power(lun, IFD_POWER_UP, atr.data(), &length);
  // length goes in as the capacity and comes back as the size written; a length of 0 leaves atr
  // empty. The cap keeps the vector from growing past the buffer really offered.
  atr.resize(std::min<DWORD>(length, MAX_ATR_SIZE));
  return result;
}

RESPONSECODE Handler::PowerDown(DWORD lun) {
  DWORD length = 0;
  return power(lun, IFD_POWER_DOWN, nullptr, &length);
}

RESPONSECODE Handler::Transmit(DWORD lun, const Bytes& command, Bytes& reply) {
  Bytes sent = command;
  // Room for the longest short reply: 256 data bytes and 2 status bytes.
  reply.assign(258, 0);
  DWORD length = static_cast<DWORD>(reply.size());
  SCARD_IO_HEADER send{SCARD_PROTOCOL_T1, 0};
  // The protocol starts at 0 so that the check below proves the handler filled it in. It is
  // checked on success only.
  SCARD_IO_HEADER received{0, 0};
  const RESPONSECODE result = transmit(lun, send, sent.data(), static_cast<DWORD>(sent.size()),
                                       reply.data(), &length, &received);
  reply.resize(std::min<size_t>(length, reply.size()));
  if (result == IFD_SUCCESS) {
    EXPECT_EQ(received.Protocol, SCARD_PROTOCOL_T1);
  }
  return result;
}

RESPONSECODE Handler::Atr(DWORD lun, Bytes& atr) {
  atr.assign(MAX_ATR_SIZE, 0);
  DWORD length = MAX_ATR_SIZE;
  const RESPONSECODE result = getCapabilities(lun, TAG_IFD_ATR, &length, atr.data());
  atr.resize(std::min<DWORD>(length, MAX_ATR_SIZE));
  return result;
}

void InstallSimulator(const mirva::test::ScratchDir& dir) {
  dir.CopyFrom(std::string(MIRVA_BUILD_DIR) + "/examples/mirva.ini", "mirva.ini");
  dir.CopyBuilt("protocols/simulator/mirvasim.so", "mirvasim.so");
  mirva::test::PointLibraryAt(dir);
}

void InstallTestLibrary(const mirva::test::ScratchDir& dir, const mirva::test::Ini& ini) {
  dir.CopyBuilt("protocols/testproto/testproto.so", "proto5.so");
  // Works on a copy, so the caller's ini stays as it was.
  mirva::test::Ini full = ini;
  full.Set("Protocole5", "NomLib", "proto5.so").Set("proto5", "Log", dir.unixPath() + "/calls.log");
  dir.Write("mirva.ini", full.Text());
  mirva::test::PointLibraryAt(dir);
}

::testing::AssertionResult OneLineWith(const std::string& log, const std::string& fragment) {
  // Exactly one newline: silence fails as surely as two lines do.
  if (std::count(log.begin(), log.end(), '\n') != 1) {
    return ::testing::AssertionFailure() << "not one line: \"" << log << "\"";
  }
  // rfind at position 0 is a starts-with test.
  if (log.rfind("ifdmirva: ", 0) != 0 || log.find(fragment) == std::string::npos) {
    return ::testing::AssertionFailure() << "\"" << log << "\" lacks \"" << fragment << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace mirva::ifd::test
