// Child processes of the integration tests (posix_spawn, a pipe, poll).
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace mirva::test {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting for ever.
int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env) {
  int pipeFds[2];
  // An early return leaves pid_ and out_ at -1, so started() is false and the destructor has
  // nothing to do. Close-on-exec keeps the pipe's original ends out of the child; the copy made on
  // standard output does not inherit the flag.
  if (argv.empty() || pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The extra entries replace the inherited ones of the same name.
  std::vector<std::string> environment = env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string inherited = *entry;
    // The equals sign stays in the name, so an extra WINDIR=x replaces WINDIR=y but not WINDIR2=y.
    std::string name = inherited.substr(0, inherited.find('=') + 1);
    bool replaced = false;
    for (const auto& extra : env) replaced = replaced || extra.compare(0, name.size(), name) == 0;
    if (!replaced) environment.push_back(inherited);
  }
  std::vector<char*> envp;
  // Pointers are taken only once environment has stopped growing, since a later push_back could
  // move the strings.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end, or reading would never see the end of the output after
  // the child exits.
  close(pipeFds[1]);
  out_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  for (;;) {
    // Buffered text comes first: one read may bring several lines, and the later calls return them
    // without polling, even after the pipe has closed.
    auto end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    if (out_ < 0) return false;
    pollfd waiter{out_, POLLIN, 0};
    int ready = poll(&waiter, 1, MillisLeft(deadline));
    if (ready <= 0) return false;
    char buffer[256];
    ssize_t got = read(out_, buffer, sizeof buffer);
    if (got <= 0) {
      close(out_);
      out_ = -1;
      // One more round finds no newline and returns false. A last line without a newline is
      // therefore not returned, though output() has it.
      continue;
    }
    pending_.append(buffer, static_cast<size_t>(got));
    output_.append(buffer, static_cast<size_t>(got));
  }
}

void ChildProcess::Interrupt() {
  if (pid_ > 0) kill(pid_, SIGINT);
}

int ChildProcess::Wait(std::chrono::milliseconds within) {
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + within;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // The pid is reaped and may be reused, so forgetting it keeps the destructor and Interrupt()
      // from signalling another process. A second Wait returns -1.
      pid_ = -1;
      std::string rest;
      // With no time to wait, this collects what the exited child left in the pipe, so output()
      // includes it.
      while (ReadLine(rest, std::chrono::milliseconds(0))) {
      }
      return status;
    }
    // Tested after waitpid, so even a zero time checks the child once.
    if (done < 0 || MillisLeft(deadline) == 0) return -1;
    usleep(10000);
  }
}

}  // namespace mirva::test
