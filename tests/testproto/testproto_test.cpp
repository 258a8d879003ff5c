// The scriptable test library called directly, without the manager: its
// scripted results, replies, call log lines and call holding, which every
// black-box test relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "ini_builder.h"
#include "mirva_protocol.h"
#include "testproto_control.h"

namespace mirva::test {
namespace {

// A copy installed as proto5 in a scratch directory, loaded by path.
class TestProtoTest : public ::testing::Test {
 protected:
  // Writes the ini before loading, since ProIdentify reads the one beside the library. An ASSERT
  // here returns from Load alone, so tests wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
  // well.
  void Load(const Ini& besideLibrary) {
    dir.Write("mirva.ini", besideLibrary.Text());
    // Installed once: copying over an existing file fails with mingw's runtime.
    if (path.empty()) path = dir.file(InstallTestProto(dir, "proto5"));
    // The new object is built before the old one is destroyed. A test that wants the old library
    // let go first calls lib.reset() before Load, or at the end of each round as ExchangeReplies
    // does.
    lib = std::make_unique<LoadedLibrary>(path);
    ASSERT_TRUE(lib->loaded());
    identify = Fn<ProIdentifyFn>("ProIdentify");
    init = Fn<ProInitFn>("ProInit");
    termin = Fn<ProTerminFn>("ProTermin");
    connect = Fn<ProConnectFn>("ProConnect");
    disconnect = Fn<ProDisconnectFn>("ProDisconnect");
    setExclusivity = Fn<ProSetExclusivityFn>("ProSetExclusivity");
    releaseExclusivity = Fn<ProReleaseExclusivityFn>("ProReleaseExclusivity");
    exchange = Fn<ProExchangeFn>("ProExchange");
    ASSERT_NE(exchange, nullptr);
  }
  template <typename F>
  F Fn(const char* name) const {
    // The cast is unchecked: F has to match the export's real signature and calling convention.
    return reinterpret_cast<F>(lib->Symbol(name));
  }
  uint16_t Init() const { return init(5, dir.file("mirva.ini").c_str(), 0); }
  CallLog Log() const { return ReadCallLog(dir, "proto5"); }

  ScratchDir dir;
  std::string path;
  std::unique_ptr<LoadedLibrary> lib;
  ProIdentifyFn identify = nullptr;
  ProInitFn init = nullptr;
  ProTerminFn termin = nullptr;
  ProConnectFn connect = nullptr;
  ProDisconnectFn disconnect = nullptr;
  ProSetExclusivityFn setExclusivity = nullptr;
  ProReleaseExclusivityFn releaseExclusivity = nullptr;
  ProExchangeFn exchange = nullptr;
};

// Calls an entry more often than its list is long to see the last value repeat: "0x6A82, 5,0" over
// four calls gives 0x6A82, 5, 0, 0. The lists also mix hex in both cases, decimal and blanks after
// commas.
TEST_F(TestProtoTest, ResultListsAreTakenOnePerCallAndTheLastRepeats) {
  Ini ini;
  ini.Set("proto5", "Connect", "0x6A82, 5,0")
      .Set("proto5", "Disconnect", "7")
      .Set("proto5", "SetExclusivity", "0x10,0X20");
  ASSERT_NO_FATAL_FAILURE(Load(ini));
  ASSERT_EQ(Init(), 0);
  const uint8_t chars[MIRVA_CHARACTERISTICS_SIZE] = {};
  struct Case {
    const char* entry;
    std::vector<uint16_t> results;
  };
  const Case cases[] = {
      {"ProConnect", {0x6A82, 5, 0, 0}},
      {"ProDisconnect", {7, 7}},
      {"ProSetExclusivity", {0x10, 0x20, 0x20}},
      {"ProReleaseExclusivity", {0, 0}},  // no key: success
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    for (uint16_t expected : c.results) {
      // No case expects 0xFFFF, so an entry name that matches none of the ifs below fails instead
      // of passing unnoticed.
      uint16_t got = 0xFFFF;
      const std::string entry = c.entry;
      if (entry == "ProConnect") got = connect(2, 1, chars);
      if (entry == "ProDisconnect") got = disconnect(2, 1);
      if (entry == "ProSetExclusivity") got = setExclusivity(2, 1, 3);
      if (entry == "ProReleaseExclusivity") got = releaseExclusivity(2, 1, 3);
      EXPECT_EQ(got, expected);
    }
    // The log grows over all the cases, so it is filtered by entry before its results are compared
    // with those the calls returned.
    const CallLog calls = CallsTo(Log(), c.entry);
    ASSERT_EQ(calls.size(), c.results.size());
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].Result(), c.results[i]);
  }
}

