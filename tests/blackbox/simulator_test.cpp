// The reader simulator through the manager's exports, on the example
// configuration that the build installs in <build>/examples: sessions,
// exclusivity and the card's answers to command APDUs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace mirva::test {
namespace {

// The simulator's own results (docs/simulator.md).
constexpr uint16_t kReplyTooSmall = 0x0010;
constexpr uint16_t kBadSettings = 0xA003;

// SELECT of the card's application, without and with its FCI.
const char* const kSelect = "00 A4 04 0C 09 F0 4D 49 52 56 41 53 49 4D";
const char* const kSelectFci = "00 A4 04 00 09 F0 4D 49 52 56 41 53 49 4D 00";
const char* const kChallenge = "00 84 00 00 08";
const char* const kTriesLeft = "00 20 00 80";
const char* const kVerify1234 = "00 20 00 80 04 31 32 33 34";

std::string ExamplesDir() {
  return std::string(MIRVA_BUILD_DIR) + "/examples";
}

std::string LibraryName() {
  return std::string("mirvasim") + LibrarySuffix();
}

// What PointLibraryAt does for a scratch directory, for any directory.
void PointLibraryAtDirectory(const std::string& unixDir) {
#if defined(_WIN32)
  SetEnv("WINDIR", TargetPath(unixDir).c_str());
  SetEnv("HOMEDRIVE", "Z:");
  SetEnv("HOMEPATH", nullptr);
#else
  SetEnv("WINDIR", unixDir.c_str());
#endif
}

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::istringstream in(hex);
  std::string part;
  while (in >> part) bytes.push_back(static_cast<uint8_t>(std::stoul(part, nullptr, 16)));
  return bytes;
}

