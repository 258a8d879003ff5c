// The trees as indented text.
#include <optional>
#include <string>

#include "render/render.h"
#include "support/hex.h"

namespace mirvactl {

namespace {

// Writes the trees as lines for people, indented by two blanks per level. SessionTree and
// ResourceTree append to one string that RenderText passes through them, and the small helpers
// turn single record fields into phrases. Zero values are put into words, such as "no
// exclusivity", so that a line keeps the same parts in the same order. NumberText is also used by
// the DOT output.
std::string Exclusivity(uint16_t id) {
  return id == 0 ? "no exclusivity" : "exclusivity " + NumberText(id);
}

std::string Context(uint16_t size) {
  return size == 0 ? "no context" : "context " + std::to_string(size) + " bytes";
}

// Values above 2 get a phrase of their own, so a state this code does not know is still shown and
// does not stop the output.
const char* ExchangeState(uint16_t state) {
  switch (state) {
    case 0:
      return "last exchange ok (or none yet)";
    case 1:
      return "last exchange failed";
    case 2:
      return "exchange under way or protocol not ready";
    default:
      return "exchange state unknown";
  }
}

std::string Characteristics(const MirvaChannelRecord& channel) {
  size_t length = channel.characteristicsLength;
  // CharacteristicsText caps the length for itself; this cap is for the hex form below, which
  // would otherwise read past the array.
  if (length > sizeof channel.characteristics) length = sizeof channel.characteristics;
  if (length == 0) return "no characteristics";
  if (std::optional<std::string> text = CharacteristicsText(channel)) {
    return "characteristics \"" + *text + "\"";
  }
  return "characteristics " + HexText(channel.characteristics, length);
}

void SessionTree(const Trees& trees, std::string& out) {
  // An empty tree gets a line of its own, so that it is not mistaken for a tree that was not asked
  // for.
  if (trees.clients.empty()) {
    out += "session tree: no session open\n";
    return;
  }
  out += "session tree\n";
  for (const ClientNode& client : trees.clients) {
    out += "  client " + FieldText(client.client.clientName, sizeof client.client.clientName) +
           ", " + Exclusivity(client.client.exclusivityId) + "\n";
    for (const MirvaSessionRecord& session : client.sessions) {
      out += "    session " + NumberText(session.sessionNumber) + " on " +
             FieldText(session.ladName, sizeof session.ladName) + ", " +
             Exclusivity(session.exclusivityId) + ", " + Context(session.contextSize) + "\n";
    }
  }
}

std::string LadLine(const LadNode& lad) {
  std::string names;
  for (const MirvaAliasRecord& name : lad.names) {
    if (!names.empty()) names += ", ";
    names += FieldText(name.name, sizeof name.name);
    // Alias index 0 marks the main name; names with index 0 and 2 come out as "X (main), Y (alias
    // 2)".
    names += name.aliasIndex == 0 ? " (main)" : " (alias " + std::to_string(name.aliasIndex) + ")";
  }
  if (names.empty()) names = "(no name)";
  return "LAD " + std::to_string(lad.lad.ladNumber) + ": " + names + "; " +
         Exclusivity(lad.lad.exclusivityId) + ", " + Context(lad.lad.contextSize) + ", " +
         ExchangeState(lad.lad.exchangeState);
}

void ResourceTree(const Trees& trees, std::string& out) {
  if (trees.channels.empty()) {
    out += "resource tree: empty\n";
    return;
  }
  out += "resource tree\n";
  for (const ChannelNode& node : trees.channels) {
    const MirvaChannelRecord& c = node.channel;
    out += "  channel type " + std::to_string(c.channelType) + ", index \"" +
           FieldText(c.index, sizeof c.index) + "\", protocol " + std::to_string(c.protocol) +
           ", connection type " + std::to_string(c.connectionType) + ", " +
           (c.outOfService != 0 ? "OUT OF SERVICE" : "in service") + ", " +
           std::to_string(c.sessionCount) + (c.sessionCount == 1 ? " session" : " sessions") +
           ", " + Exclusivity(c.exclusivityId) + ", " + Characteristics(c) + "\n";
    for (const PadNode& pad : node.pads) {
      out += "    PAD " + std::to_string(pad.pad.padNumber) + ", " +
             Exclusivity(pad.pad.exclusivityId) + "\n";
      for (const LadNode& lad : pad.lads) out += "      " + LadLine(lad) + "\n";
    }
  }
}

}  // namespace

// Above 255 the form is four hex digits with leading zeros: 255 stays "255", 256 becomes "0x0100".
// The shifts 12, 8, 4, 0 take the digits from the highest down.
std::string NumberText(uint16_t number) {
  if (number <= 255) return std::to_string(number);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(number >> shift) & 0xF];
  return text;
}

std::string RenderText(const Trees& trees, TreeSelection selection) {
  std::string out;
  // Each test excludes the other tree's selection, so kBoth passes both and the session tree comes
  // first.
  if (selection != TreeSelection::kResources) SessionTree(trees, out);
  if (selection != TreeSelection::kSessions) ResourceTree(trees, out);
  return out;
}

}  // namespace mirvactl
