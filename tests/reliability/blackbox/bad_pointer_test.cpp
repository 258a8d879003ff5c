// Every pointer argument of every export given a null pointer, an address
// the process cannot read, and a buffer that ends (at an unreadable page)
// before the size the call is told: each gives its refusal code and never a
// crash, and the library goes on working afterwards. A few texts that end
// exactly at the page edge show that the probes do not look too far. Every
// argument the library writes into is also given a read-only page, whole or
// from its second byte on: the code is the unreadable one, and nothing has
// happened (no session added, no channel connected). Arguments it only reads
// may be read-only. The whole table runs against the library and through the
// call spy in front of it, which must answer the same and never fault.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "caller_places.h"
#include "guarded_page.h"
#include "scenario.h"
#include "tree_view.h"

namespace mirva::test {
namespace {

constexpr uint16_t kInvalid = MIRVA_E_INVALID;
constexpr uint16_t kSize = MIRVA_E_SIZE;

// The library as applications load it, or through the call spy.
enum class Route { kDirect, kThroughSpy };

std::string LibraryFor(Route route) {
  if (route == Route::kDirect) return "";
  SetEnv("MIRVA_SPY_LIBRARY", TargetPath(MIRVA_LIBRARY_FILE).c_str());
  return TargetPath(MIRVA_SPY_FILE);
}

std::string RouteName(const ::testing::TestParamInfo<Route>& info) {
  return info.param == Route::kDirect ? "Library" : "Spy";
}

// Arguments that are only read, together on one read-only page.
struct SendBlock {
  uint8_t data[4];
  uint32_t length;
};
struct ContextBlock {
  uint16_t size;
  uint8_t data[4];
};

struct Case {
  std::string name;
  uint16_t expected;
  std::function<uint16_t()> call;
};

class BadPointerTest : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    SetEnv("MIRVA_SPY_LOG", s.dir().file("spy.log").c_str());
    ASSERT_TRUE(page.valid());
    ASSERT_NE(bad, nullptr);
    a = s.MustOpen("A", "LECT1");
    c = s.MustOpen("C", "LECT2");
    const Begun begun = s.Begin(Item(a, 3).c_str());
    ASSERT_EQ(begun.code, MIRVA_OK);
    exclusivity = begun.exclusivity;
    const uint16_t size = 3;
    ASSERT_EQ(s.lib().EcritContexte(MIRVA_CONTEXT_SESSION, a, "abc", &size), MIRVA_OK);
  }

  // A text that ends exactly at the unreadable page, terminator included.
  const char* TextAtEdge(const std::string& text) const {
    char* at = page.TailAs<char>(text.size() + 1);
    std::memcpy(at, text.c_str(), text.size() + 1);
    return at;
  }
  // readable bytes of a text with no terminator before the unreadable page.
  const char* Unterminated(size_t readable) const { return page.TailAs<char>(readable, '1'); }

  template <class T>
  T* Bad() const {
    return static_cast<T*>(const_cast<void*>(bad));
  }
  // A value of which only its first byte can be read.
  template <class T>
  T* Split() const {
    return page.TailAs<T>(sizeof(T) - 1, 0);
  }
  // A value, zero, on a read-only page; one of which only the first byte
  // can be written.
  template <class T>
  T* ReadOnly() const {
    return page.ReadOnlyAs<T>();
  }
  template <class T>
  T* ReadOnlySplit() const {
    return page.WritableTailAs<T>(sizeof(T) - 1, 0);
  }
  const char* ReadOnlyText(const std::string& text) const {
    return page.ReadOnlyAs<char>(text.c_str(), text.size() + 1);
  }

  void Run(const std::vector<Case>& cases) const {
    for (const Case& one : cases) {
      EXPECT_EQ(one.call(), one.expected) << one.name;
      // The gate is free again: a quick gated call answers.
      EXPECT_EQ(s.lib().FinExclusivite(0), MIRVA_E_UNKNOWN_NUMBER) << "after " << one.name;
    }
    const auto trees = DumpBoth(s.lib().usDump, a);
    EXPECT_EQ(Describe(trees.first), "$#$#") << "the two sessions are still there";
    Connections connected;
    AddConnections(s.Log(kProto5), &connected);
    AddConnections(s.Log(kProto7), &connected);
    for (const std::string& broken :
         BrokenInvariants(ViewOf(trees.first, trees.second), connected)) {
      ADD_FAILURE() << broken;
    }
  }

  Scenario s{TwoChannelIni(), LibraryFor(GetParam())};
  GuardedPage page;
  const void* bad = UnreadableAddress();
  uint16_t a = 0;
  uint16_t c = 0;
  uint16_t exclusivity = 0;
};

