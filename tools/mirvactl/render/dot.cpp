// The trees as a Graphviz digraph: one cluster per tree, and a dashed edge
// from each session to the LAD whose name it was opened with.
#include <map>
#include <string>

#include "render/render.h"

namespace mirvactl {

namespace {

// Builds the DOT text piece by piece in one DotWriter, which numbers the nodes across both trees
// so that their ids cannot clash. Resources draws the channels down to the LADs and notes in
// ladIds which node carries each name. Sessions then draws clients and sessions and looks its LAD
// names up in that map, so it has to run second.
class DotWriter {
 public:
  std::string Node(const std::string& label, const char* shape) {
    std::string id = "n" + std::to_string(++count_);
    out_ += "    " + id + " [shape=" + shape + ", label=\"" + Escape(label) + "\"];\n";
    return id;
  }
  void Edge(const std::string& from, const std::string& to, const char* style = nullptr) {
    out_ += "    " + from + " -> " + to;
    if (style != nullptr) out_ += std::string(" [style=") + style + "]";
    out_ += ";\n";
  }
  void Line(const std::string& text) { out_ += text + "\n"; }
  const std::string& text() const { return out_; }

 private:
  // Quotes and backslashes get a backslash in front, since a bare quote would end the label early:
  // the three characters a"b become a\"b.
  static std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\n') {
        out += "\\n";  // a line break inside the label
        continue;
      }
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  }
  std::string out_;
  int count_ = 0;
};

// The leading line break puts the number on a label line of its own; id 0 adds nothing, not even
// an empty line.
std::string Excl(uint16_t id) {
  return id == 0 ? "" : "\nexclusivity " + NumberText(id);
}

void Resources(const Trees& trees, DotWriter& dot, std::map<std::string, std::string>& ladIds) {
  dot.Line("  subgraph cluster_resources {\n    label=\"resource tree\";");
  for (const ChannelNode& node : trees.channels) {
    const MirvaChannelRecord& c = node.channel;
    std::string channel = dot.Node(
        "channel " + std::to_string(c.channelType) + "/" + FieldText(c.index, sizeof c.index) +
            "\nprotocol " + std::to_string(c.protocol) +
            (c.outOfService != 0 ? "\nOUT OF SERVICE" : "") + Excl(c.exclusivityId),
        "box3d");
    for (const PadNode& pad : node.pads) {
      std::string padId =
          dot.Node("PAD " + std::to_string(pad.pad.padNumber) + Excl(pad.pad.exclusivityId), "box");
      dot.Edge(channel, padId);
      for (const LadNode& lad : pad.lads) {
        std::string label = "LAD " + std::to_string(lad.lad.ladNumber);
        for (const MirvaAliasRecord& name : lad.names) {
          label += "\n" + FieldText(name.name, sizeof name.name);
        }
        // The names go into the label before the node is written, because Node appends the
        // finished statement at once. A LAD without names is still drawn, but no session can be
        // linked to it.
        std::string ladId = dot.Node(label + Excl(lad.lad.exclusivityId), "ellipse");
        dot.Edge(padId, ladId);
        for (const MirvaAliasRecord& name : lad.names) {
          ladIds.emplace(FieldText(name.name, sizeof name.name), ladId);  // first one wins
        }
      }
    }
  }
  dot.Line("  }");
}

void Sessions(const Trees& trees, DotWriter& dot,
              const std::map<std::string, std::string>& ladIds) {
  dot.Line("  subgraph cluster_sessions {\n    label=\"session tree\";");
  // Session node to LAD node. The edges wait here until the cluster is closed: in DOT, an edge
  // written inside a subgraph makes both its ends members of it, which would pull the LADs into
  // the session cluster.
  std::map<std::string, std::string> links;
  for (const ClientNode& client : trees.clients) {
    std::string clientId =
        dot.Node("client " + FieldText(client.client.clientName, sizeof client.client.clientName) +
                     Excl(client.client.exclusivityId),
                 "house");
    for (const MirvaSessionRecord& session : client.sessions) {
      std::string ladName = FieldText(session.ladName, sizeof session.ladName);
      std::string sessionId = dot.Node("session " + NumberText(session.sessionNumber) + "\non " +
                                           ladName + Excl(session.exclusivityId),
                                       "note");
      dot.Edge(clientId, sessionId);
      auto lad = ladIds.find(ladName);
      // A session whose LAD name is not in the resource tree keeps its node and gets no dashed
      // edge.
      if (lad != ladIds.end()) links.emplace(sessionId, lad->second);
    }
  }
  dot.Line("  }");
  for (const auto& [session, lad] : links) dot.Edge(session, lad, "dashed");
}

}  // namespace

std::string RenderDot(const Trees& trees) {
  DotWriter dot;
  dot.Line("digraph mirva {\n  rankdir=LR;\n  node [fontname=\"Helvetica\"];");
  std::map<std::string, std::string> ladIds;
  // Fills ladIds, which the next call reads; in the other order no session would find its LAD.
  Resources(trees, dot, ladIds);
  Sessions(trees, dot, ladIds);
  dot.Line("}");
  return dot.text();
}

}  // namespace mirvactl
