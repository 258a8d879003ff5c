// The trees as JSON: one object with "sessionTree" and "resourceTree".
#include <cstdio>
#include <string>

#include "hex.h"
#include "render.h"

namespace mirvactl {

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

// The value goes in as it is, so callers pass finished JSON: a quoted string, an array, true or a
// number. Raw text here would give invalid output.
std::string Field(const char* key, const std::string& value) {
  return JsonQuote(key) + ": " + value;
}
std::string Field(const char* key, unsigned value) {
  return Field(key, std::to_string(value));
}

std::string Session(const MirvaSessionRecord& s) {
  return "{" + Field("number", s.sessionNumber) + ", " +
         Field("lad", JsonQuote(FieldText(s.ladName, sizeof s.ladName))) + ", " +
         Field("exclusivity", s.exclusivityId) + ", " + Field("contextSize", s.contextSize) + "}";
}

std::string Client(const ClientNode& c) {
  std::string sessions;
  for (const MirvaSessionRecord& s : c.sessions) {
    // The separator depends on whether anything was rendered before, so the first item gets none
    // and no trailing comma can arise.
    sessions += (sessions.empty() ? "" : ", ") + Session(s);
  }
  return "{" +
         Field("client", JsonQuote(FieldText(c.client.clientName, sizeof c.client.clientName))) +
         ", " + Field("exclusivity", c.client.exclusivityId) + ", " +
         Field("sessions", "[" + sessions + "]") + "}";
}

std::string Lad(const LadNode& l) {
  std::string names;
  for (const MirvaAliasRecord& n : l.names) {
    names += (names.empty() ? "" : ", ") + std::string("{") + Field("alias", n.aliasIndex) + ", " +
             Field("name", JsonQuote(FieldText(n.name, sizeof n.name))) + "}";
  }
  return "{" + Field("lad", l.lad.ladNumber) + ", " + Field("exclusivity", l.lad.exclusivityId) +
         ", " + Field("contextSize", l.lad.contextSize) + ", " +
         Field("exchangeState", l.lad.exchangeState) + ", " + Field("names", "[" + names + "]") +
         "}";
}

std::string Pad(const PadNode& p) {
  std::string lads;
  for (const LadNode& l : p.lads) lads += (lads.empty() ? "" : ", ") + Lad(l);
  return "{" + Field("pad", p.pad.padNumber) + ", " + Field("exclusivity", p.pad.exclusivityId) +
         ", " + Field("lads", "[" + lads + "]") + "}";
}

std::string Channel(const ChannelNode& node) {
  const MirvaChannelRecord& c = node.channel;
  // The length comes from the record and may exceed the array; cutting it to the array size keeps
  // HexText from reading past the field.
  size_t length = c.characteristicsLength;
  if (length > sizeof c.characteristics) length = sizeof c.characteristics;
  std::string pads;
  for (const PadNode& p : node.pads) pads += (pads.empty() ? "" : ",\n      ") + Pad(p);
  return "{" + Field("type", c.channelType) + ", " +
         Field("index", JsonQuote(FieldText(c.index, sizeof c.index))) + ", " +
         Field("protocol", c.protocol) + ", " + Field("connectionType", c.connectionType) + ", " +
         Field("outOfService", c.outOfService != 0 ? "true" : "false") + ", " +
         Field("sessions", c.sessionCount) + ", " + Field("exclusivity", c.exclusivityId) + ", " +
         Field("characteristics", JsonQuote(HexText(c.characteristics, length))) + ",\n     " +
         Field("pads", "[" + pads + "]") + "}";
}

}  // namespace

std::string RenderJson(const Trees& trees) {
  std::string out = "{\n  \"sessionTree\": [";
  for (size_t i = 0; i < trees.clients.size(); ++i) {
    out += (i == 0 ? "\n    " : ",\n    ") + Client(trees.clients[i]);
  }
  // An empty list closes right after its bracket, giving "sessionTree": [], while a filled one
  // closes on a line of its own.
  out += trees.clients.empty() ? "],\n" : "\n  ],\n";
  out += "  \"resourceTree\": [";
  for (size_t i = 0; i < trees.channels.size(); ++i) {
    out += (i == 0 ? "\n    " : ",\n    ") + Channel(trees.channels[i]);
  }
  out += trees.channels.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace mirvactl
