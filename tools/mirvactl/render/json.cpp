// The trees as JSON: one object with "sessionTree" and "resourceTree".
#include <cstdio>
#include <optional>
#include <string>

#include "render/render.h"
#include "support/hex.h"
#include "support/json_text.h"

namespace mirvactl {

namespace {

// Puts the JSON together from strings, from the inside out: each record function returns a
// finished object, and its caller joins these with commas into an array. RenderJson wraps both
// trees in one object spread over lines, while SessionTreeJson and ResourceTreeJson return bare
// arrays. Client is shared by both forms as it stands; Channel takes a Layout that sets where line
// breaks go.
std::string Quote(const std::string& text) {
  return JsonQuote(text);
}

// The value goes in as it is, so it must already be JSON: text has to pass through Quote first,
// while arrays, true, false and null are handed over bare.
std::string Field(const char* key, const std::string& value) {
  return Quote(key) + ": " + value;
}
std::string Field(const char* key, unsigned value) {
  return Field(key, std::to_string(value));
}

std::string Session(const MirvaSessionRecord& s) {
  return "{" + Field("number", s.sessionNumber) + ", " +
         Field("lad", Quote(FieldText(s.ladName, sizeof s.ladName))) + ", " +
         Field("exclusivity", s.exclusivityId) + ", " + Field("contextSize", s.contextSize) + "}";
}

std::string Client(const ClientNode& c) {
  std::string sessions;
  for (const MirvaSessionRecord& s : c.sessions) {
    // The comma comes before each item but the first, so an empty list gives [] and no comma
    // trails, which JSON would not allow.
    sessions += (sessions.empty() ? "" : ", ") + Session(s);
  }
  return "{" + Field("client", Quote(FieldText(c.client.clientName, sizeof c.client.clientName))) +
         ", " + Field("exclusivity", c.client.exclusivityId) + ", " +
         Field("sessions", "[" + sessions + "]") + "}";
}

std::string Lad(const LadNode& l) {
  std::string names;
  for (const MirvaAliasRecord& n : l.names) {
    names += (names.empty() ? "" : ", ") + std::string("{") + Field("alias", n.aliasIndex) + ", " +
             Field("name", Quote(FieldText(n.name, sizeof n.name))) + "}";
  }
  return "{" + Field("lad", l.lad.ladNumber) + ", " + Field("exclusivity", l.lad.exclusivityId) +
         ", " + Field("contextSize", l.lad.contextSize) + ", " +
         Field("exchangeState", l.lad.exchangeState) + ", " + Field("names", "[" + names + "]") +
         "}";
}

// Between the channels' PADs: a new line in the pretty form, a blank on one line.
struct Layout {
  const char* padSeparator;
  const char* beforePads;
};
// The two layouts differ in white space alone; a parser reads the same data from either.
constexpr Layout kPretty{",\n      ", ",\n     "};
constexpr Layout kOneLine{", ", ", "};

std::string Pad(const PadNode& p) {
  std::string lads;
  for (const LadNode& l : p.lads) lads += (lads.empty() ? "" : ", ") + Lad(l);
  return "{" + Field("pad", p.pad.padNumber) + ", " + Field("exclusivity", p.pad.exclusivityId) +
         ", " + Field("lads", "[" + lads + "]") + "}";
}

std::string Channel(const ChannelNode& node, const Layout& layout) {
  const MirvaChannelRecord& c = node.channel;
  size_t length = c.characteristicsLength;
  // The length comes from the record and may be larger than the array; the cap keeps HexText
  // inside characteristics.
  if (length > sizeof c.characteristics) length = sizeof c.characteristics;
  const std::optional<std::string> text = CharacteristicsText(c);
  std::string pads;
  for (const PadNode& p : node.pads) pads += (pads.empty() ? "" : layout.padSeparator) + Pad(p);
  // The hex form is written whether or not the bytes are printable. characteristicsText is null
  // when there are no bytes or one of them is not printable, so a reader can tell that from real
  // text.
  return "{" + Field("type", c.channelType) + ", " +
         Field("index", Quote(FieldText(c.index, sizeof c.index))) + ", " +
         Field("protocol", c.protocol) + ", " + Field("connectionType", c.connectionType) + ", " +
         Field("outOfService", c.outOfService != 0 ? "true" : "false") + ", " +
         Field("sessions", c.sessionCount) + ", " + Field("exclusivity", c.exclusivityId) + ", " +
         Field("characteristics", Quote(HexText(c.characteristics, length))) + ", " +
         Field("characteristicsText", text ? Quote(*text) : "null") + layout.beforePads +
         Field("pads", "[" + pads + "]") + "}";
}

}  // namespace

std::string RenderJson(const Trees& trees) {
  std::string out = "{\n  \"sessionTree\": [";
  for (size_t i = 0; i < trees.clients.size(); ++i) {
    out += (i == 0 ? "\n    " : ",\n    ") + Client(trees.clients[i]);
  }
  // With clients the closing bracket gets its own line; without them it follows the opening one
  // directly, giving "sessionTree": [] on one line.
  out += trees.clients.empty() ? "],\n" : "\n  ],\n";
  out += "  \"resourceTree\": [";
  for (size_t i = 0; i < trees.channels.size(); ++i) {
    out += (i == 0 ? "\n    " : ",\n    ") + Channel(trees.channels[i], kPretty);
  }
  out += trees.channels.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

std::string SessionTreeJson(const Trees& trees) {
  std::string out;
  for (const ClientNode& client : trees.clients) out += (out.empty() ? "" : ", ") + Client(client);
  return "[" + out + "]";
}

std::string ResourceTreeJson(const Trees& trees) {
  std::string out;
  for (const ChannelNode& channel : trees.channels) {
    // kOneLine keeps the layout's line breaks out, as output with one object per line needs.
    out += (out.empty() ? "" : ", ") + Channel(channel, kOneLine);
  }
  return "[" + out + "]";
}

}  // namespace mirvactl