TEST_P(BadPointerTest, SessionsAndExclusivity) {
  const auto& lib = s.lib();
  uint16_t number = 0;
  uint8_t lad = 0;
  char client[MIRVA_CLIENT_NAME_MAX + 1];
  char ladName[MIRVA_LAD_NAME_MAX + 1];
  auto open = [&](const char* name, const char* ladText, uint16_t* n, uint8_t* l) {
    const uint16_t result = lib.OuvrirSession(name, ladText, n, l);
    if (result == MIRVA_OK) s.Close(*n);
    return result;
  };
  auto begin = [&](const char* list, char* holder, char* holderLad, uint16_t* n) {
    const uint16_t result = lib.DebutExclusivite(list, holder, holderLad, n);
    if (result == MIRVA_OK) lib.FinExclusivite(*n);
    return result;
  };
  const std::string cList = Item(c, 3);
  Run({
      {"OuvrirSession client null", kInvalid,
       [&] { return open(nullptr, "LECT3", &number, &lad); }},
      {"OuvrirSession client unreadable", kInvalid,
       [&] { return open(Bad<char>(), "LECT3", &number, &lad); }},
      {"OuvrirSession client unterminated", kInvalid,
       [&] { return open(Unterminated(5), "LECT3", &number, &lad); }},
      {"OuvrirSession client at the page edge", MIRVA_OK,
       [&] { return open(TextAtEdge("B"), "LECT3", &number, &lad); }},
      {"OuvrirSession 17-character client at the page edge", kSize,
       [&] { return open(TextAtEdge("ABCDEFGHIJKLMNOPQ"), "LECT3", &number, &lad); }},
      {"OuvrirSession LAD null", kInvalid, [&] { return open("B", nullptr, &number, &lad); }},
      {"OuvrirSession LAD unreadable", kInvalid,
       [&] { return open("B", Bad<char>(), &number, &lad); }},
      {"OuvrirSession LAD unterminated", kInvalid,
       [&] { return open("B", Unterminated(3), &number, &lad); }},
      {"OuvrirSession LAD at the page edge", MIRVA_OK,
       [&] { return open("B", TextAtEdge("LECT3"), &number, &lad); }},
      {"OuvrirSession number null", kInvalid, [&] { return open("B", "LECT3", nullptr, &lad); }},
      {"OuvrirSession number unreadable", kInvalid,
       [&] { return open("B", "LECT3", Bad<uint16_t>(), &lad); }},
      {"OuvrirSession number split", kInvalid,
       [&] { return open("B", "LECT3", Split<uint16_t>(), &lad); }},
      {"OuvrirSession LAD number null", kInvalid,
       [&] { return open("B", "LECT3", &number, nullptr); }},
      {"OuvrirSession LAD number unreadable", kInvalid,
       [&] { return open("B", "LECT3", &number, Bad<uint8_t>()); }},
      // PINPAD's channel has no session yet: an open would connect it.
      {"OuvrirSession number read-only", kInvalid,
       [&] { return open("B", "PINPAD", ReadOnly<uint16_t>(), &lad); }},
      {"OuvrirSession number read-only from its second byte", kInvalid,
       [&] { return open("B", "PINPAD", ReadOnlySplit<uint16_t>(), &lad); }},
      {"OuvrirSession LAD number read-only", kInvalid,
       [&] { return open("B", "PINPAD", &number, ReadOnly<uint8_t>()); }},
      {"OuvrirSession client read-only", MIRVA_OK,
       [&] { return open(ReadOnlyText("B"), "PINPAD", &number, &lad); }},
      {"FermerSession out null", kInvalid, [&] { return lib.FermerSession(c, nullptr); }},
      {"FermerSession out unreadable", kInvalid,
       [&] { return lib.FermerSession(c, Bad<uint16_t>()); }},
      {"FermerSession out split", kInvalid,
       [&] { return lib.FermerSession(c, Split<uint16_t>()); }},
      {"FermerSession out read-only", kInvalid,
       [&] { return lib.FermerSession(c, ReadOnly<uint16_t>()); }},
      {"FermerSession out read-only from its second byte", kInvalid,
       [&] { return lib.FermerSession(c, ReadOnlySplit<uint16_t>()); }},
      {"DebutExclusivite list null", kInvalid,
       [&] { return begin(nullptr, client, ladName, &number); }},
      {"DebutExclusivite list unreadable", kInvalid,
       [&] { return begin(Bad<char>(), client, ladName, &number); }},
      {"DebutExclusivite list unterminated", kInvalid,
       [&] { return begin(Unterminated(40), client, ladName, &number); }},
      {"DebutExclusivite list at the page edge", MIRVA_OK,
       [&] { return begin(TextAtEdge(cList), client, ladName, &number); }},
      {"DebutExclusivite holder client null", MIRVA_OK,
       [&] { return begin(cList.c_str(), nullptr, ladName, &number); }},
      {"DebutExclusivite holder client unreadable", kInvalid,
       [&] { return begin(cList.c_str(), Bad<char>(), ladName, &number); }},
      {"DebutExclusivite holder client short", kInvalid,
       [&] { return begin(cList.c_str(), page.TailAs<char>(10), ladName, &number); }},
      {"DebutExclusivite holder LAD null", MIRVA_OK,
       [&] { return begin(cList.c_str(), client, nullptr, &number); }},
      {"DebutExclusivite holder LAD unreadable", kInvalid,
       [&] { return begin(cList.c_str(), client, Bad<char>(), &number); }},
      {"DebutExclusivite holder LAD short", kInvalid,
       [&] { return begin(cList.c_str(), client, page.TailAs<char>(5), &number); }},
      {"DebutExclusivite number null", kInvalid,
       [&] { return begin(cList.c_str(), client, ladName, nullptr); }},
      {"DebutExclusivite number unreadable", kInvalid,
       [&] { return begin(cList.c_str(), client, ladName, Bad<uint16_t>()); }},
      {"DebutExclusivite number split", kInvalid,
       [&] { return begin(cList.c_str(), client, ladName, Split<uint16_t>()); }},
      {"DebutExclusivite list read-only", MIRVA_OK,
       [&] { return begin(ReadOnlyText(cList), client, ladName, &number); }},
      {"DebutExclusivite holder client read-only", kInvalid,
       [&] { return begin(cList.c_str(), ReadOnly<char>(), ladName, &number); }},
      {"DebutExclusivite holder client read-only after 10 bytes", kInvalid,
       [&] { return begin(cList.c_str(), page.WritableTailAs<char>(10), ladName, &number); }},
      {"DebutExclusivite holder LAD read-only", kInvalid,
       [&] { return begin(cList.c_str(), client, ReadOnly<char>(), &number); }},
      {"DebutExclusivite number read-only", kInvalid,
       [&] { return begin(cList.c_str(), client, ladName, ReadOnly<uint16_t>()); }},
      {"DebutExclusivite number read-only from its second byte", kInvalid,
       [&] { return begin(cList.c_str(), client, ladName, ReadOnlySplit<uint16_t>()); }},
  });
}

