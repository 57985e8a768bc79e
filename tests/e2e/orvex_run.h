#pragma once
// Runs the built orvex (or any program) with arguments, captures its
// standard output and error and its exit code, with a bounded wait.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace orvex::test {

struct RunResult {
  int Exit = -1;  // exit code, or 128 + signal
  std::string Out;
  std::string Err;
};

// Starts Program with Args; when KillAfterMs > 0 the child gets SIGKILL
// after that many milliseconds. Any run is killed after TimeoutMs. Env
// holds NAME=VALUE settings for the child, set after the display is
// removed.
inline RunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                            int KillAfterMs = 0, int TimeoutMs = 120000, const std::string& Stdin = {},
                            const std::vector<std::string>& Env = {}) {
  ScopedTempDir io;
  std::string outPath = io / "out", errPath = io / "err", inPath = io / "in";
  WriteFile(inPath, Stdin);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // No window may open in a test, whatever display the test runs on.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const auto& setting : Env) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(Program.c_str()));
    for (auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(Program.c_str(), argv.data());
    _exit(127);
  }
  RunResult r;
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
    if ((KillAfterMs > 0 && ms >= KillAfterMs) || ms >= TimeoutMs) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.Out = ReadFile(outPath);
  r.Err = ReadFile(errPath);
  return r;
}

inline RunResult RunOrvex(const std::vector<std::string>& Args, int KillAfterMs = 0) {
  return RunProgram(ORVEX_BIN, Args, KillAfterMs);
}

}  // namespace orvex::test
