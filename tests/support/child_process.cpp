// The child process runner: fork and exec natively, CreateProcess on Windows.
#include "child_process.h"

#include <chrono>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace mirva::test {

#if defined(_WIN32)

ChildEnd RunChild(const std::string& program, const std::vector<std::string>& args,
                  uint32_t limitMs) {
  std::string line = "\"" + program + "\"";
  for (const std::string& arg : args) line += " \"" + arg + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ChildEnd end;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return end;
  }
  if (WaitForSingleObject(info.hProcess, limitMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    end.ended = true;
    // Exceptions end a process with an NTSTATUS error code (0xC0000005...).
    end.signalled = (code & 0xC0000000u) == 0xC0000000u;
    end.status = static_cast<int>(code);
  } else {
    TerminateProcess(info.hProcess, 99);
    WaitForSingleObject(info.hProcess, INFINITE);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return end;
}

#else

ChildEnd RunChild(const std::string& program, const std::vector<std::string>& args,
                  uint32_t limitMs) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ChildEnd end;
  const pid_t child = fork();
  if (child < 0) return end;
  if (child == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  end.ended = true;
  end.signalled = WIFSIGNALED(status);
  end.status = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return end;
}

#endif

}  // namespace mirva::test