TEST_P(BadPointerTest, ContextsAndDump) {
  const auto& lib = s.lib();
  uint8_t data[16] = {};
  uint16_t sixteen = 16;
  uint16_t capacity = 16;
  uint16_t index = 1;
  uint16_t size = 128;
  uint8_t record[128];
  auto reset = [&] {
    sixteen = 16;
    capacity = 16;
    index = 1;
    size = 128;
  };
  auto write = [&](const void* bytes, const uint16_t* count) {
    return lib.EcritContexte(MIRVA_CONTEXT_SESSION, a, bytes, count);
  };
  auto read = [&](void* buffer, uint16_t* count) {
    return lib.LitContexte(MIRVA_CONTEXT_SESSION, a, buffer, count);
  };
  auto dump = [&](uint16_t* at, uint16_t* length, void* buffer) {
    return lib.usDump(MIRVA_TREE_RESOURCE, a, at, length, buffer);
  };
  auto sized = [&](uint16_t value) {
    auto* at = Split<uint16_t>();
    // Only the low byte is readable; the value the call would read is cut.
    *reinterpret_cast<uint8_t*>(at) = static_cast<uint8_t>(value);
    return at;
  };
  // A value the call could read but not write back.
  auto readOnly = [&](uint16_t value) { return page.ReadOnlyAs<uint16_t>(&value, sizeof value); };
  std::vector<Case> cases = {
      {"EcritContexte data null", kInvalid, [&] { return write(nullptr, &sixteen); }},
      {"EcritContexte data unreadable", kSize, [&] { return write(bad, &sixteen); }},
      {"EcritContexte data short", kSize, [&] { return write(page.Tail(8), &sixteen); }},
      {"EcritContexte size null", kInvalid, [&] { return write(data, nullptr); }},
      {"EcritContexte size unreadable", kSize, [&] { return write(data, Bad<uint16_t>()); }},
      {"EcritContexte size split", kSize, [&] { return write(data, sized(4)); }},
      {"EcritContexte data and size read-only", MIRVA_OK,
       [&] {
         const ContextBlock block{4, {'a', 'b', 'c', 'd'}};
         const auto* copy = page.ReadOnlyAs<ContextBlock>(&block, sizeof block);
         return write(copy->data, &copy->size);
       }},
      {"LitContexte buffer null", kInvalid, [&] { return read(nullptr, &capacity); }},
      {"LitContexte buffer unreadable", kSize, [&] { return read(Bad<void>(), &capacity); }},
      {"LitContexte buffer short", kSize, [&] { return read(page.Tail(2), &capacity); }},
      {"LitContexte size null", kInvalid, [&] { return read(data, nullptr); }},
      {"LitContexte size unreadable", kSize, [&] { return read(data, Bad<uint16_t>()); }},
      {"LitContexte size split", kSize, [&] { return read(data, sized(16)); }},
      {"LitContexte buffer read-only", kSize, [&] { return read(ReadOnly<void>(), &capacity); }},
      {"LitContexte buffer read-only after 8 bytes", kSize,
       [&] { return read(page.WritableTail(8), &capacity); }},
      {"LitContexte size read-only", kSize, [&] { return read(data, readOnly(16)); }},
      {"usDump index null", kInvalid, [&] { return dump(nullptr, &size, record); }},
      {"usDump index unreadable", kInvalid, [&] { return dump(Bad<uint16_t>(), &size, record); }},
      {"usDump index split", kInvalid, [&] { return dump(sized(1), &size, record); }},
      {"usDump size null", kInvalid, [&] { return dump(&index, nullptr, record); }},
      {"usDump size unreadable", kSize, [&] { return dump(&index, Bad<uint16_t>(), record); }},
      {"usDump size split", kSize, [&] { return dump(&index, sized(128), record); }},
      {"usDump buffer null", kInvalid, [&] { return dump(&index, &size, nullptr); }},
      {"usDump buffer unreadable", kSize, [&] { return dump(&index, &size, Bad<void>()); }},
      {"usDump buffer short", kSize, [&] { return dump(&index, &size, page.Tail(20)); }},
      {"usDump index read-only", kInvalid, [&] { return dump(readOnly(1), &size, record); }},
      {"usDump size read-only", kSize, [&] { return dump(&index, readOnly(128), record); }},
      {"usDump buffer read-only", kSize, [&] { return dump(&index, &size, ReadOnly<void>()); }},
      {"usDump buffer read-only after 20 bytes", kSize,
       [&] { return dump(&index, &size, page.WritableTail(20)); }},
  };
  for (Case& one : cases) {
    one.call = [reset, call = one.call] {
      reset();
      return call();
    };
  }
  Run(cases);
}

