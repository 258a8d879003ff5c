// mirvactl pcsc: the PC/SC readers with their cards, which reader each rule
// of the bridge picks and which LADs reach it; with --watch, reader and card
// events until interrupted.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "library/target.h"
#include "pcsc/readers.h"
#include "pcsc/rules.h"
#include "pcsc/settings.h"  // the bridge's (the simulator has one too)
#include "support/cli.h"
#include "support/exit_codes.h"
#include "support/hex.h"
#include "support/json_text.h"

namespace mirvactl {
namespace {

using pcsc::ReaderEvent;
using pcsc::ReaderState;
using pcsc::RulePick;

// How often --watch looks at the interrupt flag between PC/SC waits.
constexpr uint32_t kWatchSliceMs = 250;

// A signal handler may portably write only this type (or a lock-free atomic); volatile makes the
// loop in Watch read it afresh each time.
volatile std::sig_atomic_t g_interrupted = 0;

// Does nothing but set the flag, since printing or freeing memory is not allowed in a signal
// handler. Watch notices the flag when its current wait of up to 250 ms returns.
void OnInterrupt(int) {
  g_interrupted = 1;
}

const char* PcscHelp() {
  return "usage: mirvactl pcsc [--dir DIR] [--json] [--watch]\n"
         "\n"
         "Lists the PC/SC readers with their card state and ATR, then, for each reader\n"
         "rule [PCSC.Lecteur<n>] of DIR/mirva.ini (without --dir: the mirva.ini the library\n"
         "itself reads, in the Windows directory or the per-user directory) and for\n"
         "requests no rule matches, the reader it picks now and the LADs of the bridge's\n"
         "channels whose exchanges it serves. PC/SC is loaded at run time: without it, or\n"
         "with its service stopped, the command says so (exit 3, 1).\n"
         "\n"
         "  --dir DIR  configuration directory (as for every command)\n"
         "  --json     one JSON object (with --watch: one object per line)\n"
         "  --watch    then print reader and card events (reader added or removed, card\n"
         "             inserted or removed) as they happen, until interrupted\n";
}

// Empty when the reader has no ATR. The text output then leaves out the "ATR" label too, while the
// JSON keeps the key with an empty string.
std::string AtrText(const ReaderState& reader) {
  return reader.atr.empty() ? "" : HexText(reader.atr);
}

std::string ReaderJson(const ReaderState& reader) {
  return "{\"name\": " + JsonQuote(reader.name) +
         ", \"state\": " + JsonQuote(pcsc::CardStateText(reader.card)) +
         ", \"atr\": " + JsonQuote(AtrText(reader)) + "}";
}

// A pick without a reader gives null, not an empty string, so a script can tell that no reader
// fits. Two LADs A and B become "A", "B": the comma goes in front of each name but the first.
std::string PickJson(const RulePick& pick) {
  std::string lads;
  for (const auto& lad : pick.lads) lads += (lads.empty() ? "" : ", ") + JsonQuote(lad);
  return "{\"rule\": " + std::to_string(pick.number) +
         ", \"condition\": " + JsonQuote(pick.condition) +
         ", \"choice\": " + JsonQuote(pick.choice) +
         ", \"reader\": " + (pick.reader ? JsonQuote(*pick.reader) : std::string("null")) +
         ", \"lads\": [" + lads + "]}";
}

void PrintJson(const std::vector<ReaderState>& readers, const std::vector<RulePick>& picks,
               const std::string& settingsError) {
  std::string out = "{\"readers\": [";
  for (size_t i = 0; i < readers.size(); ++i) out += (i ? ", " : "") + ReaderJson(readers[i]);
  out += "],\n \"rules\": [";
  for (size_t i = 0; i < picks.size(); ++i) out += (i ? ",\n   " : "") + PickJson(picks[i]);
  out += "]";
  // The key is present only when there is something to report, so its absence means that the
  // settings were read.
  if (!settingsError.empty()) out += ",\n \"settingsError\": " + JsonQuote(settingsError);
  std::printf("%s}\n", out.c_str());
}

void PrintText(const std::vector<ReaderState>& readers, const std::vector<RulePick>& picks,
               const std::string& iniPath, const std::string& settingsError) {
  std::printf("PC/SC readers: %zu\n", readers.size());
  for (const auto& reader : readers) {
    std::string atr = AtrText(reader);
    std::printf("  %-32s %s%s%s\n", reader.name.c_str(), pcsc::CardStateText(reader.card),
                atr.empty() ? "" : "  ATR ", atr.c_str());
  }
  std::printf("\nReader rules of %s:\n", iniPath.c_str());
  if (!settingsError.empty()) std::printf("  %s\n", settingsError.c_str());
  for (const RulePick& pick : picks) {
    // Number 0 stands for the requests no rule matches, not for a numbered rule of the file.
    std::string name = pick.number == 0 ? "default" : "rule " + std::to_string(pick.number);
    std::string lads;
    for (const auto& lad : pick.lads) lads += " " + lad;
    std::printf("  %-8s %s, %s -> %s\n           LADs:%s\n", name.c_str(), pick.condition.c_str(),
                pick.choice.c_str(), pick.reader ? pick.reader->c_str() : "(no such reader)",
                lads.empty() ? " none" : lads.c_str());
  }
}

void PrintEvent(const ReaderEvent& event, bool json) {
  if (json) {
    std::printf("{\"event\": %s, \"reader\": %s}\n", JsonQuote(pcsc::EventText(event.kind)).c_str(),
                ReaderJson(event.reader).c_str());
  } else {
    std::string atr = AtrText(event.reader);
    std::printf("%s: %s%s%s\n", pcsc::EventText(event.kind), event.reader.name.c_str(),
                atr.empty() ? "" : "  ATR ", atr.c_str());
  }
  // Output to a pipe or file is held back until a buffer fills, so without the flush a program
  // reading the events would get them late.
  std::fflush(stdout);
}

int Watch(pcsc::Readers& readers, bool json) {
  // Cleared before the handlers are installed; the other way round, an interrupt arriving in
  // between would be wiped out and the loop would not stop.
  g_interrupted = 0;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  std::printf("%s\n", json ? "{\"event\": \"watching\"}" : "watching (interrupt to stop)");
  std::fflush(stdout);
  std::vector<ReaderEvent> events;
  while (g_interrupted == 0) {
    // A short wait instead of an endless one, so that the loop condition is tested several times a
    // second even when no reader changes.
    uint32_t status = readers.Watch(kWatchSliceMs, events);
    // Any status other than 0 ends the watch as a failure, before the events of that round are
    // printed; an interrupt is the normal end and gives kExitOk.
    if (status != 0) {
      std::fprintf(stderr, "mirvactl: pcsc: PC/SC stopped answering (0x%08X)\n", status);
      return kExitFailure;
    }
    for (const auto& event : events) PrintEvent(event, json);
  }
  return kExitOk;
}

bool Readable(const std::string& path) {
  return std::ifstream(path, std::ios::binary).is_open();
}

// The places the library's lookup tried, when the user did not choose.
std::string Looked(const ConfigurationFile& file) {
  // Without a per-user directory only the Windows one is named; with one, the text reads "(looked
  // at A, then B)", B being the path finally settled on.
  if (file.chosen) return "";
  return " (looked at " + file.windowsIni + (file.perUser ? ", then " + file.path : "") + ")";
}

}  // namespace

int PcscCommand(const Arguments& args) {
  ParsedOptions options;
  if (auto done = StartCommand("pcsc", args, {{"dir", true}, {"json", false}, {"watch", false}},
                               PcscHelp(), options)) {
    return *done;
  }
  std::string error;
  // StartCommand is called without noArguments, so positional arguments get this far and are
  // refused here.
  if (!options.positional.empty()) return UsageError("pcsc", "no arguments expected");
  // Whether --dir was given is passed apart from its value, because Get alone does not tell an
  // absent option from an empty one.
  const ConfigurationFile file =
      ResolveConfigurationFile({options.Get("dir"), "", options.Has("dir")});
  if (!file.chosen) {
    // Said on stderr, as run does: standard output stays the readers' alone.
    std::fprintf(stderr, "mirvactl: pcsc: configuration %s (%s)\n", file.path.c_str(),
                 ConfigurationOrigin(file).c_str());
  }
  uint32_t status = 0;
  auto readers = pcsc::OpenReaders(error, status);
  if (!readers) {
    // A null result has two causes. Status 0 means that PC/SC itself could not be had, reported as
    // a library problem (exit 3); any other status is an error code from PC/SC and gives exit 1.
    if (status == 0) {
      std::fprintf(stderr, "mirvactl: pcsc: PC/SC is not available: %s\n", error.c_str());
      return kExitLibrary;
    }
    std::fprintf(stderr, "mirvactl: pcsc: %s (0x%08X)\n", error.c_str(), status);
    return kExitFailure;
  }
  std::vector<ReaderState> present;
  status = readers->List(present);
  if (status != 0) {
    std::fprintf(stderr, "mirvactl: pcsc: the readers cannot be listed (0x%08X)\n", status);
    return kExitFailure;
  }
  const std::string& iniPath = file.path;
  mirva::pcsc::Settings settings;
  std::string settingsError;
  // Neither problem ends the command: the readers are worth listing without usable settings, so
  // the text is kept and printed with them. The file is tested first, so that a missing one is not
  // reported as invalid settings.
  if (!Readable(iniPath)) {
    settingsError = "the file does not exist" + Looked(file);
  } else if (mirva::pcsc::LoadSettings(iniPath.c_str(), settings) != 0) {
    settingsError = "the [PCSC] settings are invalid (the bridge's ProInit refuses them)";
  }
  std::vector<std::string> names;
  for (const auto& reader : present) names.push_back(reader.name);
  const auto picks = pcsc::PickReaders(settings, pcsc::BridgeLads(iniPath), names);
  const bool json = options.Has("json");
  if (json) {
    PrintJson(present, picks, settingsError);
  } else {
    PrintText(present, picks, iniPath, settingsError);
  }
  // Puts the complete list out before Watch starts, or before the exit code is returned.
  std::fflush(stdout);
  return options.Has("watch") ? Watch(*readers, json) : kExitOk;
}

}  // namespace mirvactl
