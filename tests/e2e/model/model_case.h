#pragma once
// One case of the model test: a world drawn from a seed (a master tree, a
// target tree, where the master's list comes from, a descriptor, a fault),
// the runs of the built orvex a user would make in it, and the invariant
// checked after each run.
//
// Every change a case makes to the disk is a line of a shell script, so a
// failing case prints the script that makes the same world and runs the
// same commands: its reproducer.

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model_world.h"

namespace orvex::model {

struct TModelOptions {
  std::string Orvex;     // the program under test
  bool AsRoot = false;   // may run orvex as another user (setpriv)
  bool Verbose = false;  // print each case's draw
};

class TModelCase {
 public:
  TModelCase(std::uint64_t Seed, const TModelOptions& Options);

  // Builds the world in a fresh temporary folder, runs the case and checks
  // it; true when every check held. The folder is removed unless the case
  // failed and KeepWorld is set.
  bool Run(bool KeepWorld);

  // What the case drew, in one line.
  std::string Summary() const;
  // Why it failed (empty when it did not).
  const std::string& Failure() const { return FFailure; }
  // A shell script that builds the same world and runs the same commands.
  std::string Reproducer() const;
  const std::string& World() const { return FWorld; }

 private:
  enum TMasterList { mlScan, mlOwn, mlMd5sum, mlMd5sumB, mlMd5sumDot, mlRhash, mlStale, mlDirty };
  enum TFault { fNone, fReadOnly, fVanish, fUnwritableDir, fKill };
  // What the model expects of one path after a successful run.
  enum TFate { ftKeep, ftCopy, ftDelete, ftEither };

  struct TFile {
    std::string Path;  // "/" between components
    std::string Content;
    unsigned Mode = 0644;
    std::int64_t Mtime = 0;  // seconds; 0: now
    int BigBytes = 0;        // > 0: content made by the shell, this many bytes
  };

  void Draw();
  std::string RandomName(bool ForDirectory);
  std::string RandomPath();
  std::string RandomContent();
  void DrawTrees();
  void DrawCaseTwin();
  void WriteSetup();
  std::string FileLine(const std::string& Root, const TFile& File) const;
  std::string DescriptorText() const;
  std::string ListBuildLines() const;

  // The runs; each returns false (with FFailure set) when a check failed.
  bool Step(const std::string& Shell);
  TRunResult Orvex(const std::vector<std::string>& Args, int KillAfterMs);
  // Applies: exit 0 means the target must equal its master now. FirstScan:
  // the run walked the trees, and must warn of every name it left out.
  bool CheckRun(const std::string& What, const TRunResult& Result, bool Faulted, bool Applies = true,
                bool FirstScan = false);
  bool CheckLeftOutWarned(const std::string& What, const TRunResult& Result);
  // A run the deletion guard had to stop (or let pass); Refused when it
  // stopped it, rightly.
  bool CheckGuard(const std::string& What, const TRunResult& Result, const TSnapshot& Before,
                  const TSnapshot& Master, bool& Refused);
  bool CheckDescriptorKept();
  bool CheckFollowUp(const TRunResult& Result);
  std::vector<std::string> WithGuard(std::vector<std::string> Args) const;
  bool CheckConverged(const std::string& What, const TSnapshot& Target);
  bool CheckList(const std::string& What);
  bool Fail(const std::string& What, const std::string& Why);

  bool Filtered(const std::string& Path) const;
  // The filter keeps the walk out of directory Dir (or out of every one).
  bool DirFiltered(const std::string& Dir) const;
  bool Unlistable(const std::string& Path) const;
  bool FromForeignList() const;
  TFate FateOf(const std::string& Path) const;
  bool OwnFile(const std::string& Path) const;
  // Whether the deletion guard stops a sync of Master into Target:
  // 1 yes, 0 no, -1 either.
  int GuardRefuses(const TSnapshot& Target, const TSnapshot& Master) const;

  std::uint64_t FSeed;
  TModelOptions FOptions;
  std::mt19937_64 FRandom;

  // ---- the draw ----
  TListKind FKind = TListKind::None;
  std::string FListName;  // relative to the target, "/" form; empty: none
  bool FSfvDescriptor = false;
  bool FDescriptorInTarget = false;
  TMasterList FMasterList = mlScan;
  int FPolicy = -1, FForceCopy = -1, FListLive = -1;  // -1: the default
  std::vector<std::pair<std::string, std::string>> FFilter;
  std::string FMaxDelete;         // empty: none
  bool FMaxDeleteOption = false;  // given as -maxdelete to each run instead
  std::string FCodepage;          // empty: the default
  bool FList1251 = false;         // another tool's list, converted to Windows-1251
  bool FNoTarget = false;         // the target directory does not exist yet
  bool FResumeNonDiff = false;    // first a resume of a file that is no change set
  bool FEmptySection = false;     // a "[]" line inside [source]
  bool FFollowUp = false;         // the sync starts a follow-up with -run
  TFault FFault = fNone;
  bool FPrepareResume = false;
  int FKillMs = 0;
  std::string FFaultPath;
  std::vector<TFile> FMaster, FTarget;
  std::vector<std::string> FMasterFifos;
  std::set<std::string> FCaseLeftOut;  // master names the walk leaves out for a case twin

  // ---- the run ----
  std::string FWorld;
  std::vector<std::string> FScript;  // setup and runs, shell lines
  std::string FFailure;
  TSnapshot FMasterNow, FTargetBefore, FOutside;
  TSnapshot FRunBefore;  // the target before the run being checked
};

}  // namespace orvex::model