// An output the call would write nothing into on its way does not decide
// the code: a read-only out-pointer gives the code the call gives with any
// readable one (nothing stored, no such session, no exclusivity, ...).
TEST_P(BadPointerTest, AnOutputNothingIsWrittenIntoKeepsTheCode) {
  const auto& lib = s.lib();
  const uint16_t none = 0x77;
  auto readOnly16 = [&](uint16_t value) { return page.ReadOnlyAs<uint16_t>(&value, sizeof value); };
  auto readOnly32 = [&](uint32_t value) { return page.ReadOnlyAs<uint32_t>(&value, sizeof value); };
  uint8_t buffer[16];
  uint16_t capacity = 16;
  uint16_t size = 128;
  uint16_t index = 1;
  const uint8_t send[4] = {0x00, 0xA4, 0x04, 0x00};
  const uint32_t sendLength = 4;
  uint8_t reply[32];
  uint32_t replyLength = 32;
  uint16_t number = 0;
  uint8_t lad = 0;
  auto readContext = [&](uint16_t type, uint16_t session, void* into, uint16_t* count) {
    capacity = 16;
    return lib.LitContexte(type, session, into, count);
  };
  auto dump = [&](uint16_t tree, uint16_t session, uint16_t* at, uint16_t* length) {
    size = 128;
    index = 1;
    return lib.usDump(tree, session, at, length, buffer);
  };
  auto exchange = [&](uint16_t session, void* into, uint32_t* length) {
    replyLength = 32;
    return lib.Echange(session, 0, send, &sendLength, into, length);
  };
  Run({
      {"LitContexte buffer read-only, nothing stored", MIRVA_E_NOTHING,
       [&] { return readContext(MIRVA_CONTEXT_SESSION, c, ReadOnly<void>(), &capacity); }},
      {"LitContexte size read-only, nothing stored", MIRVA_E_NOTHING,
       [&] { return readContext(MIRVA_CONTEXT_SESSION, c, buffer, readOnly16(16)); }},
      {"LitContexte buffer read-only, no such session", MIRVA_E_UNKNOWN_NUMBER,
       [&] { return readContext(MIRVA_CONTEXT_SESSION, none, ReadOnly<void>(), &capacity); }},
      {"LitContexte size read-only, type 3", kInvalid,
       [&] { return readContext(3, a, buffer, readOnly16(16)); }},
      {"LitContexte buffer read-only, LAD without exclusivity", MIRVA_E_EXCLUSIVITY,
       [&] { return readContext(MIRVA_CONTEXT_LAD, c, ReadOnly<void>(), &capacity); }},
      {"LitContexte buffer read-only, too small for the block", kSize,
       [&] {
         capacity = 2;
         return lib.LitContexte(MIRVA_CONTEXT_SESSION, a, ReadOnly<void>(), &capacity);
       }},
      {"usDump index read-only, no such session", MIRVA_E_UNKNOWN_NUMBER,
       [&] { return dump(MIRVA_TREE_RESOURCE, none, readOnly16(1), &size); }},
      {"usDump size read-only, no such session", MIRVA_E_UNKNOWN_NUMBER,
       [&] { return dump(MIRVA_TREE_RESOURCE, none, &index, readOnly16(128)); }},
      {"usDump index read-only, past the last record", MIRVA_E_NOTHING,
       [&] { return dump(MIRVA_TREE_RESOURCE, a, readOnly16(500), &size); }},
      {"Echange reply read-only, no such session", MIRVA_E_UNKNOWN_NUMBER,
       [&] { return exchange(none, ReadOnly<void>(), &replyLength); }},
      {"Echange reply length read-only, no such session", MIRVA_E_UNKNOWN_NUMBER,
       [&] { return exchange(none, reply, readOnly32(32)); }},
      {"Echange reply read-only, no exclusivity", MIRVA_E_EXCLUSIVITY,
       [&] { return exchange(c, ReadOnly<void>(), &replyLength); }},
      {"FermerSession out read-only, no such session", MIRVA_E_UNKNOWN_NUMBER,
       [&] { return lib.FermerSession(none, ReadOnly<uint16_t>()); }},
      {"OuvrirSession number read-only, no such LAD", MIRVA_E_UNKNOWN_LAD,
       [&] { return lib.OuvrirSession("B", "NOPE", ReadOnly<uint16_t>(), &lad); }},
      {"OuvrirSession LAD number read-only, already open", MIRVA_E_ALREADY_OPEN,
       [&] { return lib.OuvrirSession("A", "LECT1", &number, ReadOnly<uint8_t>()); }},
      {"DebutExclusivite number read-only, no such session", MIRVA_E_UNKNOWN_NUMBER,
       [&] {
         const std::string list = Item(none, 3);
         return lib.DebutExclusivite(list.c_str(), nullptr, nullptr, ReadOnly<uint16_t>());
       }},
      {"DebutExclusivite holder read-only, no such session", MIRVA_E_UNKNOWN_NUMBER,
       [&] {
         const std::string list = Item(none, 3);
         return lib.DebutExclusivite(list.c_str(), ReadOnly<char>(), nullptr, &number);
       }},
      {"DebutExclusivite number read-only, a conflict", MIRVA_E_CONFLICT,
       [&] {
         // Session a holds LECT1: c's item on it conflicts, a is named.
         const std::string list = Item(c, 1);
         return lib.DebutExclusivite(list.c_str(), nullptr, nullptr, ReadOnly<uint16_t>());
       }},
  });
  EXPECT_EQ(replyLength, 32u) << "nothing was written through the valid pointers";
}

