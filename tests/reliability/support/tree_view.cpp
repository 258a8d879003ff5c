// Reading dumped records into a view and checking the invariants on it.
#include "tree_view.h"

#include <cstring>
#include <sstream>

namespace mirva::test {
namespace {

// Copies only when the dumped size equals the record's size exactly; otherwise the record keeps
// what the caller put there.
template <class Record>
bool Read(const DumpedRecord& dumped, Record* record) {
  if (dumped.bytes.size() != sizeof(Record)) return false;
  std::memcpy(record, dumped.bytes.data(), sizeof(Record));
  return true;
}

// A field filled to its last byte has no terminator, so the length is bounded by the field size.
std::string Text(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// Stops at the first character that is not a digit: "12AB" gives 12, and text with no leading
// digit gives 0.
unsigned LeadingNumber(const std::string& text) {
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// Relies on the dump's order: a '#' record belongs to the latest '$' before it. A '#' with no
// client yet is reported as malformed, like an unknown tag.
void ReadSessionTree(const std::vector<DumpedRecord>& records, TreeView* view) {
  for (const DumpedRecord& dumped : records) {
    if (dumped.tag == '$') {
      MirvaClientRecord client{};
      Read(dumped, &client);
      view->clients.push_back(
          {Text(client.clientName, sizeof client.clientName), client.exclusivityId, 0});
    } else if (dumped.tag == '#' && !view->clients.empty()) {
      MirvaSessionRecord session{};
      Read(dumped, &session);
      view->clients.back().sessions++;
      view->sessions.push_back({session.sessionNumber, view->clients.back().name,
                                Text(session.ladName, sizeof session.ladName),
                                session.exclusivityId});
    } else {
      view->malformed.push_back(std::string("session tree record '") + dumped.tag + "'");
    }
  }
}

// A '-' record opens a channel and the records after it add to that channel until the next '-'.
// PADs and LADs contribute only their non-zero marks, aliases only their names.
void ReadResourceTree(const std::vector<DumpedRecord>& records, TreeView* view) {
  for (const DumpedRecord& dumped : records) {
    if (dumped.tag == '-') {
      MirvaChannelRecord channel{};
      Read(dumped, &channel);
      TreeView::Channel entry;
      entry.type = channel.channelType;
      // Kept to one byte, so "300" becomes 44. Together with the type it forms the key that
      // BrokenInvariants looks up in the connections, so it has to agree with the index taken from
      // the call log.
      entry.indexNumber = LeadingNumber(Text(channel.index, sizeof channel.index)) & 0xFFu;
      entry.sessionCount = channel.sessionCount;
      entry.outOfService = channel.outOfService;
      // Copied out first: a reference into a packed record may be misaligned.
      const uint16_t mark = channel.exclusivityId;
      if (mark != 0) entry.marks.push_back(mark);
      view->channels.push_back(entry);
      continue;
    }
    if (view->channels.empty()) {
      view->malformed.push_back(std::string("record '") + dumped.tag + "' before any channel");
      continue;
    }
    TreeView::Channel& channel = view->channels.back();
    if (dumped.tag == '%') {
      MirvaPadRecord pad{};
      Read(dumped, &pad);
      const uint16_t mark = pad.exclusivityId;
      if (mark != 0) channel.marks.push_back(mark);
    } else if (dumped.tag == '@') {
      MirvaLadRecord lad{};
      Read(dumped, &lad);
      const uint16_t mark = lad.exclusivityId;
      if (mark != 0) channel.marks.push_back(mark);
    } else if (dumped.tag == '&') {
      MirvaAliasRecord alias{};
      Read(dumped, &alias);
      channel.names.insert(Text(alias.name, sizeof alias.name));
    } else {
      view->malformed.push_back(std::string("resource tree record '") + dumped.tag + "'");
    }
  }
}

}  // namespace

TreeView ViewOf(const std::vector<DumpedRecord>& sessionTree,
                const std::vector<DumpedRecord>& resourceTree) {
  TreeView view;
  ReadSessionTree(sessionTree, &view);
  ReadResourceTree(resourceTree, &view);
  return view;
}

// Adds to what the map already holds, so several logs can be summed. A set counts only with result
// 0, a release counts whatever its result: one accepted set, one refused set and one release leave
// 0.
void AddReaderSets(const CallLog& log, ReaderSets* sets) {
  for (const LogLine& line : log) {
    const std::vector<unsigned> key = {line.Number("type"), line.Number("index"),
                                       line.Number("pad")};
    if (line.entry() == "ProSetExclusivity" && line.Result() == 0) (*sets)[key]++;
    if (line.entry() == "ProReleaseExclusivity") (*sets)[key]--;
  }
}

// Connections are keyed without the PAD, since they are compared per channel. A count can go below
// zero when a log holds more disconnects than successful connects.
void AddConnections(const CallLog& log, Connections* connections) {
  for (const LogLine& line : log) {
    const auto key = std::make_pair(line.Number("type"), line.Number("index"));
    if (line.entry() == "ProConnect" && line.Result() == 0) (*connections)[key]++;
    if (line.entry() == "ProDisconnect") (*connections)[key]--;
  }
}

// Clients and sessions are gone through before channels because the marks are checked against the
// set of held exclusivities, which must be complete by then.
std::vector<std::string> BrokenInvariants(const TreeView& view, const Connections& connections,
                                          const std::set<uint16_t>& leftByRefusedRelease) {
  std::vector<std::string> broken = view.malformed;
  std::set<uint16_t> held;
  for (const auto& client : view.clients) {
    if (client.sessions == 0) broken.push_back("client " + client.name + " has no session");
    if (client.exclusivity != 0) held.insert(client.exclusivity);
  }
  for (const auto& session : view.sessions) {
    // A session without an exclusivity passes even if its client holds one; the rule runs only
    // from session to client.
    if (session.exclusivity == 0) continue;
    held.insert(session.exclusivity);
    for (const auto& client : view.clients) {
      if (client.name == session.client && client.exclusivity != session.exclusivity) {
        broken.push_back("session " + std::to_string(session.number) +
                         " holds an exclusivity its client does not");
      }
    }
  }
  for (const auto& channel : view.channels) {
    const std::string name =
        "channel " + std::to_string(channel.type) + "/" + std::to_string(channel.indexNumber);
    // Names are a set, so each session adds 0 or 1. With names LECT1 and LECT2, two sessions on
    // LECT1 and one on LECT3 give 2.
    size_t open = 0;
    for (const auto& session : view.sessions) open += channel.names.count(session.lad);
    if (open != channel.sessionCount) {
      broken.push_back(name + " counts " + std::to_string(channel.sessionCount) + " sessions, " +
                       std::to_string(open) + " are open");
    }
    const auto found = connections.find({channel.type, channel.indexNumber});
    const int connected = found == connections.end() ? 0 : found->second;
    // One connection serves all sessions of a channel: 3 sessions require exactly 1, no session
    // requires 0. A channel absent from the logs counts as 0 connections.
    if (connected != (channel.sessionCount > 0 ? 1 : 0)) {
      broken.push_back(name + " has " + std::to_string(connected) + " connections with " +
                       std::to_string(channel.sessionCount) + " sessions");
    }
    // A mark passes if a client or session holds it, or if the caller listed it as left by a
    // refused release.
    for (uint16_t mark : channel.marks) {
      if (held.count(mark) == 0 && leftByRefusedRelease.count(mark) == 0) {
        broken.push_back(name + " carries mark " + std::to_string(mark) + " without a holder");
      }
    }
  }
  return broken;
}

// The index starts at 1 and goes back to the dump function by pointer, which moves it on; 0 ends
// the tree. A non-zero result also ends it, keeping the records read so far. The 100000 limit ends
// the loop if the index never returns to 0.
std::pair<std::vector<DumpedRecord>, std::vector<DumpedRecord>> DumpBoth(MirvaUsDumpFn dump,
                                                                         uint16_t session) {
  std::pair<std::vector<DumpedRecord>, std::vector<DumpedRecord>> trees;
  const uint16_t kTrees[] = {MIRVA_TREE_SESSION, MIRVA_TREE_RESOURCE};
  for (uint16_t tree : kTrees) {
    auto& records = tree == MIRVA_TREE_SESSION ? trees.first : trees.second;
    uint16_t index = 1;
    while (index != 0 && records.size() < 100000) {
      unsigned char buffer[128] = {};
      // Set afresh for each record, as it carries the buffer's capacity in and the record's size
      // out.
      uint16_t size = sizeof buffer;
      if (dump(tree, session, &index, &size, buffer) != 0) break;
      // The record kind is told by its size alone, so 90 bytes become '-'. Any other size gets
      // '?', which ViewOf then lists as malformed. A record whose size changes needs its entry
      // here changed too.
      static const std::map<uint16_t, char> kTagBySize = {{60, '$'}, {64, '#'}, {90, '-'},
                                                          {44, '%'}, {50, '@'}, {11, '&'}};
      const auto tag = kTagBySize.find(size);
      records.push_back({tag == kTagBySize.end() ? '?' : tag->second,
                         std::vector<unsigned char>(buffer, buffer + size)});
    }
  }
  return trees;
}

// Gives the tags only, in dump order: one client with two sessions reads "$##".
std::string Describe(const std::vector<DumpedRecord>& records) {
  std::ostringstream text;
  for (const DumpedRecord& record : records) text << record.tag;
  return text.str();
}

}  // namespace mirva::test
