// Peer processes: fork and exec natively, CreateProcess on Windows.
#include "peer_process.h"

#include <chrono>
#include <thread>

#include "harness.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace mirva::test {

// Starts, polls and ends one child process per object, with a separate body for each platform
// behind the same methods. running_ is true from a successful Start until Wait sees the end or
// Kill forces it, and process_ means something only during that time. A Wait that times out
// changes nothing, so the caller can wait again, kill the child, or leave that to the destructor.
void SleepMs(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

PeerProcess::~PeerProcess() {
  if (running_) Kill();
}

#if defined(_WIN32)

bool PeerProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  return Start(program, args, "");
}

bool PeerProcess::Start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& output) {
  std::string line = "\"" + program + "\"";
  // Each argument is quoted so that one with spaces reaches the child as a single word.
  for (const std::string& arg : args) line += " \"" + arg + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!output.empty()) {
    // The file handle must be inheritable, and CreateProcessA is told to pass handles on only when
    // there is such a file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    out = CreateFileA(TargetPath(output).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    // STARTF_USESTDHANDLES replaces all three standard handles, so error and input are handed on
    // explicitly.
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, out != INVALID_HANDLE_VALUE, 0,
                     nullptr, nullptr, &startup, &info);
  // The child has its own copy by now, so the parent's is closed whether or not the start worked.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!started) return false;
  CloseHandle(info.hThread);
  process_ = reinterpret_cast<intptr_t>(info.hProcess);
  running_ = true;
  return true;
}

void PeerProcess::Kill() {
  if (!running_) return;
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  TerminateProcess(process, 99);
  // TerminateProcess returns before the process is gone, hence the wait.
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  running_ = false;
}

ChildEnd PeerProcess::Wait(uint32_t limitMs) {
  ChildEnd end;
  if (!running_) return end;
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  if (WaitForSingleObject(process, limitMs) != WAIT_OBJECT_0) return end;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  end.ended = true;
  // A crash ends a process with an error status whose top two bits are set: 0xC0000005, an access
  // violation, counts as signalled, while exit code 3 does not.
  end.signalled = (code & 0xC0000000u) == 0xC0000000u;
  end.status = static_cast<int>(code);
  CloseHandle(process);
  running_ = false;
  return end;
}

#else

bool PeerProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  return Start(program, args, "");
}

bool PeerProcess::Start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& output) {
  // argv points into these strings, so words must not change once argv is built. Both are ready
  // before the fork, leaving the child little to do before execv.
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (!output.empty()) {
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
    }
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stream buffers copied from the parent. Start has already
    // returned true there, so a program that cannot be run shows up as status 127 from Wait.
    _exit(127);
  }
  process_ = child;
  running_ = true;
  return true;
}

void PeerProcess::Kill() {
  if (!running_) return;
  const auto child = static_cast<pid_t>(process_);
  kill(child, SIGKILL);
  int status = 0;
  // Collects the killed child, which would otherwise remain as a zombie holding its process id.
  waitpid(child, &status, 0);
  running_ = false;
}

ChildEnd PeerProcess::Wait(uint32_t limitMs) {
  ChildEnd end;
  if (!running_) return end;
  const auto child = static_cast<pid_t>(process_);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs and its id once, when it has ended. That
  // call also collects it, so running_ must be cleared and the id not used again.
  const bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, limitMs);
  if (!ended) return end;
  running_ = false;
  end.ended = true;
  end.signalled = WIFSIGNALED(status);
  end.status = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return end;
}

#endif

}  // namespace mirva::test