TEST_P(BadPointerTest, ExchangeAndVersion) {
  const auto& lib = s.lib();
  const uint8_t send[4] = {0x00, 0xA4, 0x04, 0x00};
  uint32_t sendLength = 4;
  uint8_t reply[32];
  uint32_t replyLength = 32;
  auto exchange = [&](const void* data, const uint32_t* length, void* buffer, uint32_t* size) {
    sendLength = 4;
    replyLength = 32;
    return lib.Echange(a, 0, data, length, buffer, size);
  };
  char version[4];
  uint16_t count = 4;
  MirvaIdentEntry entries[4];
  auto versionOf = [&](char* text, uint16_t* n, void* table) {
    count = 4;
    return lib.LireVersion(text, n, table);
  };
  Run({
      {"Echange send null", kInvalid,
       [&] { return exchange(nullptr, &sendLength, reply, &replyLength); }},
      {"Echange send unreadable", kInvalid,
       [&] { return exchange(bad, &sendLength, reply, &replyLength); }},
      {"Echange send short", kInvalid,
       [&] { return exchange(page.Tail(2), &sendLength, reply, &replyLength); }},
      {"Echange send length null", kInvalid,
       [&] { return exchange(send, nullptr, reply, &replyLength); }},
      {"Echange send length unreadable", kInvalid,
       [&] { return exchange(send, Bad<uint32_t>(), reply, &replyLength); }},
      {"Echange send length split", kInvalid,
       [&] { return exchange(send, Split<uint32_t>(), reply, &replyLength); }},
      {"Echange reply null", kInvalid,
       [&] { return exchange(send, &sendLength, nullptr, &replyLength); }},
      {"Echange reply unreadable", kInvalid,
       [&] { return exchange(send, &sendLength, Bad<void>(), &replyLength); }},
      {"Echange reply short", kInvalid,
       [&] { return exchange(send, &sendLength, page.Tail(16), &replyLength); }},
      {"Echange reply length null", kInvalid,
       [&] { return exchange(send, &sendLength, reply, nullptr); }},
      {"Echange reply length unreadable", kInvalid,
       [&] { return exchange(send, &sendLength, reply, Bad<uint32_t>()); }},
      {"Echange reply length split", kInvalid,
       [&] { return exchange(send, &sendLength, reply, Split<uint32_t>()); }},
      {"Echange send and its length read-only", MIRVA_OK,
       [&] {
         const SendBlock block{{0x00, 0xA4, 0x04, 0x00}, 4};
         const auto* copy = page.ReadOnlyAs<SendBlock>(&block, sizeof block);
         return exchange(copy->data, &copy->length, reply, &replyLength);
       }},
      {"Echange reply read-only", kInvalid,
       [&] { return exchange(send, &sendLength, ReadOnly<void>(), &replyLength); }},
      {"Echange reply read-only after 16 bytes", kInvalid,
       [&] { return exchange(send, &sendLength, page.WritableTail(16), &replyLength); }},
      {"Echange reply length read-only", kInvalid,
       [&] { return exchange(send, &sendLength, reply, ReadOnly<uint32_t>()); }},
      {"Echange reply length read-only from its second byte", kInvalid,
       [&] { return exchange(send, &sendLength, reply, ReadOnlySplit<uint32_t>()); }},
      {"LireVersion version null", kInvalid, [&] { return versionOf(nullptr, &count, entries); }},
      {"LireVersion version unreadable", kInvalid,
       [&] { return versionOf(Bad<char>(), &count, entries); }},
      {"LireVersion version short", kInvalid,
       [&] { return versionOf(page.TailAs<char>(2), &count, entries); }},
      {"LireVersion count null", kInvalid, [&] { return versionOf(version, nullptr, entries); }},
      {"LireVersion count unreadable", kInvalid,
       [&] { return versionOf(version, Bad<uint16_t>(), entries); }},
      {"LireVersion count split", kInvalid,
       [&] { return versionOf(version, Split<uint16_t>(), entries); }},
      {"LireVersion entries null", kInvalid, [&] { return versionOf(version, &count, nullptr); }},
      {"LireVersion entries unreadable", kInvalid,
       [&] { return versionOf(version, &count, Bad<void>()); }},
      {"LireVersion entries short", kInvalid,
       [&] { return versionOf(version, &count, page.Tail(8)); }},
      {"LireVersion version read-only", kInvalid,
       [&] { return versionOf(ReadOnly<char>(), &count, entries); }},
      {"LireVersion version read-only from its second byte", kInvalid,
       [&] { return versionOf(page.WritableTailAs<char>(1), &count, entries); }},
      {"LireVersion count read-only", kInvalid,
       [&] { return versionOf(version, ReadOnly<uint16_t>(), entries); }},
      {"LireVersion entries read-only", kInvalid,
       [&] { return versionOf(version, &count, ReadOnly<void>()); }},
      {"LireVersion entries read-only after 8 bytes", kInvalid,
       [&] { return versionOf(version, &count, page.WritableTail(8)); }},
  });
}

