#pragma once
// The built orvex-server as a child process for end-to-end tests: started
// with a configuration file, waited for until it accepts connections, and
// stopped with SIGTERM (SIGKILL when it does not end in time). Every wait is
// bounded.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "platform/socket.h"
#include "support/temp_dir.h"

namespace orvex::test {

class ServerProcess {
 public:
  // Starts orvex-server with Config; its standard error goes to LogPath.
  ServerProcess(const std::string& Config, const std::string& LogPath) : FLogPath(LogPath) {
    FPid = fork();
    if (FPid == 0) {
      int err = open(LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 1);
      dup2(err, 2);
      execl(ORVEX_SERVER_BIN, ORVEX_SERVER_BIN, Config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ServerProcess() { Stop(); }

  // True once this server has bound its address (its log says so) and
  // Host:Port accepts a connection, at most TimeoutMs; false when the server
  // ended (its address may be taken by another test run) or did not come up.
  bool WaitReady(const std::string& Host, int Port, int TimeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Exited()) return false;
      // Another checkout's test may listen on the same address: only our
      // own server's word counts.
      if (Log().find("orvex-server слушает") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      try {
        TClientSocket probe;
        probe.Connect(Host, Port);
        return true;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return false;
  }

  // Ends the server at once, as a machine that dies (SIGKILL), and reaps it.
  void Kill() {
    if (FPid > 0) kill(FPid, SIGKILL);
    Stop();
  }
  // Sends SIGTERM and waits (at most TimeoutMs, then SIGKILL); returns the
  // exit code, or 128 + signal.
  int Stop(int TimeoutMs = 10000) {
    if (FPid <= 0) return FExit;
    kill(FPid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Exited()) {
      if (std::chrono::steady_clock::now() >= deadline) kill(FPid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FExit;
  }

  // Sends Signal to the running server.
  void Signal(int Signal) {
    if (FPid > 0) kill(FPid, Signal);
  }
  // True once the server's log holds Piece, at most TimeoutMs.
  bool WaitLog(const std::string& Piece, int TimeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Log().find(Piece) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  bool Exited() {
    if (FPid <= 0) return true;
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) != FPid) return false;
    FExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FPid = -1;
    return true;
  }
  int ExitCode() const { return FExit; }
  // The peak resident memory of the running server (VmHWM) in KiB; 0 when
  // it cannot be read.
  long PeakMemoryKb() const {
    std::string status = ReadFile("/proc/" + std::to_string(FPid) + "/status");
    std::size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
  }
  std::string Log() const { return ReadFile(FLogPath); }

 private:
  pid_t FPid = -1;
  int FExit = -1;
  std::string FLogPath;
};

// A random loopback address for one test's server (port 211 cannot vary),
// so that tests of several checkouts running at once rarely meet; a server
// that finds its address taken exits, and the caller tries another.
inline std::string RandomLoopbackAddress() {
  static std::mt19937 random(std::random_device{}());
  return "127." + std::to_string(8 + random() % 56) + "." + std::to_string(random() % 256) + "." +
         std::to_string(1 + random() % 254);
}

}  // namespace orvex::test