TEST_F(TestProtoTest, IdentifyReadsBesideTheLibraryAndInitRereadsItsPath) {
  Ini beside;
  beside.Set("proto5", "Version", "0210").Set("proto5", "Connect", "1");
  ASSERT_NO_FATAL_FAILURE(Load(beside));
  uint8_t buffer[MIRVA_IDENTIFY_BUFFER_SIZE] = {};
  EXPECT_EQ(identify(buffer), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + MIRVA_IDENTIFY_VERSION_OFFSET, 4),
            "0210");
  const uint8_t chars[MIRVA_CHARACTERISTICS_SIZE] = {};
  // ProInit has not run yet, so this 1 comes from the file beside the library, which ProIdentify
  // read.
  EXPECT_EQ(connect(2, 1, chars), 1);
  Ini other;
  other.Set("proto5", "Connect", "2").Set("proto5", "Init", "0x8001");
  dir.Write("other.ini", other.Text());
  // Passes protocol 7, yet the answers still come from section [proto5]: the section follows the
  // copy's file name, not the protocol number. The scripted failure does not undo the switch of
  // file, as the next connect returns 2.
  EXPECT_EQ(init(7, dir.file("other.ini").c_str(), 0), 0x8001);
  EXPECT_EQ(connect(2, 1, chars), 2);
}

TEST_F(TestProtoTest, LogLinesHaveTheDocumentedFormat) {
  Ini ini;
  ini.Set("proto5", "Reply", "90 00").Set("proto5", "Termin", "3");
  ASSERT_NO_FATAL_FAILURE(Load(ini));
  uint8_t buffer[MIRVA_IDENTIFY_BUFFER_SIZE] = {};
  identify(buffer);
  Init();
  uint8_t chars[MIRVA_CHARACTERISTICS_SIZE] = {};
  std::memcpy(chars, "AB", 2);
  connect(2, 1, chars);
  setExclusivity(2, 1, 3);
  const uint8_t send[] = {0x00, 0xA4, 0x04, 0x00};
  uint8_t reply[8] = {};
  // Goes in as the room available, logged as replySize=8, and comes back as the bytes written,
  // logged as replyLength=2.
  uint32_t replyLength = sizeof reply;
  exchange(2, 1, 3, 9, send, sizeof send, reply, &replyLength);
  releaseExclusivity(2, 1, 3);
  disconnect(2, 1);
  termin();
  // The characteristics are logged in full as hex: "AB" gives 4142, and the 28 zero bytes after it
  // give these 56 digits, 30 bytes in all.
  const std::string zeros(56, '0');
  const std::vector<std::string> expected = {
      "ProIdentify -> 0",
      "ProInit protocol=5 ini=" + dir.file("mirva.ini") + " -> 0",
      "ProConnect type=2 index=1 chars=4142" + zeros + " -> 0",
      "ProSetExclusivity type=2 index=1 pad=3 -> 0",
      "ProExchange type=2 index=1 pad=3 param=9 send=00A40400 sendLength=4 replySize=8 -> 0 "
      "reply=9000 replyLength=2",
      "ProReleaseExclusivity type=2 index=1 pad=3 -> 0",
      "ProDisconnect type=2 index=1 -> 0",
      "ProTermin -> 3",
  };
  // Compares whole lines in order, so a missing, extra or moved call fails as surely as a changed
  // field.
  std::vector<std::string> lines;
  for (const LogLine& line : Log()) lines.push_back(line.text());
  EXPECT_EQ(lines, expected);
  const CallLog exchanges = CallsTo(Log(), "ProExchange");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].Field("send"), "00A40400");
  EXPECT_EQ(exchanges[0].Number("replySize"), 8u);
  EXPECT_EQ(exchanges[0].Field("reply"), "9000");
  EXPECT_FALSE(exchanges[0].Has("nosuchfield"));
}