// The writable data of the library itself: where its status words live.
void* LibraryData() {
  const std::string file = std::filesystem::path(MIRVA_LIBRARY_FILE).filename().string();
  return WritableDataOf(file.c_str());
}

// Pages of the caller's own stack made read-only or inaccessible, and the
// library's own static data: refused like any other bad address, with
// nothing done. A stack page that is writable is accepted.
TEST_P(BadPointerTest, CallerStackAndLibraryData) {
  const auto& lib = s.lib();
  auto* data = static_cast<unsigned char*>(LibraryData());
  ASSERT_NE(data, nullptr);
  uint16_t number = 0;
  uint8_t lad = 0;
  char client[MIRVA_CLIENT_NAME_MAX + 1];
  const uint8_t send[4] = {0x00, 0xA4, 0x04, 0x00};
  uint32_t sendLength = 4;
  uint8_t reply[32];
  uint32_t replyLength = 32;
  uint16_t capacity = 16;
  uint16_t index = 1;
  uint16_t size = 128;
  char version[4];
  uint16_t count = 4;
  MirvaIdentEntry entries[4];
  auto open = [&](const char* name, uint16_t* n, uint8_t* l) {
    const uint16_t result = lib.OuvrirSession(name, "PINPAD", n, l);
    if (result == MIRVA_OK) s.Close(*n);
    return result;
  };
  auto exchange = [&](void* buffer, uint32_t* length) {
    sendLength = 4;
    return lib.Echange(a, 0, send, &sendLength, buffer, length);
  };
  auto read = [&](void* buffer) {
    capacity = 16;
    return lib.LitContexte(MIRVA_CONTEXT_SESSION, a, buffer, &capacity);
  };
  auto dump = [&](void* buffer) {
    size = 128;
    return lib.usDump(MIRVA_TREE_RESOURCE, a, &index, &size, buffer);
  };
  auto as = [](unsigned char* at, auto* type) { return reinterpret_cast<decltype(type)>(at); };
  const std::string cList = Item(c, 3);
  WithStackPages([&](const StackPages& stack) {
    Run({
        {"OuvrirSession number on the caller's stack", MIRVA_OK,
         [&] { return open("B", as(stack.writable, &number), &lad); }},
        {"OuvrirSession number on a read-only page of the caller's stack", kInvalid,
         [&] { return open("B", as(stack.readOnly, &number), &lad); }},
        {"OuvrirSession LAD number on a no-access page of the caller's stack", kInvalid,
         [&] { return open("B", &number, as(stack.noAccess, &lad)); }},
        {"OuvrirSession client on a no-access page of the caller's stack", kInvalid,
         [&] { return open(as(stack.noAccess, client), &number, &lad); }},
        {"FermerSession out on a read-only page of the caller's stack", kInvalid,
         [&] { return lib.FermerSession(c, as(stack.readOnly, &number)); }},
        {"Echange reply on a read-only page of the caller's stack", kInvalid,
         [&] { return exchange(stack.readOnly, &replyLength); }},
        {"Echange reply length on a no-access page of the caller's stack", kInvalid,
         [&] { return exchange(reply, as(stack.noAccess, &replyLength)); }},
        {"LitContexte buffer on a read-only page of the caller's stack", kSize,
         [&] { return read(stack.readOnly); }},
        {"OuvrirSession number in the library's data", kInvalid,
         [&] { return open("B", as(data, &number), &lad); }},
        {"OuvrirSession LAD number in the library's data", kInvalid,
         [&] { return open("B", &number, as(data, &lad)); }},
        {"FermerSession out in the library's data", kInvalid,
         [&] { return lib.FermerSession(c, as(data, &number)); }},
        {"DebutExclusivite holder client in the library's data", kInvalid,
         [&] { return lib.DebutExclusivite(cList.c_str(), as(data, client), nullptr, &number); }},
        {"Echange reply in the library's data", kInvalid,
         [&] {
           replyLength = 16;
           return exchange(data, &replyLength);
         }},
        {"Echange reply length in the library's data", kInvalid,
         [&] { return exchange(reply, as(data, &replyLength)); }},
        {"LitContexte buffer in the library's data", kSize, [&] { return read(data); }},
        {"usDump buffer in the library's data", kSize, [&] { return dump(data); }},
        {"LireVersion count in the library's data", kInvalid,
         [&] { return lib.LireVersion(version, as(data, &count), entries); }},
        {"LireVersion version in the library's data", kInvalid,
         [&] { return lib.LireVersion(as(data, version), &count, entries); }},
    });
  });
  // Nothing was written over the library's state: it still answers as before.
  EXPECT_EQ(s.lib().LireVersion(version, &count, entries), MIRVA_OK);
}