std::string ExampleText() {
  std::ifstream in(TargetPath(ExamplesDir() + "/mirva.ini"), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example configuration with keys of [Simulateur] set to new values.
using SettingList = std::vector<std::pair<std::string, std::string>>;

std::string ExampleWith(const SettingList& settings) {
  std::string text = ExampleText();
  const size_t section = text.find("[Simulateur]");
  if (section == std::string::npos) return text;
  for (const auto& [key, value] : settings) {
    const size_t line = text.find("\n" + key + "=", section);
    if (line == std::string::npos) {
      text.insert(text.find('\n', section) + 1, key + "=" + value + "\n");
      continue;
    }
    const size_t end = text.find('\n', line + 1);
    text.replace(line + 1, end - line - 1, key + "=" + value);
  }
  return text;
}

// A copy of the example installation with changed settings, the manager
// pointed at it.
class Installation {
 public:
  explicit Installation(const SettingList& settings) {
    dir_.Write("mirva.ini", ExampleWith(settings));
    dir_.CopyBuilt("examples/" + LibraryName(), LibraryName());
    PointLibraryAt(dir_);
  }

 private:
  ScratchDir dir_;
};

struct Reply {
  uint16_t code = 0;
  uint32_t length = 0;
  std::string hex;              // the reply's bytes when the code is 0
  bool beyondUntouched = true;  // nothing written past the reported length
};

// A session on one LAD holding an exclusivity at the given level.
class CardSession {
 public:
  CardSession(const LoadedLibrary& lib, const char* client, const char* lad, unsigned level = 3)
      : lib_(lib) {
    uint8_t ladNumber = 0;
    openCode_ = lib_.OuvrirSession(client, lad, &session_, &ladNumber);
    if (openCode_ != MIRVA_OK) return;
    const std::string list = std::to_string(session_) + ":" + std::to_string(level);
    exclusivityCode_ = lib_.DebutExclusivite(list.c_str(), nullptr, nullptr, &exclusivity_);
  }
  ~CardSession() { Close(); }
  CardSession(const CardSession&) = delete;
  CardSession& operator=(const CardSession&) = delete;

  bool ready() const { return openCode_ == MIRVA_OK && exclusivityCode_ == MIRVA_OK; }

  void EndExclusivity() {
    if (exclusivity_ != 0) lib_.FinExclusivite(exclusivity_);
    exclusivity_ = 0;
  }
  void Close() {
    EndExclusivity();
    uint16_t ignored = 0;
    if (session_ != 0) lib_.FermerSession(session_, &ignored);
    session_ = 0;
  }

  Reply Send(const std::string& apdu, uint32_t capacity = 300) const {
    constexpr uint8_t kFill = 0xEE;
    const std::vector<uint8_t> command = Bytes(apdu);
    const uint8_t none = 0;
    const uint32_t sendLength = static_cast<uint32_t>(command.size());
    std::vector<uint8_t> buffer(capacity + 16, kFill);
    Reply reply;
    reply.length = capacity;
    reply.code = lib_.Echange(session_, 0, command.empty() ? &none : command.data(), &sendLength,
                              buffer.data(), &reply.length);
    const uint32_t written = reply.code == 0 ? reply.length : 0;
    for (size_t i = written; i < buffer.size(); ++i) {
      if (buffer[i] != kFill) reply.beyondUntouched = false;
    }
    if (reply.code == 0) reply.hex = Hex(buffer.data(), reply.length);
    return reply;
  }

  // The reply's bytes, or a marker naming the failure.
  std::string Answer(const std::string& apdu) const {
    const Reply reply = Send(apdu);
    return reply.code == 0 ? reply.hex : "code " + std::to_string(reply.code);
  }

 private:
  const LoadedLibrary& lib_;
  uint16_t openCode_ = 0;
  uint16_t exclusivityCode_ = 0;
  uint16_t session_ = 0;
  uint16_t exclusivity_ = 0;
};

struct Step {
  const char* apdu;
  const char* reply;
};

void RunSteps(const CardSession& card, const std::vector<Step>& steps) {
  for (const Step& step : steps) EXPECT_EQ(card.Answer(step.apdu), step.reply) << step.apdu;
}

TEST(SimulatorTest, ExampleConfigurationWorksAsInstalled) {
  PointLibraryAtDirectory(ExamplesDir());
  LoadedLibrary lib;
  ASSERT_TRUE(lib.loaded());
  char version[4] = {};
  MirvaIdentEntry entries[4] = {};
  uint16_t count = 4;
  ASSERT_EQ(lib.LireVersion(version, &count, entries), MIRVA_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(entries[0].protocol, 1u);
  EXPECT_EQ(std::string(entries[0].version, 4), "0345");
  // The alias and the main name lead to the same card; PINPAD is on the
  // second channel.
  CardSession byAlias(lib, "DEMO", "CARTE");
  ASSERT_TRUE(byAlias.ready());
  EXPECT_EQ(byAlias.Answer(kSelectFci), "6F 0B 84 09 F0 4D 49 52 56 41 53 49 4D 90 00");
  CardSession pinpad(lib, "DEMO2", "PINPAD");
  ASSERT_TRUE(pinpad.ready());
  EXPECT_EQ(pinpad.Answer(kSelect), "90 00");
  EXPECT_EQ(pinpad.Answer("00 CA 01 01 00"),
            "44 45 4D 4F 2D 30 31 30 32 30 31 90 00");  // DEMO-010201
}

TEST(SimulatorTest, CardAnswersCommandsInOrder) {
  PointLibraryAtDirectory(ExamplesDir());
  LoadedLibrary lib;
  CardSession card(lib, "DEMO", "LECT1");
  ASSERT_TRUE(card.ready());
  RunSteps(card, {
                     // Nothing selected yet.
                     {"00 B0 00 00 04", "69 86"},
                     {kVerify1234, "6A 88"},
                     // Class, instruction and length come first.
                     {"80 A4 04 0C 09 F0 4D 49 52 56 41 53 49 4D", "6E 00"},
                     {"00 12 00 00", "6D 00"},
                     {"00 A4 04", "67 00"},
                     {"", "67 00"},
                     {"00 A4 04 0C 09 F0 4D", "67 00"},
                     {"00 A4 02 0C 09 F0 4D 49 52 56 41 53 49 4D", "6A 86"},
                     {"00 A4 04 0C 05 F0 4D 49 52 56", "6A 82"},
                     {kSelect, "90 00"},
                     {"00 B0 00 00 04", "00 00 00 00 90 00"},
                     {"00 B0 00 00", "67 00"},
                     // Writing needs the PIN.
                     {"00 D6 00 10 03 AA BB CC", "69 82"},
                     {kTriesLeft, "63 C3"},
                     {"00 20 00 80 04 39 39 39 39", "63 C2"},
                     {"00 20 00 81 04 31 32 33 34", "6A 88"},
                     {"00 20 01 80 04 31 32 33 34", "6A 86"},
                     {kVerify1234, "90 00"},
                     {kTriesLeft, "90 00"},
                     {"00 D6 00 10 03 AA BB CC", "90 00"},
                     {"00 D6 00 10 03 AA BB CC 00", "67 00"},
                     {"00 B0 00 0F 05", "00 AA BB CC 00 90 00"},
                     {"00 B0 81 11 02", "BB CC 90 00"},  // short file identifier 1
                     {"00 B0 82 00 01", "6A 82"},
                     {"00 B0 00 7E 04", "00 00 62 82"},  // the file ends after two bytes
                     {"00 B0 00 80 01", "6B 00"},
                     {"00 D6 00 7F 02 01 02", "6A 84"},
                     // Serial number (DEMO-020100: type 2, index 1, PAD 0) and
                     // the exclusivities held on this PAD.
                     {"00 CA 01 01 00", "44 45 4D 4F 2D 30 32 30 31 30 30 90 00"},
                     {"00 CA 01 01 04", "6C 0B"},
                     {"00 CA 01 02 00", "01 90 00"},
                     {"00 CA 00 5A 00", "6A 88"},
                     {"00 CA 01 01", "67 00"},
                     {"00 84 00 00 04", "67 00"},
                     {"00 84 00 01 08", "6A 86"},
                     // Selecting again forgets the PIN; the good one restored the tries.
                     {kSelect, "90 00"},
                     {kTriesLeft, "63 C3"},
                 });
}

// The first two challenges of the card behind lad, in a fresh load.
std::pair<std::string, std::string> FirstChallenges(const char* lad) {
  LoadedLibrary lib;
  CardSession card(lib, "DEMO", lad);
  if (!card.ready()) return {"not ready", ""};
  return {card.Answer(kChallenge), card.Answer(kChallenge)};
}

TEST(SimulatorTest, ChallengesDependOnlyOnSeedAndCard) {
  PointLibraryAtDirectory(ExamplesDir());
  const auto first = FirstChallenges("LECT1");
  EXPECT_EQ(Bytes(first.first).size(), 10u);
  EXPECT_EQ(first.first.substr(first.first.size() - 5), "90 00");
  EXPECT_NE(first.first, first.second);
  EXPECT_EQ(FirstChallenges("LECT1"), first);
  // LECT2 shares PAD 0, and so the card, with LECT1; LECT3 has a card of its own.
  EXPECT_EQ(FirstChallenges("LECT2"), first);
  EXPECT_NE(FirstChallenges("LECT3").first, first.first);
  Installation otherSeed(SettingList{{"Seed", "2025"}});
  EXPECT_NE(FirstChallenges("LECT1").first, first.first);
}

std::vector<std::string> Challenges(const CardSession& card, int count) {
  std::vector<std::string> replies;
  for (int i = 0; i < count; ++i) replies.push_back(card.Answer(kChallenge));
  return replies;
}

TEST(SimulatorTest, ConcurrentExchangesKeepEachCardsSequence) {
  PointLibraryAtDirectory(ExamplesDir());
  constexpr int kCount = 50;
  std::vector<std::string> alone[2];
  {
    LoadedLibrary lib;
    CardSession pad0(lib, "A", "LECT1");
    CardSession pad1(lib, "B", "LECT3");
    ASSERT_TRUE(pad0.ready() && pad1.ready());
    alone[0] = Challenges(pad0, kCount);
    alone[1] = Challenges(pad1, kCount);
  }
  LoadedLibrary lib;
  CardSession pad0(lib, "A", "LECT1");
  CardSession pad1(lib, "B", "LECT3");
  ASSERT_TRUE(pad0.ready() && pad1.ready());
  std::vector<std::string> together[2];
  std::thread other([&] { together[1] = Challenges(pad1, kCount); });
  together[0] = Challenges(pad0, kCount);
  other.join();
  EXPECT_EQ(together[0], alone[0]);
  EXPECT_EQ(together[1], alone[1]);
}

// A thread cancelled while the simulator pauses inside ProExchange: the
// cancellation goes through the simulator and the manager to the thread's
// end, and the other sessions go on. Natively only; AddressSanitizer cannot
// follow a cancellation (see cancellation_test.cpp).
TEST(SimulatorTest, AThreadCancelledDuringAnExchangeEndsAndTheOthersGoOn) {
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "no thread cancellation to follow on this build";
#else
  Installation install(SettingList{{"LatencyMs", "10000"}});
  LoadedLibrary lib;
  CardSession card(lib, "A", "LECT1");
  ASSERT_TRUE(card.ready());
  pthread_t thread{};
  const auto send = [](void* session) -> void* {
    static_cast<const CardSession*>(session)->Send(kSelect);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, nullptr, send, &card), 0);
  // The thread's first wait is the simulator's pause; a cancellation that
  // comes earlier waits for it there.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pthread_cancel(thread);
  void* ended = nullptr;
  pthread_join(thread, &ended);
  EXPECT_EQ(ended, PTHREAD_CANCELED);
  CardSession other(lib, "B", "PINPAD");
  EXPECT_TRUE(other.ready());
  other.Close();
  card.Close();
  EXPECT_TRUE(lib.Unload());
#endif
}

TEST(SimulatorTest, PinSettingsAndBlocking) {
  Installation install(SettingList{{"Pin", "987654"}, {"PinTries", "2"}});
  {
    LoadedLibrary lib;
    CardSession card(lib, "DEMO", "LECT1");
    ASSERT_TRUE(card.ready());
    RunSteps(card, {
                       {kSelect, "90 00"},
                       {kTriesLeft, "63 C2"},
                       {kVerify1234, "63 C1"},
                       {"00 20 00 80 06 39 38 37 36 35 34", "90 00"},
                       {kTriesLeft, "90 00"},
                       // Padding with FF is accepted; a longer PIN is not.
                       {"00 20 00 80 08 39 38 37 36 35 34 FF FF", "90 00"},
                       {"00 20 00 80 07 39 38 37 36 35 34 35", "63 C1"},
                       {kVerify1234, "69 83"},
                       {"00 20 00 80 06 39 38 37 36 35 34", "69 83"},
                       {kTriesLeft, "69 83"},
                       {"00 D6 00 00 01 01", "69 82"},
                   });
  }
  // A new load starts with new cards.
  LoadedLibrary lib;
  CardSession card(lib, "DEMO", "LECT1");
  ASSERT_TRUE(card.ready());
  RunSteps(card, {{kSelect, "90 00"}, {kTriesLeft, "63 C2"}});
}

TEST(SimulatorTest, ReplyThatDoesNotFitChangesNothing) {
  PointLibraryAtDirectory(ExamplesDir());
  const std::string firstChallenge = FirstChallenges("LECT1").first;
  LoadedLibrary lib;
  CardSession card(lib, "DEMO", "LECT1");
  ASSERT_TRUE(card.ready());
  ASSERT_EQ(card.Answer(kSelect), "90 00");
  struct Case {
    const char* apdu;
    uint32_t capacity;
    uint16_t code;
    uint32_t length;
  };
  const Case cases[] = {
      {"00 B0 00 00 05", 6, kReplyTooSmall, 7},    {"00 B0 00 00 05", 0, kReplyTooSmall, 7},
      {"00 B0 00 00 05", 7, MIRVA_OK, 7},          {kChallenge, 9, kReplyTooSmall, 10},
      {"00 20 00 80 01 39", 1, kReplyTooSmall, 2},
  };
  for (const Case& c : cases) {
    const Reply reply = card.Send(c.apdu, c.capacity);
    EXPECT_EQ(reply.code, c.code) << c.apdu << " in " << c.capacity;
    EXPECT_EQ(reply.length, c.length) << c.apdu << " in " << c.capacity;
    EXPECT_TRUE(reply.beyondUntouched) << c.apdu << " in " << c.capacity;
  }
  // Neither the refused challenge nor the refused wrong PIN counted.
  EXPECT_EQ(card.Answer(kChallenge), firstChallenge);
  EXPECT_EQ(card.Answer(kTriesLeft), "63 C3");
}

TEST(SimulatorTest, ExclusivitiesAreTrackedPerPad) {
  PointLibraryAtDirectory(ExamplesDir());
  LoadedLibrary lib;
  const char* const kCount = "00 CA 01 02 01";
  CardSession first(lib, "A", "LECT1");
  CardSession second(lib, "B", "LECT2");
  CardSession other(lib, "C", "LECT3", 2);
  ASSERT_TRUE(first.ready());
  ASSERT_TRUE(second.ready());
  ASSERT_TRUE(other.ready());
  EXPECT_EQ(first.Answer(kCount), "02 90 00");
  EXPECT_EQ(other.Answer(kCount), "01 90 00");
  second.EndExclusivity();
  EXPECT_EQ(first.Answer(kCount), "01 90 00");
}

TEST(SimulatorTest, PowerCycleKeepsFileAndTriesButNotSelection) {
  PointLibraryAtDirectory(ExamplesDir());
  LoadedLibrary lib;
  {
    CardSession card(lib, "DEMO", "LECT1");
    ASSERT_TRUE(card.ready());
    RunSteps(card, {{kSelect, "90 00"},
                    {kVerify1234, "90 00"},
                    {"00 D6 00 00 02 12 34", "90 00"},
                    {"00 20 00 80 01 39", "63 C2"}});
  }
  // The last session on the channel closed: the channel was disconnected.
  CardSession card(lib, "DEMO", "LECT1");
  ASSERT_TRUE(card.ready());
  RunSteps(card, {{"00 B0 00 00 02", "69 86"},
                  {kSelect, "90 00"},
                  {"00 B0 00 00 02", "12 34 90 00"},
                  {kTriesLeft, "63 C2"}});
}

TEST(SimulatorTest, SettingsOutOfRangeStopInitialisation) {
  struct Case {
    const char* key;
    const char* value;
    uint16_t code;
  };
  const Case cases[] = {
      {"Pin", "12345678901234567", kBadSettings},
      {"Pin", "1234567890123456", MIRVA_OK},
      {"PinTries", "0", kBadSettings},
      {"PinTries", "16", kBadSettings},
      {"PinTries", "15", MIRVA_OK},
      {"Seed", "12x", kBadSettings},
      {"Seed", "-1", kBadSettings},
      {"Seed", "4294967296", kBadSettings},
      {"Seed", "0xFFFFFFFF", MIRVA_OK},
      {"LatencyMs", "10001", kBadSettings},
      {"LatencyMs", "2", MIRVA_OK},
      {"Serial", "ABCDEFGHIJKLMNOPQ", kBadSettings},
  };
  for (const Case& c : cases) {
    Installation install(SettingList{{c.key, c.value}});
    {
      // Dedicated to the PINPAD channel, the manager reports the refusal.
      LoadedLibrary lib;
      uint16_t propag = 0;
      EXPECT_EQ(lib.InitMirva(1, 2, &propag), c.code) << c.key << "=" << c.value;
      CardSession card(lib, "DEMO", "PINPAD");
      if (c.code == MIRVA_OK) {
        EXPECT_EQ(card.Answer(kSelect), "90 00") << c.key << "=" << c.value;
      }
    }
    if (c.code == MIRVA_OK) continue;
    // Otherwise a later channel hides it, and the protocol is not ready.
    LoadedLibrary lib;
    uint16_t session = 0;
    uint8_t lad = 0;
    EXPECT_EQ(lib.OuvrirSession("DEMO", "LECT1", &session, &lad), MIRVA_E_NOT_READY)
        << c.key << "=" << c.value;
  }
}

}  // namespace
}  // namespace mirva::test
