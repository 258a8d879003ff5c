// Exclusivities across processes, read with the library's own code: the
// keys, the lock file's name and its holder records.
#include "check/cross_process_view.h"

#include "mirva.h"
#include "platform/heap_buffer.h"
#include "platform/platform.h"
#include "shared/lock_location.h"
#include "shared/lock_records.h"
#include "support/json_text.h"

namespace mirvactl {
namespace {

namespace xlock = mirva::xlock;

// The quotient packs two numbers, the upper bits above the low byte: a key of 0x0201 reads as
// "channel 2/1".
std::string ChannelText(uint32_t offset) {
  const uint32_t key = offset / xlock::kChannelSpan;
  return "channel " + std::to_string(key >> 8) + "/" + std::to_string(key & 0xFF);
}

// The length alone decides the level: a full channel span names the channel, a full PAD span names
// the PAD, and any other length is shown as the single LAD in the offset's low byte. The PAD
// number is masked to 8 bits because the division by kPadSpan leaves the channel's bits above it.
std::string ReaderText(const xlock::Range& range) {
  const std::string channel = ChannelText(range.offset);
  const uint32_t pad = (range.offset / xlock::kPadSpan) & 0xFF;
  if (range.length == xlock::kChannelSpan) return channel;
  if (range.length == xlock::kPadSpan) return "PAD " + std::to_string(pad) + " of " + channel;
  return "LAD " + std::to_string(range.offset & 0xFF) + " of PAD " + std::to_string(pad) + " of " +
         channel;
}

}  // namespace

// Value and group are copied even when the read reports failure, so that CrossProcessFindings and
// CrossProcessText can quote what was refused.
CrossProcessView ReadCrossProcess(const std::string& iniPath) {
  CrossProcessView view;
  mirva::config::SystemExclusivity read{};
  view.valid = mirva::config::ReadSystemExclusivity(iniPath.c_str(), &read);
  view.value = read.value;
  view.group = read.group;
  view.groupTooLong = read.groupTooLong;
  // The directory keeps its trailing separator: "conf/mirva.ini" gives "conf/", while a bare file
  // name gives an empty directory.
  const size_t cut = iniPath.find_last_of("/\\");
  const std::string dir = cut == std::string::npos ? "" : iniPath.substr(0, cut + 1);
  char path[mirva::config::kPathSize];
  // On failure lockFile stays empty, which the other functions take to mean that there is no
  // usable name.
  if (mirva::config::LockFilePath(dir.c_str(), iniPath.c_str(), path)) view.lockFile = path;
  return view;
}

// Returns at most one finding, so the order of the tests decides which cause is reported.
Findings CrossProcessFindings(const CrossProcessView& view, uint16_t status, bool explained) {
  const std::string key = mirva::config::kSystemExclusivityKey;
  // This comes before the test of valid, which also covers the group name's length; the other way
  // round, a value of 1 would be reported as "neither 0 nor 1".
  if (view.value == 1 && view.groupTooLong) {
    return {{Severity::kError, MIRVA_E_BAD_CONFIG, "CONFIG", mirva::config::kLockGroupKey,
             view.group, "is longer than 62 characters"}};
  }
  if (!view.valid) {
    return {{Severity::kError, MIRVA_E_BAD_CONFIG, "CONFIG", key, std::to_string(view.value),
             "is neither 0 nor 1"}};
  }
  // The lock file is blamed by elimination: the key is on, the library answered MIRVA_E_BAD_CONFIG
  // and no other finding accounts for it. With any other status the function stays silent.
  if (view.value != 1 || status != MIRVA_E_BAD_CONFIG || explained) return {};
  if (view.lockFile.empty()) {
    return {{Severity::kError, MIRVA_E_BAD_CONFIG, "CONFIG", key, "1",
             "the lock file beside the configuration cannot be named (the path would be cut)"}};
  }
  // The status does not tell which cause applies, so the message lists the possible ones, and
  // mentions the group only when one is configured.
  const std::string group = view.group.empty() ? "" : ", or GroupeVerrou names no group";
  return {{Severity::kError, MIRVA_E_BAD_CONFIG, "CONFIG", key, "1",
           "the lock file " + view.lockFile +
               " cannot be opened or may not be used: it must be a plain file with one name, "
               "not a link, writable by no one who may not write the configuration" +
               group}};
}

std::vector<OtherHold> OtherProcessHolds(const CrossProcessView& view) {
  std::vector<OtherHold> holds;
  if (view.value != 1 || view.lockFile.empty()) return holds;
  const auto file = mirva::platform::OpenLockFileToRead(view.lockFile.c_str());
  if (file == mirva::platform::kNoFile) return holds;
  // One record's worth of memory is lent to the walk, so whatever must outlive a callback is
  // copied into an OtherHold.
  mirva::platform::HeapBuffer work(sizeof(xlock::HolderRecord));
  const uint32_t self = mirva::platform::ProcessId();
  if (work) {
    auto* record = reinterpret_cast<xlock::HolderRecord*>(work.data());
    xlock::ForEachLiveRecord(file, record, [&](const xlock::HolderRecord& found) {
      // Records not marked complete are passed over, as are this process's own, since the list is
      // about other processes.
      if (found.header.state != xlock::kStateComplete || found.header.process == self) return true;
      OtherHold hold{
          found.header.process, found.header.number, found.header.client, found.header.lad, {}};
      for (uint16_t i = 0; i < found.header.count; ++i) {
        hold.readers.push_back(ReaderText(found.ranges[i]));
      }
      holds.push_back(std::move(hold));
      return true;
    });
  }
  // Reached even when the buffer could not be allocated, so the opened file is closed either way;
  // the list is then empty.
  mirva::platform::CloseLockFile(file);
  return holds;
}

// The heading is present even without holds, so the result has at least one line. A hold reads
// like "  process 4120, exclusivity 3 of client X (LAD LECT1): channel 2/1, PAD 0 of channel 2/1".
std::vector<std::string> OtherHoldsText(const std::vector<OtherHold>& holds) {
  std::vector<std::string> lines{holds.empty() ? "held by other processes: nothing"
                                               : "held by other processes:"};
  for (const OtherHold& hold : holds) {
    std::string line = "  process " + std::to_string(hold.process) + ", exclusivity " +
                       std::to_string(hold.number) + " of client " + hold.client + " (LAD " +
                       hold.lad + "):";
    for (size_t i = 0; i < hold.readers.size(); ++i)
      line += (i == 0 ? " " : ", ") + hold.readers[i];
    lines.push_back(line);
  }
  return lines;
}

// No holds gives "[]". The text fields go through JsonQuote, while the numbers are written bare.
std::string OtherHoldsJson(const std::vector<OtherHold>& holds) {
  std::string out = "[";
  for (size_t i = 0; i < holds.size(); ++i) {
    const OtherHold& hold = holds[i];
    // The std::string around the literal is needed: without it the separator and the literal would
    // be two pointers, which cannot be added.
    out += (i == 0 ? "" : ", ") + std::string("{\"process\": ") + std::to_string(hold.process) +
           ", \"exclusivity\": " + std::to_string(hold.number) +
           ", \"client\": " + JsonQuote(hold.client) + ", \"lad\": " + JsonQuote(hold.lad) +
           ", \"readers\": [";
    for (size_t r = 0; r < hold.readers.size(); ++r) {
      out += (r == 0 ? "" : ", ") + JsonQuote(hold.readers[r]);
    }
    out += "]}";
  }
  return out + "]";
}

// Tests in the same order as CrossProcessFindings, so both name the same cause; past the two
// refusals the value can only be 0 or 1.
std::string CrossProcessText(const CrossProcessView& view) {
  if (view.value == 1 && view.groupTooLong) {
    return "exclusivities across processes: on, GroupeVerrou is too long";
  }
  if (!view.valid) {
    return "exclusivities across processes: ExclusiviteSysteme=" + std::to_string(view.value) +
           " is neither 0 nor 1";
  }
  if (view.value == 0) return "exclusivities across processes: off";
  std::string text = "exclusivities across processes: on, lock file " +
                     (view.lockFile.empty() ? std::string("(no name: the configuration's identity "
                                                          "cannot be had or the path is too long)")
                                            : view.lockFile);
  if (!view.group.empty()) text += ", open to group " + view.group;
  return text;
}

// "value" is the key as read, "enabled" whether it takes effect: a value of 1 with a group name
// that is too long gives 1 and false.
std::string CrossProcessJson(const CrossProcessView& view) {
  return "{\"value\": " + std::to_string(view.value) +
         ", \"enabled\": " + (view.valid && view.value == 1 ? "true" : "false") +
         ", \"lockFile\": " + JsonQuote(view.lockFile) + ", \"group\": " + JsonQuote(view.group) +
         "}";
}

}  // namespace mirvactl