INSTANTIATE_TEST_SUITE_P(Route, BadPointerTest,
                         ::testing::Values(Route::kDirect, Route::kThroughSpy), RouteName);

// InitMirva runs the initialisation again, so each case has a library of its
// own: an address it cannot write through is treated as no address.
class BadPointerInitTest : public ::testing::TestWithParam<Route> {};

TEST_P(BadPointerInitTest, InitMirvaOutValue) {
  GuardedPage page;
  ASSERT_TRUE(page.valid());
  struct InitCase {
    const char* name;
    uint16_t* propagErr;
  };
  const InitCase cases[] = {
      {"null", nullptr},
      {"unreadable", static_cast<uint16_t*>(const_cast<void*>(UnreadableAddress()))},
      {"split", page.TailAs<uint16_t>(1, 0x77)},
      {"read-only", page.ReadOnlyAs<uint16_t>()},
      {"read-only from its second byte", page.WritableTailAs<uint16_t>(1, 0x77)},
  };
  for (const InitCase& c : cases) {
    Scenario s(TwoChannelIni(), LibraryFor(GetParam()));
    EXPECT_EQ(s.lib().InitMirva(0, 0, c.propagErr), MIRVA_OK) << c.name;
    EXPECT_EQ(s.lib().InitMirva(0, 0, c.propagErr), MIRVA_E_STEP) << c.name << ", second run";
    EXPECT_EQ(s.lib().FinExclusivite(0), MIRVA_E_STEP) << c.name;
  }
  // Within the library's own data: no address either.
  Scenario s(TwoChannelIni(), LibraryFor(GetParam()));
  ASSERT_EQ(Initialise(s.lib()), MIRVA_OK);
  auto* data = static_cast<uint16_t*>(LibraryData());
  ASSERT_NE(data, nullptr);
  const uint16_t before = *data;
  EXPECT_EQ(s.lib().InitMirva(0, 0, data), MIRVA_E_STEP);
  EXPECT_EQ(*data, before);
  EXPECT_EQ(s.lib().FinExclusivite(0), MIRVA_E_STEP) << "the status is what the call returned";
}