// Each case scripts the reply keys it names and leaves the others out of the ini, so the library's
// defaults are tested too. An echo wins over a scripted reply: with both set, the three sent bytes
// come back, not 9000.
TEST_F(TestProtoTest, ExchangeReplies) {
  struct Case {
    const char* what;
    const char* reply;
    const char* echo;
    const char* tooSmall;
    const char* result;
    uint32_t bufferSize;
    uint16_t expectedResult;
    std::vector<uint8_t> expectedReply;  // empty and unchanged length: nothing written
    uint32_t expectedLength;
  };
  const std::vector<uint8_t> sent = {0x11, 0x22, 0x33};
  const Case cases[] = {
      {"scripted reply", "6A 82", nullptr, nullptr, nullptr, 8, 0, {0x6A, 0x82}, 2},
      {"echo", "9000", "1", nullptr, nullptr, 8, 0, sent, 3},
      {"exact fit", "9000", nullptr, nullptr, nullptr, 2, 0, {0x90, 0x00}, 2},
      {"too small, default result", "9000", nullptr, nullptr, nullptr, 1, 0x10, {}, 1},
      {"too small, scripted result", "9000", nullptr, "0x6C00", nullptr, 1, 0x6C00, {}, 1},
      {"no reply fits anything", nullptr, nullptr, nullptr, nullptr, 0, 0, {}, 0},
      {"scripted failure with reply", "6F00", nullptr, nullptr, "0x8002", 8, 0x8002, {0x6F, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ini ini;
    if (c.reply != nullptr) ini.Set("proto5", "Reply", c.reply);
    if (c.echo != nullptr) ini.Set("proto5", "ReplyEcho", c.echo);
    if (c.tooSmall != nullptr) ini.Set("proto5", "ExchangeTooSmall", c.tooSmall);
    if (c.result != nullptr) ini.Set("proto5", "Exchange", c.result);
    lib.reset();
    ASSERT_NO_FATAL_FAILURE(Load(ini));
    ASSERT_EQ(Init(), 0);
    // The buffer is larger than any size told to the library, and its filler shows a write past
    // that size.
    std::vector<uint8_t> buffer(16, 0xEE);
    // With room for 1 byte and the 2-byte reply 9000, the call returns 0x10, or the scripted
    // 0x6C00, and leaves both the length and the buffer as they were.
    uint32_t length = c.bufferSize;
    EXPECT_EQ(exchange(2, 1, 0, 0, sent.data(), static_cast<uint32_t>(sent.size()), buffer.data(),
                       &length),
              c.expectedResult);
    EXPECT_EQ(length, c.expectedLength);
    std::vector<uint8_t> expectedBuffer(16, 0xEE);
    // Lays the expected reply over the same filler. For the exact fit, bytes 0 and 1 must be 90 00
    // and bytes 2 to 15 still 0xEE.
    std::copy(c.expectedReply.begin(), c.expectedReply.end(), expectedBuffer.begin());
    EXPECT_EQ(buffer, expectedBuffer);
    // Lets go of the library before its log is removed, so the next case loads it again with its
    // own ini.
    lib.reset();
    dir.Remove("proto5.log");
  }
}

TEST_F(TestProtoTest, HeldCallsWaitForTheirRelease) {
  ASSERT_NO_FATAL_FAILURE(Load(Ini()));
  ASSERT_EQ(Init(), 0);
  // Opens the same file as the fixture and so reaches the same module; a hold set here stops calls
  // made through exchange.
  TestProtoControl control(path);
  ASSERT_TRUE(control.loaded());
  EXPECT_FALSE(control.Hold("NoSuchEntry"));
  ASSERT_TRUE(control.Hold("ProExchange"));
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) {
    callers.emplace_back([this] {
      uint8_t reply[4];
      uint32_t length = sizeof reply;
      exchange(2, 1, 0, 0, nullptr, 0, reply, &length);
    });
  }
  // The observations are kept in variables and checked after the joins. An ASSERT that returned
  // from here would destroy joinable threads, which ends the process.
  const bool entered = control.WaitEntered("ProExchange", 2);
  // Expected to be 0 although both calls have entered: a call writes its log line after it is
  // released.
  const size_t loggedWhileHeld = CountCalls(Log(), "ProExchange");
  const uint32_t enteredCount = control.Entered("ProExchange");
  // Has to come before the joins, which would otherwise wait for threads that are still held.
  control.Release("ProExchange");
  for (std::thread& t : callers) t.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(enteredCount, 2u);
  EXPECT_EQ(loggedWhileHeld, 0u);
  EXPECT_EQ(CountCalls(Log(), "ProExchange"), 2u);
  EXPECT_EQ(control.Entered("ProConnect"), 0u);
}

// The calls back into the manager need its path; a path that does not load
// is logged, and ProInit still answers as scripted.
TEST_F(TestProtoTest, InitCallsBackOnlyThroughAManagerThatLoads) {
  struct Case {
    const char* manager;  // file in dir; null: no Manager key
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {nullptr, {"ProInit"}},
      {"nomanager.lib", {"Manager", "ProInit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manager != nullptr ? c.manager : "no manager");
    // Both cases log to the same file, so the lines of the first would otherwise be counted in the
    // second.
    dir.Remove("proto5.log");
    Ini ini;
    ini.Set("proto5", "Init", "5")
        .Set("proto5", "InitOpen", "R,LECT1")
        .Set("proto5", "InitMirva", "1,2")
        .Set("proto5", "InitVersion", "1");
    if (c.manager != nullptr) ini.Set("proto5", "Manager", dir.file(c.manager));
    ASSERT_NO_FATAL_FAILURE(Load(ini));
    EXPECT_EQ(Init(), 5);
    const CallLog log = Log();
    // The failed manager load leaves one line ahead of ProInit. The InitOpen, InitMirva and
    // InitVersion keys leave none in either case, as there is no manager to call.
    EXPECT_EQ(EntrySequence(log), c.entries);
    // The EXPECT above does not stop the test, so an empty log has to be kept away from log[0].
    if (c.manager != nullptr && !log.empty()) {
      EXPECT_EQ(log[0].Field("path"), dir.file(c.manager));
      EXPECT_EQ(log[0].Result(), 1u);
    }
  }
}

TEST_F(TestProtoTest, LogKeyMovesTheLog) {
  Ini ini;
  ini.Set("proto5", "Log", dir.file("elsewhere.txt"));
  ASSERT_NO_FATAL_FAILURE(Load(ini));
  ASSERT_EQ(Init(), 0);
  termin();
  // The Log key replaces the default file rather than adding a second one.
  EXPECT_FALSE(dir.Exists("proto5.log"));
  EXPECT_EQ(EntrySequence(ParseCallLog(dir.Read("elsewhere.txt"))),
            (std::vector<std::string>{"ProInit", "ProTermin"}));
}

}  // namespace
}  // namespace mirva::test
