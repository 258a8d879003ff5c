// The other process of the cross-process exclusivity tests: it takes an
// exclusivity on one LAD and keeps it until the test says stop (or kills
// it). Run as
//   xproc_peer DIR SCENARIO LAD LEVEL
// with DIR the scenario directory (mirva.ini, protocol copies). The peer
// opens a session of client HOLDER on LAD (any of its names), asks for
// it at LEVEL and writes the result to DIR/ready; it then waits for the file
// DIR/stop, ends the exclusivity and exits 0. Scenarios:
//   hold         just that
//   two          the list also holds LECT3 for a second client, HOLDER2,
//                opened after HOLDER
//   reopen       opens and closes another descriptor of the lock file first
//   unload       unloads the library before it says ready
//   fork         forks a child that lives on (DIR/child: "pid")
//   fork-end     the same, and the child ends the exclusivity it inherited
//                (DIR/child: "pid result"); it writes DIR/child-gone as it
//                exits after the stop
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "harness.h"
#include "peer_process.h"
#include "shared/lock_location.h"

namespace {

using mirva::test::LoadedLibrary;

constexpr uint32_t kStopLimitMs = 60000;

struct Args {
  std::string dir;
  std::string scenario;
  std::string lad;
  std::string level;
};

void WriteWhole(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  {
    std::ofstream out(path + ".part");
    out << text << "\n";
  }
  std::rename((path + ".part").c_str(), path.c_str());
}

bool Exists(const std::string& path) {
  std::ifstream in(path);
  return in.good();
}

void WaitForStop(const std::string& dir) {
  mirva::test::WaitUntil([&] { return Exists(dir + "/stop"); }, kStopLimitMs);
}

// Another descriptor of the lock file, opened and closed: the exclusivity
// must not go with it.
bool OpenAndCloseLockFile(const std::string& dir) {
  const std::string systemDir = mirva::test::TargetPath(dir) +
#if defined(_WIN32)
                                "\\";
#else
                                "/";
#endif
  const std::string ini = systemDir + "mirva.ini";
  char path[mirva::config::kPathSize];
  if (!mirva::config::LockFilePath(systemDir.c_str(), ini.c_str(), path)) return false;
  std::FILE* other = std::fopen(path, "r+b");
  if (other == nullptr) return false;
  std::fclose(other);
  return true;
}

#if !defined(_WIN32)
// The child of a fork lives on until told to stop; with endIt it first ends
// the exclusivity it inherited.
[[noreturn]] void RunChild(const LoadedLibrary& lib, const Args& args, uint16_t number,
                           bool endIt) {
  std::ostringstream text;
  text << getpid();
  if (endIt) text << " " << lib.FinExclusivite(number);
  WriteWhole(args.dir, "child", text.str());
  WaitForStop(args.dir);
  WriteWhole(args.dir, "child-gone", "");
  _exit(0);
}

bool Fork(const LoadedLibrary& lib, const Args& args, uint16_t number) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) RunChild(lib, args, number, args.scenario == "fork-end");
  return mirva::test::WaitUntil([&] { return Exists(args.dir + "/child"); }, kStopLimitMs);
}
#endif

int Run(const Args& args) {
  mirva::test::PointLibraryAtPath(args.dir);
  LoadedLibrary lib;
  if (!lib.loaded()) return 2;
  uint16_t session = 0;
  uint8_t ladNumber = 0;
  uint16_t code = lib.OuvrirSession("HOLDER", args.lad.c_str(), &session, &ladNumber);
  uint16_t number = 0;
  std::string list = std::to_string(session) + ":" + args.level;
  if (code == MIRVA_OK && args.scenario == "two") {
    uint16_t second = 0;
    code = lib.OuvrirSession("HOLDER2", "LECT3", &second, &ladNumber);
    list += "," + std::to_string(second) + ":3";
  }
  if (code == MIRVA_OK) {
    char client[MIRVA_CLIENT_NAME_MAX + 1] = {};
    char lad[MIRVA_LAD_NAME_MAX + 1] = {};
    code = lib.DebutExclusivite(list.c_str(), client, lad, &number);
  }
  bool ok = true;
  if (args.scenario == "reopen") ok = OpenAndCloseLockFile(args.dir);
  if (args.scenario == "unload") ok = lib.Unload();
#if !defined(_WIN32)
  if (args.scenario == "fork" || args.scenario == "fork-end") ok = Fork(lib, args, number);
#endif
  WriteWhole(args.dir, "ready", std::to_string(ok ? code : 0xFFFF));
  WaitForStop(args.dir);
  if (lib.loaded() && number != 0) lib.FinExclusivite(number);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: xproc_peer DIR SCENARIO LAD LEVEL\n");
    return 2;
  }
  return Run(Args{argv[1], argv[2], argv[3], argv[4]});
}