INSTANTIATE_TEST_SUITE_P(Route, BadPointerInitTest,
                         ::testing::Values(Route::kDirect, Route::kThroughSpy), RouteName);

// The spy's line for a refused call names the argument at fault (and reads
// nothing through the other pointers).
TEST(BadPointerSpyTest, LogsTheArgumentAtFault) {
  GuardedPage page;
  ASSERT_TRUE(page.valid());
  Scenario s(TwoChannelIni(), LibraryFor(Route::kThroughSpy));
  SetEnv("MIRVA_SPY_LOG", s.dir().file("spy.log").c_str());
  const auto& lib = s.lib();
  const uint16_t a = s.MustOpen("A", "LECT1");
  ASSERT_EQ(s.Begin(Item(a, 3).c_str()).code, MIRVA_OK);
  const std::string session = std::to_string(a);
  const void* bad = UnreadableAddress();
  uint16_t number = 0;
  uint8_t lad = 0;
  const uint8_t send[4] = {0x00, 0xA4, 0x04, 0x00};
  const uint32_t sendLength = 4;
  uint8_t reply[32];
  uint32_t replyLength = 32;
  uint16_t sixteen = 16;
  uint16_t zero = 0;
  uint16_t size = 128;
  uint8_t record[128];
  struct LogCase {
    const char* what;
    std::function<uint16_t()> call;
    std::string line;
  };
  const LogCase cases[] = {
      {"an unreadable name",
       [&] { return lib.OuvrirSession(static_cast<const char*>(bad), "LECT3", &number, &lad); },
       "OuvrirSession(clientName=(bad address)) -> "},
      {"a read-only number",
       [&] { return lib.OuvrirSession("B", "LECT3", page.ReadOnlyAs<uint16_t>(), &lad); },
       "OuvrirSession(sessionNumber=(bad address)) -> "},
      {"a null LAD name", [&] { return lib.OuvrirSession("B", nullptr, &number, &lad); },
       "OuvrirSession(ladName=null) -> "},
      {"a read-only reply length",
       [&] { return lib.Echange(a, 0, send, &sendLength, reply, page.ReadOnlyAs<uint32_t>()); },
       "Echange(sessionNumber=" + session +
           ", exchangeParameter=0, replyLength=(bad address)) -> "},
      {"a short context buffer",
       [&] { return lib.LitContexte(MIRVA_CONTEXT_SESSION, a, page.Tail(2), &sixteen); },
       "LitContexte(contextType=1, sessionNumber=" + session + ", buffer=(bad address)) -> "},
      {"a record index of 0",
       [&] { return lib.usDump(MIRVA_TREE_RESOURCE, a, &zero, &size, record); },
       "usDump(treeType=" + std::to_string(MIRVA_TREE_RESOURCE) + ", sessionNumber=" + session +
           ", recordIndex=(refused)) -> "},
      {"a read-only value of InitMirva",
       [&] { return lib.InitMirva(0, 0, page.ReadOnlyAs<uint16_t>()); },
       "InitMirva(channelType=0, channelIndex=0, propagErr=(bad address)) -> "},
  };
  for (const LogCase& c : cases) {
    c.call();
    const std::string log = s.dir().Read("spy.log");
    const size_t last = log.rfind('\n', log.size() - 2);
    std::string line = log.substr(last == std::string::npos ? 0 : last + 1);
    // Each line starts with a timestamp and the thread id: "... tid N call".
    const size_t tid = line.find(" tid ");
    if (tid != std::string::npos) line.erase(0, line.find(' ', tid + 5) + 1);
    EXPECT_EQ(line.compare(0, c.line.size(), c.line), 0) << c.what << ": " << line;
  }
  EXPECT_EQ(replyLength, 32u) << "nothing was written through the valid pointers";
}

}  // namespace
}  // namespace mirva::test
