/*
 * Runs RunBatch in-process with a command table and a context built by the tests, then checks the
 * exit code, the error text and which parameters are left. The fixture's Run fills a new context
 * for each call, but the table, parameter list and streams belong to the fixture, so a handler
 * added once serves later calls and error text adds up. Tests that start a process poll for a
 * marker file, because RunBatch returns without waiting for it.
 */
#include "shell/batch.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/exceptions.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ScopedTempDir;

// A front that records what it was told.
class RecordingFront : public TDefSyncFront {
 public:
  // Puts the kind before the text, so one string comparison checks both, as in "4:" followed by
  // the message.
  void Notify(std::string_view Text, std::int32_t Kind) override {
    Lines.push_back(std::to_string(Kind) + ":" + std::string(Text));
  }
  std::vector<std::string> Lines;
};

class RunBatchTest : public testing::Test {
 protected:
  // Overwrites the whole context, so anything set in FContext before the call is lost. Params
  // points at FParams, which lets a test see afterwards what was taken out.
  int Run(const std::string& Descriptor, const std::string& Command, TStringList ParamsIn = {}) {
    FParams = std::move(ParamsIn);
    FContext = TBatchContext{};
    FContext.Descriptor = Descriptor;
    FContext.Command = Command;
    FContext.Params = &FParams;
    FContext.CommandLine = "orvex " + Descriptor + " " + Command;
    FContext.Out = &FOut;
    FContext.Err = &FErr;
    return RunBatch(FTable, FContext);
  }

  TBatchTable FTable = DefaultBatchCommands();
  TBatchContext FContext;
  TStringList FParams;
  std::ostringstream FOut, FErr;
};

TEST_F(RunBatchTest, UnknownCommandNamesItAndTheCommandLine) {
  EXPECT_EQ(Run("job.ini", "diff"), kExitFailure);
  EXPECT_EQ(FErr.str(), "Неизвестная команда \"diff\":\norvex job.ini diff\n");
}

TEST_F(RunBatchTest, AHandlerChoosesItsExitCodes) {
  // One handler returns normally with a code of its own; the other throws, and the code then comes
  // from FailureExitCode.
  FTable.Add("sync", [](TBatchContext& C) { C.ExitCode = kExitOperationsFailed; });
  FTable.Add("check", [](TBatchContext& C) {
    C.FailureExitCode = kExitTrouble;
    throw Exception("list unreadable");
  });
  EXPECT_EQ(Run("job.ini", "sync"), kExitOperationsFailed);
  EXPECT_EQ(Run("job.ini", "check"), kExitTrouble);
  EXPECT_EQ(FErr.str(), "list unreadable\n");
}

TEST_F(RunBatchTest, RunStartsTheDescriptorAsACommandLine) {
  ScopedTempDir dir;
  std::string marker = dir / "started";
  // The upper-case "RUN" must still find the command. In "run=false" the value is the text of a
  // follow-up command, not a truth value.
  EXPECT_EQ(Run("touch '" + marker + "'", "RUN", {"run=false"}), kExitSuccess);
  EXPECT_EQ(FErr.str(), "");
  // Not waited for: give it a moment.
  for (int i = 0; i < 200 && !FileExists(marker); ++i) usleep(10000);
  EXPECT_TRUE(FileExists(marker));
  EXPECT_EQ(FContext.FollowUp, "false");
  EXPECT_EQ(FParams.Count(), 0);  // "run" was taken out
}

TEST_F(RunBatchTest, RunFailsWhenTheProgramIsMissing) {
  EXPECT_EQ(Run("/no/such/program --x", "run"), kExitFailure);
  EXPECT_NE(FErr.str().find("/no/such/program"), std::string::npos);
  EXPECT_NE(FErr.str().find(SysErrorMessage(ENOENT)), std::string::npos);
}

TEST_F(RunBatchTest, SyncWithoutTheJobIsAClearError) {
  FTable = DefaultBatchCommands();
  EXPECT_EQ(Run("job.ini", "sync"), kExitFailure);
  EXPECT_EQ(FErr.str(), "Команда \"sync\" недоступна в этой сборке программы\n");
}

TEST_F(RunBatchTest, RegisteredHandlerReplacesAndFollowUpIsReported) {
  ScopedTempDir dir;
  std::string marker = dir / "followed";
  auto front = std::make_shared<RecordingFront>();
  std::string seenDescriptor;
  // Added as "Sync" but run as "sync": names match without regard to case, and the new handler
  // takes the place of the default one.
  FTable.Add("Sync", [&](TBatchContext& C) {
    seenDescriptor = C.Descriptor;
    StartFollowUp(C, *front);
  });
  EXPECT_EQ(Run("job.ini", "sync", {"run=touch " + marker, "x=1"}), kExitSuccess);
  EXPECT_EQ(seenDescriptor, "job.ini");
  ASSERT_EQ(front->Lines.size(), 1u);
  EXPECT_EQ(front->Lines[0], "4:Запуск процесса: touch " + marker);
  for (int i = 0; i < 200 && !FileExists(marker); ++i) usleep(10000);
  EXPECT_TRUE(FileExists(marker));
  // Two parameters went in; "run" was consumed and "x=1" stays.
  EXPECT_EQ(FParams.Count(), 1);
}

TEST_F(RunBatchTest, AbortIsSilentOtherErrorsGoToTheHandler) {
  std::vector<std::string> handled;
  FTable.Add("sync", [](TBatchContext&) { throw EAbort(); });
  FTable.Add("resume", [](TBatchContext&) { throw std::runtime_error("boom"); });
  FContext.AppException = nullptr;
  EXPECT_EQ(Run("job.ini", "sync"), kExitFailure);
  // Checked before the second call because FErr is not cleared between calls.
  EXPECT_EQ(FErr.str(), "");
  EXPECT_EQ(Run("job.ini", "resume"), kExitFailure);
  EXPECT_EQ(FErr.str(), "boom\n");
}

TEST_F(RunBatchTest, CustomHandlerReceivesTheException) {
  FTable.Add("sync", [](TBatchContext&) { throw Exception("ошибка\r\nвторая строка"); });
  std::string seen;
  FParams.Clear();
  // Built by hand, since Run would reset AppException. With a handler set, the message arrives
  // there with its line break intact and FErr stays empty.
  FContext = TBatchContext{};
  FContext.Command = "sync";
  FContext.Params = &FParams;
  FContext.Err = &FErr;
  FContext.AppException = [&](const std::exception& E) { seen = ExceptionMessage(E); };
  EXPECT_EQ(RunBatch(FTable, FContext), kExitFailure);
  EXPECT_EQ(seen, "ошибка\r\nвторая строка");
  EXPECT_EQ(FErr.str(), "");
}

}  // namespace
}  // namespace orvex
