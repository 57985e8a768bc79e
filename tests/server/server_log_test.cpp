#include "server/server_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "log/file_log.h"
#include "log/log.h"
#include "server/console_log.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

// Takes the sinks ConfigureServerLog adds out again, so that other tests of
// this program see the log as it was.
void DropServerSinks() {
  TMultiLogPtr log = AppLog();
  for (int i = log->Count() - 1; i >= 0; --i) {
    TCustomLogPtr sink = log->Log(i);
    if (std::dynamic_pointer_cast<TFileLog>(sink) || std::dynamic_pointer_cast<TConsoleLog>(sink))
      log->RemoveLog(sink);
  }
}

TEST(ConfigureServerLog, OpensEachLogFileOnceAndAnewAfterItWasMoved) {
  ScopedTempDir dir;
  std::string file = dir / "server.log";
  // The program's own INI file (in the XDG folder, since none lies beside
  // the test program) and the configuration name the same file.
  const char* oldConfigHome = getenv("XDG_CONFIG_HOME");
  std::string saved = oldConfigHome ? oldConfigHome : "";
  setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  WriteFile(dir / "Dalvere/orvex.ini", "[dvLog]\nfile=" + file + "\n");
  TServerConfig config;
  config.FileName = dir / "server.ini";
  config.LogSettings.SetValue("file", file);

  ConfigureServerLog(config);
  LogMsg("first line");
  EXPECT_EQ(ReadFile(file).find("first line"), ReadFile(file).rfind("first line")) << ReadFile(file);
  EXPECT_NE(ReadFile(file).find("first line"), std::string::npos);

  // As logrotate does it: moved away, then the sinks are made again.
  std::rename(file.c_str(), (file + ".1").c_str());
  ConfigureServerLog(config);
  LogMsg("second line");
  EXPECT_NE(ReadFile(file).find("second line"), std::string::npos);
  EXPECT_EQ(ReadFile(file + ".1").find("second line"), std::string::npos);

  DropServerSinks();
  if (oldConfigHome)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace orvex
