// The handler called as pcscd calls it: a reader per LAD, power as
// exclusivity, transmit as Echange, and every failure an IFD code with one
// log line. Each TEST runs in a process of its own (one library instance,
// one admission verdict per process).
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "atr.h"
#include "handler_fixture.h"

namespace mirva::ifd::test {
namespace {

using mirva::test::Ini;
using mirva::test::OneChannelIni;
using mirva::test::ScratchDir;

// pcscd puts the reader number in the upper 16 bits of a LUN and the slot in the lower 16, so
// these are slot 0 of readers 0 to 3.
constexpr DWORD kLun0 = 0x00000;
constexpr DWORD kLun1 = 0x10000;
constexpr DWORD kLun2 = 0x20000;
constexpr DWORD kLun3 = 0x30000;

// The ATR expected for a LAD name, from the same builder that atr_test.cpp checks byte by byte.
// Only the first length bytes of its fixed array count.
Bytes Built(const char* lad) {
  const Atr atr = BuiltAtr(lad);
  return {atr.bytes.begin(), atr.bytes.begin() + static_cast<std::ptrdiff_t>(atr.length)};
}

// The last two bytes of a reply. A shorter reply gives an empty result, which compares unequal to
// kOk instead of reading before the start.
Bytes StatusWord(const Bytes& reply) {
  return reply.size() < 2 ? Bytes{} : Bytes(reply.end() - 2, reply.end());
}

const Bytes kOk = {0x90, 0x00};

// Follows one reader through its states in order: open, powered, reset, down, powered again,
// closed. Each step relies on the state the one before it left, so steps can't be moved freely.
TEST(IfdHandler, AReaderOnALadFromCreateToClose) {
  ScratchDir dir;
  InstallSimulator(dir);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  ASSERT_EQ(handler.Open(kLun0, "mirva:LECT1"), IFD_SUCCESS);
  EXPECT_EQ(handler.presence(kLun0), IFD_ICC_PRESENT);
  Bytes atr;
  Bytes reply;
  // Asking for the ATR of an open but unpowered reader is a success of length 0, not an error.
  EXPECT_EQ(handler.Atr(kLun0, atr), IFD_SUCCESS);
  EXPECT_TRUE(atr.empty());  // not powered yet
  const Logged unpowered =
      WithLog([&] { return handler.Transmit(kLun0, kSelectSimulator, reply); });
  EXPECT_EQ(unpowered.result, IFD_COMMUNICATION_ERROR);
  EXPECT_TRUE(OneLineWith(unpowered.log, "LECT1: transmit to an unpowered card"));
  EXPECT_TRUE(reply.empty());

  ASSERT_EQ(handler.PowerUp(kLun0, atr), IFD_SUCCESS);
  EXPECT_EQ(atr, Built("LECT1"));  // the simulator gives no ATR of its own
  Bytes cached;
  EXPECT_EQ(handler.Atr(kLun0, cached), IFD_SUCCESS);
  EXPECT_EQ(cached, atr);
  ASSERT_EQ(handler.Transmit(kLun0, kSelectSimulator, reply), IFD_SUCCESS);
  // 0x6F is the ISO 7816-4 tag of the file control information that answers a SELECT.
  EXPECT_EQ(reply.front(), 0x6F);
  EXPECT_EQ(StatusWord(reply), kOk);
  ASSERT_EQ(handler.Transmit(kLun0, kGetChallenge, reply), IFD_SUCCESS);
  // The last byte of kGetChallenge asks for 8 bytes; with the 2 status bytes the reply is 10.
  EXPECT_EQ(reply.size(), 10u);
  EXPECT_EQ(StatusWord(reply), kOk);

  // A warm reset keeps the card powered and answers the same ATR.
  Bytes again(MAX_ATR_SIZE);
  DWORD length = MAX_ATR_SIZE;
  // Calls the entry point directly because the Handler wrappers offer only power up and power
  // down.
  EXPECT_EQ(handler.power(kLun0, IFD_RESET, again.data(), &length), IFD_SUCCESS);
  again.resize(length);
  EXPECT_EQ(again, atr);

  EXPECT_EQ(handler.PowerDown(kLun0), IFD_SUCCESS);
  EXPECT_EQ(handler.PowerDown(kLun0), IFD_SUCCESS);  // already down
  // Power down must also drop the cached ATR, or pcscd would go on seeing the answer of a card
  // that is off.
  EXPECT_EQ(handler.Atr(kLun0, cached), IFD_SUCCESS);
  EXPECT_TRUE(cached.empty());
  EXPECT_EQ(WithLog([&] { return handler.Transmit(kLun0, kGetChallenge, reply); }).result,
            IFD_COMMUNICATION_ERROR);

  // Power up again after power down: the exclusivity was given back.
  ASSERT_EQ(handler.PowerUp(kLun0, atr), IFD_SUCCESS);
  // Closed while still powered on purpose: close alone has to release both the exclusivity and the
  // session, which the reopening under kLun1 then proves.
  EXPECT_EQ(handler.close(kLun0), IFD_SUCCESS);  // powers down, closes the session
  const Logged twice = WithLog([&] { return handler.close(kLun0); });
  EXPECT_EQ(twice.result, IFD_COMMUNICATION_ERROR);
  EXPECT_TRUE(OneLineWith(twice.log, "close of a reader that is not open"));
  EXPECT_EQ(WithLog([&] { return handler.presence(kLun0); }).result, IFD_COMMUNICATION_ERROR);
  // The LAD is free again: a new reader on it powers up.
  ASSERT_EQ(handler.Open(kLun1, "mirva:LECT1"), IFD_SUCCESS);
  EXPECT_EQ(handler.PowerUp(kLun1, atr), IFD_SUCCESS);
  EXPECT_EQ(handler.close(kLun1), IFD_SUCCESS);
}

// No reader is opened in this test, so every answer here has to come without one, on a LUN the
// handler doesn't know.
TEST(IfdHandler, WhatItTellsPcscdAboutItself) {
  ScratchDir dir;
  InstallSimulator(dir);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  struct Tag {
    DWORD tag;
    UCHAR value;
  };
  // The 16 simultaneous readers announced here are the limit that NoMoreReadersThanPcscdServes
  // runs into.
  for (const Tag& t : {Tag{TAG_IFD_THREAD_SAFE, 1}, Tag{TAG_IFD_SIMULTANEOUS_ACCESS, 16},
                       Tag{TAG_IFD_SLOTS_NUMBER, 1}, Tag{TAG_IFD_SLOT_THREAD_SAFE, 0}}) {
    // 0xEE is none of the expected values, so a handler that reports success without writing the
    // byte is caught, even for the tag whose value is 0.
    UCHAR value[8] = {0xEE};
    DWORD length = sizeof value;
    EXPECT_EQ(handler.getCapabilities(kLun0, t.tag, &length, value), IFD_SUCCESS) << t.tag;
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(value[0], t.value) << t.tag;
    // length is the capacity on the way in; with no room for the single byte the call must fail
    // rather than write.
    length = 0;
    EXPECT_EQ(handler.getCapabilities(kLun0, t.tag, &length, value), IFD_ERROR_INSUFFICIENT_BUFFER);
  }
  UCHAR value[8];
  DWORD length = sizeof value;
  EXPECT_EQ(handler.getCapabilities(kLun0, TAG_IFD_POLLING_THREAD_WITH_TIMEOUT, &length, value),
            IFD_ERROR_TAG);
  EXPECT_EQ(handler.setCapabilities(kLun0, TAG_IFD_ATR, 1, value), IFD_ERROR_TAG);
  // T=0 is accepted as well as T=1, although Handler::Transmit sends with T=1 and expects T=1
  // back; only raw is turned down.
  EXPECT_EQ(handler.setProtocol(kLun0, SCARD_PROTOCOL_T0, 0, 0, 0, 0), IFD_SUCCESS);
  EXPECT_EQ(handler.setProtocol(kLun0, SCARD_PROTOCOL_T1, 0, 0, 0, 0), IFD_SUCCESS);
  EXPECT_EQ(
      WithLog([&] { return handler.setProtocol(kLun0, SCARD_PROTOCOL_RAW, 0, 0, 0, 0); }).result,
      IFD_PROTOCOL_NOT_SUPPORTED);
  // Starts at 99 so that the 0 expected below must have been written by the call.
  DWORD returned = 99;
  EXPECT_EQ(handler.control(kLun0, CM_IOCTL_GET_FEATURE_REQUEST, nullptr, 0, value, sizeof value,
                            &returned),
            IFD_SUCCESS);
  EXPECT_EQ(returned, 0u);  // no features
  const Logged other = WithLog([&] {
    return handler.control(kLun0, SCARD_CTL_CODE(1), nullptr, 0, value, sizeof value, &returned);
  });
  EXPECT_EQ(other.result, IFD_ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(OneLineWith(other.log, "is not supported"));
  // A reader is opened by device name only; creating one by channel number is refused because no
  // LAD is named.
  EXPECT_EQ(WithLog([&] { return handler.create(kLun0, 1); }).result, IFD_COMMUNICATION_ERROR);
}

// Sets apart three kinds of conflict: the same LAD name opened twice, the same LUN opened twice,
// and two names for one LAD, which conflict only at power up.
TEST(IfdHandler, ReadersOfOnePadPowerUpTogetherOneLadServesOneReader) {
  ScratchDir dir;
  InstallSimulator(dir);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  ASSERT_EQ(handler.Open(kLun0, "mirva:LECT1"), IFD_SUCCESS);
  ASSERT_EQ(handler.Open(kLun1, "mirva:LECT2"), IFD_SUCCESS);  // same PAD, other LAD
  Bytes atr;
  EXPECT_EQ(handler.PowerUp(kLun0, atr), IFD_SUCCESS);
  // Exclusivity is held per LAD, so the second reader of the PAD powers up while the first still
  // holds its own.
  EXPECT_EQ(handler.PowerUp(kLun1, atr), IFD_SUCCESS);
  EXPECT_EQ(atr, Built("LECT2"));

  // The LUN is free here, so the refusal comes from the session: the log carries the library's
  // code 0x0800.
  const Logged sameLad = WithLog([&] { return handler.Open(kLun2, "mirva:LECT1"); });
  EXPECT_EQ(sameLad.result, IFD_COMMUNICATION_ERROR);
  EXPECT_TRUE(OneLineWith(sameLad.log, "LECT1: no session: 0x0800"));
  // The reverse case: LECT3 is not in use, but the LUN is.
  const Logged sameLun = WithLog([&] { return handler.Open(kLun0, "mirva:LECT3"); });
  EXPECT_EQ(sameLun.result, IFD_COMMUNICATION_ERROR);
  EXPECT_TRUE(OneLineWith(sameLun.log, "already open"));

  // Under an alias the LAD gets a second client, whose power up waits for no
  // one: the first reader holds the LAD.
  ASSERT_EQ(handler.Open(kLun2, "mirva:CARTE"), IFD_SUCCESS);
  const Logged held = WithLog([&] { return handler.PowerUp(kLun2, atr); });
  EXPECT_EQ(held.result, IFD_ERROR_POWER_ACTION);
  EXPECT_TRUE(OneLineWith(held.log, "CARTE: power up refused: exclusivity 0x0004"));
  // The line must also name the holder, by its client name, pcscd:LECT1, and by its LAD.
  EXPECT_NE(held.log.find("held by pcscd:LECT1 on LECT1"), std::string::npos) << held.log;
  EXPECT_TRUE(atr.empty());
  // Powering the first reader down hands the LAD over: the same power up that was just refused now
  // succeeds, with neither reader reopened.
  EXPECT_EQ(handler.PowerDown(kLun0), IFD_SUCCESS);
  EXPECT_EQ(handler.PowerUp(kLun2, atr), IFD_SUCCESS);
  // The ATR carries the name the reader was opened with, here the alias, not the name of the LAD
  // behind it.
  EXPECT_EQ(atr, Built("CARTE"));
  for (DWORD lun : {kLun0, kLun1, kLun2}) EXPECT_EQ(handler.close(lun), IFD_SUCCESS);
}

TEST(IfdHandler, DeviceNamesThatNameNoLad) {
  ScratchDir dir;
  InstallSimulator(dir);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  // In turn: no prefix, an empty name, a name of nine characters, a path, and a prefix in the
  // wrong case. All are refused with the same line, before any session is tried.
  for (const char* device : {"LECT1", "mirva:", "mirva:LECTEUR01", "/dev/null", "Mirva:LECT1"}) {
    const Logged opened = WithLog([&] { return handler.Open(kLun0, device); });
    EXPECT_EQ(opened.result, IFD_COMMUNICATION_ERROR) << device;
    EXPECT_TRUE(OneLineWith(opened.log, "DEVICENAME must be mirva:")) << device;
  }
  EXPECT_EQ(handler.createByName(kLun0, nullptr), IFD_COMMUNICATION_ERROR);
  // Well formed, so it gets past the name check; the refusal is now the library's own code.
  const Logged unknown = WithLog([&] { return handler.Open(kLun0, "mirva:NOPE"); });
  EXPECT_EQ(unknown.result, IFD_COMMUNICATION_ERROR);
  EXPECT_TRUE(OneLineWith(unknown.log, "NOPE: no session: 0x2000 (MIRVA_E_UNKNOWN_LAD)"));
  // The failures left nothing open: the LUN serves a good reader after them.
  EXPECT_EQ(handler.Open(kLun0, "mirva:LECT1"), IFD_SUCCESS);
}

// A protocol library that can't be loaded doesn't fail the opening: the reader exists and shows an
// empty slot. Compare AProtocolLibraryRefusingToConnectFailsTheReader, where the library loads but
// the opening fails.
TEST(IfdHandler, AChannelOutOfServiceShowsNoCard) {
  ScratchDir dir;
  Ini ini = OneChannelIni();
  // Names a file that is never put in the scratch directory.
  ini.Set("Protocole5", "NomLib", "absent.so");
  dir.Write("mirva.ini", ini.Text());
  mirva::test::PointLibraryAt(dir);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  const Logged opened = WithLog([&] { return handler.Open(kLun0, "mirva:LECT1"); });
  EXPECT_EQ(opened.result, IFD_SUCCESS);
  EXPECT_TRUE(OneLineWith(opened.log, "LECT1: its channel is out of service"));
  EXPECT_EQ(handler.presence(kLun0), IFD_ICC_NOT_PRESENT);
  Bytes atr;
  const Logged powered = WithLog([&] { return handler.PowerUp(kLun0, atr); });
  EXPECT_EQ(powered.result, IFD_ERROR_POWER_ACTION);
  EXPECT_TRUE(OneLineWith(powered.log, "channel is out of service"));
  Bytes reply;
  // The answer is "no card" here, not the communication error that an unpowered card gives in the
  // first test.
  EXPECT_EQ(WithLog([&] { return handler.Transmit(kLun0, kGetChallenge, reply); }).result,
            IFD_ICC_NOT_PRESENT);
  EXPECT_EQ(handler.close(kLun0), IFD_SUCCESS);
}

TEST(IfdHandler, TheProtocolLibrarysOwnAtrWhenItGivesAWellFormedOne) {
  ScratchDir dir;
  Ini ini = OneChannelIni();
  // A complete ATR: 3B, T0 80 (TD1 follows, no historical bytes), TD1 80, TD2 01, and the check
  // byte 80 ^ 80 ^ 01 = 01.
  ini.Set("proto5", "Reply", "3B 80 80 01 01");
  InstallTestLibrary(dir, ini);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  ASSERT_EQ(handler.Open(kLun0, "mirva:LECT1"), IFD_SUCCESS);
  Bytes atr;
  ASSERT_EQ(handler.PowerUp(kLun0, atr), IFD_SUCCESS);
  EXPECT_EQ(atr, (Bytes{0x3B, 0x80, 0x80, 0x01, 0x01}));
  const std::string calls = dir.Read("calls.log");
  // The log of the test library shows how the ATR was obtained: an exchange with parameter 1 and
  // no data to send.
  EXPECT_NE(calls.find("param=1 send= sendLength=0"), std::string::npos) << calls;
  EXPECT_EQ(handler.close(kLun0), IFD_SUCCESS);
}

struct Refusal {
  const char* key;    // of [proto5]
  const char* value;  // the entry point's result
  const char* logged;
};

TEST(IfdHandler, AProtocolLibraryRefusingToConnectFailsTheReader) {
  ScratchDir dir;
  Ini ini = OneChannelIni();
  // The connection is made while the reader is opened, so this refusal shows at Open. It is logged
  // as 0x800C, not as the 0xA0 the protocol library returned; the exclusivity and exchange results
  // below are logged unchanged.
  ini.Set("proto5", "Connect", "0xA0");
  InstallTestLibrary(dir, ini);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  const Logged opened = WithLog([&] { return handler.Open(kLun0, "mirva:LECT1"); });
  EXPECT_EQ(opened.result, IFD_COMMUNICATION_ERROR);
  EXPECT_TRUE(OneLineWith(opened.log, "LECT1: no session: 0x800C"));
}

TEST(IfdHandler, AProtocolLibraryRefusingExclusivityFailsThePowerUp) {
  ScratchDir dir;
  Ini ini = OneChannelIni();
  // The results are used up call by call: the first request for exclusivity gets 0xA1, the next
  // one 0.
  ini.Set("proto5", "SetExclusivity", "0xA1,0");
  InstallTestLibrary(dir, ini);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  ASSERT_EQ(handler.Open(kLun0, "mirva:LECT1"), IFD_SUCCESS);
  Bytes atr;
  const Logged refused = WithLog([&] { return handler.PowerUp(kLun0, atr); });
  EXPECT_EQ(refused.result, IFD_ERROR_POWER_ACTION);
  EXPECT_TRUE(OneLineWith(refused.log, "LECT1: power up refused: exclusivity 0x00A1"));
  // pcscd is shown the card gone once, so that it powers it up afresh.
  EXPECT_EQ(handler.presence(kLun0), IFD_ICC_NOT_PRESENT);
  // Reading the presence above used up the one "not present" answer. A second presence call before
  // it would make these two checks fail.
  EXPECT_EQ(handler.presence(kLun0), IFD_ICC_PRESENT);
  EXPECT_EQ(handler.PowerUp(kLun0, atr), IFD_SUCCESS);  // the next one is accepted
  EXPECT_EQ(handler.presence(kLun0), IFD_ICC_PRESENT);
  EXPECT_EQ(handler.close(kLun0), IFD_SUCCESS);
}

TEST(IfdHandler, AFailingExchangeIsACommunicationError) {
  ScratchDir dir;
  Ini ini = OneChannelIni();
  // One result per exchange: 0 for the ATR request at power up, 0xA2 for the first transmit, 0 for
  // the second. The reply is 90 00 whenever the exchange succeeds.
  ini.Set("proto5", "Exchange", "0,0xA2,0").Set("proto5", "Reply", "90 00");
  InstallTestLibrary(dir, ini);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  ASSERT_EQ(handler.Open(kLun0, "mirva:LECT1"), IFD_SUCCESS);
  Bytes atr;
  ASSERT_EQ(handler.PowerUp(kLun0, atr), IFD_SUCCESS);  // exchange 1: the ATR asked
  EXPECT_EQ(atr, Built("LECT1"));                       // 90 00 is no ATR
  Bytes reply;
  const Logged failed = WithLog([&] { return handler.Transmit(kLun0, kGetChallenge, reply); });
  EXPECT_EQ(failed.result, IFD_COMMUNICATION_ERROR);
  EXPECT_TRUE(OneLineWith(failed.log, "LECT1: exchange failed: 0x00A2"));
  EXPECT_TRUE(reply.empty());
  // A failed exchange doesn't power the card down: the next transmit works without another power
  // up.
  EXPECT_EQ(handler.Transmit(kLun0, kGetChallenge, reply), IFD_SUCCESS);
  EXPECT_EQ(reply, kOk);
  EXPECT_EQ(handler.close(kLun0), IFD_SUCCESS);
}

TEST(IfdHandler, ABadConfigurationFailsEveryReaderWithItsCode) {
  ScratchDir dir;
  Ini ini = OneChannelIni();
  // The file itself is acceptable and gets past the handler's admission check; it is the library
  // that finds the key missing and returns 0x800D.
  ini.Erase("CONFIG", "NbCanaux");
  InstallTestLibrary(dir, ini);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  // The second LUN shows that a later reader gets the same code, not a different error because
  // loading was already tried.
  for (DWORD lun : {kLun0, kLun1}) {
    const Logged opened = WithLog([&] { return handler.Open(lun, "mirva:LECT1"); });
    EXPECT_EQ(opened.result, IFD_COMMUNICATION_ERROR);
    EXPECT_TRUE(OneLineWith(opened.log, "LECT1: no session: 0x800D"));
  }
}

TEST(IfdHandler, NoConfigurationIsRefusedBeforeTheLibraryLooks) {
  ScratchDir dir;
  // The directory is left empty. The line expected below is the handler's own: it shows the whole
  // device name and a path, where a refusal by the library shows the LAD and a code.
  mirva::test::PointLibraryAt(dir);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  const Logged opened = WithLog([&] { return handler.Open(kLun0, "mirva:LECT1"); });
  EXPECT_EQ(opened.result, IFD_COMMUNICATION_ERROR);
  EXPECT_TRUE(OneLineWith(opened.log, "mirva:LECT1: no configuration at " + dir.unixPath()));
}

// The admission refusals: a file that group or others could change, and a
// channel that leads back into PC/SC.
void ExpectRefused(const ScratchDir& dir, const std::string& logged) {
  // The handler is loaded here, so a caller must have its files, modes and library directory in
  // place first; the verdict is formed once and kept for the process.
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  // Both LUNs must get the same line: the refusal is repeated for each reader, not just reported
  // once.
  for (DWORD lun : {kLun0, kLun1}) {
    const Logged opened = WithLog([&] { return handler.Open(lun, "mirva:LECT1"); });
    EXPECT_EQ(opened.result, IFD_COMMUNICATION_ERROR);
    EXPECT_TRUE(OneLineWith(opened.log, logged));
  }
  // Nothing of the library ran: the test library was never called.
  EXPECT_FALSE(dir.Exists("calls.log"));
}

TEST(IfdHandler, AConfigurationOthersCanWriteIsRefused) {
  ScratchDir dir;
  InstallTestLibrary(dir, OneChannelIni());
  // 0664 adds write for the group only; others can still just read.
  ASSERT_EQ(chmod(dir.file("mirva.ini").c_str(), 0664), 0);
  ExpectRefused(dir, "configuration refused: " + dir.unixPath() +
                         "/mirva.ini is writable by group or others");
}

TEST(IfdHandler, AProtocolLibraryOthersCanWriteIsRefused) {
  ScratchDir dir;
  InstallTestLibrary(dir, OneChannelIni());
  // 0757 is the other half: others may write, the group may not. Between them the two tests cover
  // both permission bits.
  ASSERT_EQ(chmod(dir.file("proto5.so").c_str(), 0757), 0);
  ExpectRefused(dir, "protocol library of [Canal1] refused: " + dir.unixPath() +
                         "/proto5.so is writable by group or others");
}

TEST(IfdHandler, AConfigurationInAFolderOthersCanWriteIsRefused) {
  ScratchDir dir;
  InstallTestLibrary(dir, OneChannelIni());
  // The files inside keep their modes; a folder that others can write is enough for a refusal,
  // since they could replace the files in it.
  ASSERT_EQ(chmod(dir.unixPath().c_str(), 0777), 0);
  ExpectRefused(dir, "configuration refused: " + dir.unixPath() + " is writable");
  // Has to come after ExpectRefused, because the mode is looked at when a reader is opened. A
  // failed ASSERT in that helper returns from the helper only, so this line still runs.
  chmod(dir.unixPath().c_str(), 0700);
}

TEST(IfdHandler, AChannelOfThePcscBridgeIsRefused) {
  ScratchDir dir;
  Ini ini = OneChannelIni();
  ini.Set("Protocole5", "NomLib", "bridge.so");
  dir.Write("mirva.ini", ini.Text());
  // The bridge is copied under another file name, so the handler can't know it by the name
  // mirvapcsc.so.
  dir.CopyBuilt("protocols/pcsc/mirvapcsc.so", "bridge.so");
  mirva::test::PointLibraryAt(dir);
  ExpectRefused(dir, "[Canal1] is driven by the PC/SC bridge (" + dir.unixPath() + "/bridge.so)");
}

TEST(IfdHandler, NoMoreReadersThanPcscdServes) {
  ScratchDir dir;
  Ini ini = OneChannelIni();
  // Seventeen LADs, one more than the handler serves: LECT1 as the first, then L2 to L17 from the
  // loop. The configuration is valid, so the refusal can come only from the reader limit.
  ini.Set("Canal1.PAD1", "NbLAD", "17");
  for (int k = 2; k <= 17; ++k) {
    const std::string section = "Canal1.PAD1.LAD" + std::to_string(k);
    ini.Set(section, "LAD", std::to_string(k)).Set(section, "NomLAD", "L" + std::to_string(k));
  }
  InstallTestLibrary(dir, ini);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  ASSERT_EQ(handler.Open(0, "mirva:LECT1"), IFD_SUCCESS);
  // LECT1 and these 15 make 16 readers, each on its own LUN: k << 16 gives 0x20000 for k = 2.
  for (DWORD k = 2; k <= 16; ++k) {
    ASSERT_EQ(handler.Open(k << 16, "mirva:L" + std::to_string(k)), IFD_SUCCESS) << k;
  }
  const Logged extra = WithLog([&] { return handler.Open(17u << 16, "mirva:L17"); });
  EXPECT_EQ(extra.result, IFD_COMMUNICATION_ERROR);
  EXPECT_TRUE(OneLineWith(extra.log, "16 readers are"));
  EXPECT_EQ(handler.close(0), IFD_SUCCESS);
  // Same LUN and LAD as the refused attempt, so that attempt must have left neither of them taken.
  EXPECT_EQ(handler.Open(17u << 16, "mirva:L17"), IFD_SUCCESS);  // a place is free again
}

TEST(IfdHandler, ReadersAreServedFromManyThreadsAtOnce) {
  ScratchDir dir;
  InstallSimulator(dir);
  Handler handler;
  ASSERT_TRUE(handler.loaded());
  const std::pair<DWORD, const char*> readers[] = {{kLun0, "mirva:LECT1"},
                                                   {kLun1, "mirva:LECT2"},
                                                   {kLun2, "mirva:LECT3"},
                                                   {kLun3, "mirva:PINPAD"}};
  for (const auto& [lun, device] : readers) ASSERT_EQ(handler.Open(lun, device), IFD_SUCCESS);
  // The threads only count what goes wrong; the count is checked once, after all of them have been
  // joined.
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  // pcscd's status threads poll presence and read the ATR meanwhile.
  std::thread poller([&] {
    while (!done) {
      for (const auto& reader : readers) {
        Bytes atr;
        // Presence must stay "present" even while a worker has the reader powered down, and the
        // ATR call must succeed then too, if only with an empty ATR.
        if (handler.presence(reader.first) != IFD_ICC_PRESENT) ++failures;
        if (handler.Atr(reader.first, atr) != IFD_SUCCESS) ++failures;
      }
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&, t] {
      // Eight threads on four readers: threads 0 and 4 share LECT1, 1 and 5 LECT2, and so on.
      const DWORD lun = readers[t % 4].first;
      for (int i = 0; i < 100; ++i) {
        Bytes atr;
        Bytes reply;
        // Two threads per reader: power is shared, so up may find it up and
        // a transmit may find it down; neither may fail otherwise.
        if (handler.PowerUp(lun, atr) != IFD_SUCCESS) ++failures;
        // The result isn't counted when it is an error, since the other thread may have powered
        // the reader down in between. A success must still bring all 8 + 2 bytes.
        const RESPONSECODE sent = handler.Transmit(lun, kGetChallenge, reply);
        if (sent == IFD_SUCCESS && reply.size() != 10) ++failures;
        // Every tenth round, at i = 9, 19 and so on to 99, so each thread powers its reader down
        // ten times under the other's feet.
        if (i % 10 == 9 && handler.PowerDown(lun) != IFD_SUCCESS) ++failures;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  // Set only once the workers have finished, so that the poller runs alongside them to the end;
  // its loop ends on this flag alone, so joining it earlier would hang.
  done = true;
  poller.join();
  EXPECT_EQ(failures.load(), 0);
  for (const auto& reader : readers) EXPECT_EQ(handler.close(reader.first), IFD_SUCCESS);
}

}  // namespace
}  // namespace mirva::ifd::test
