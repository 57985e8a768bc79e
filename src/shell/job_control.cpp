// TJobControl: LoadJob, EnsureJobKind and the task-shaped run operations.
// Each task is opened with a title (mkTask) and closed with an empty mkTask
// in every case, so the progress display of any front ends with it.
#include "shell/job_control.h"

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "remote/qx_sync.h"
#include "shell/app_state.h"
#include "shell/shell_texts.h"
#include "sync/change_list.h"
#include "sync/serv_sync.h"
#include "sync/sync_texts.h"
#include "util/text_compare.h"
#include "util/text_file.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// Ends the task when the scope is left, normally or by an exception.
class TTaskGuard {
 public:
  explicit TTaskGuard(std::function<void()> End) : FEnd(std::move(End)) {}
  ~TTaskGuard() {
    try {
      FEnd();
    } catch (...) {
      // Ending a task reports nothing that could fail the run.
    }
  }
  TTaskGuard(const TTaskGuard&) = delete;
  TTaskGuard& operator=(const TTaskGuard&) = delete;

 private:
  std::function<void()> FEnd;
};

// Seconds in the general floating-point form ("1.234", "0.05", "12").
std::string SecondsText(std::int64_t Ms) {
  std::string s = Format("%.3f", {static_cast<double>(Ms) / 1000.0});
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Params into the options merged into the settings and those that govern
// this run only (kRunOnlyKeys).
void SplitRunOnlyOptions(const TStringList& Params, TStringList& Options, TStringList& RunOnly) {
  for (int i = 0; i < Params.Count(); ++i) {
    std::string name = Params.Names(i);
    bool runOnly = false;
    for (auto key : kRunOnlyKeys) runOnly = runOnly || SameText(name, key);
    (runOnly ? RunOnly : Options).Add(Params[i]);
  }
}

// How a job reaches Server, as its TLS settings ask: a value other than 0
// or 1 is an error rather than a silent plain connection. Every connection
// the factory opens uses the same TLS settings.
TSourceFactory ServerClientFactory(const std::string& Server, const TStringList& Settings) {
  std::string tls(Trim(Settings.Values(kKeyTls)));
  TTlsContextPtr context;
  if (!tls.empty() && tls != "0") {
    if (tls != "1") throw Exception(Format(kErrBadTls, {tls}));
    TTlsClientOptions options;
    options.CAFile = Trim(Settings.Values(kKeyTlsCA));
    options.CertFile = Trim(Settings.Values(kKeyTlsCert));
    options.KeyFile = Trim(Settings.Values(kKeyTlsKey));
    context = MakeTlsClientContext(options);
  }
  return [Server, context]() -> ISyncSourcePtr { return std::make_shared<TQXSync>(Server, context); };
}

// Gives Job its first connection to Server and the way to open more.
void ConnectJob(TServSync& Job, const std::string& Server, const TStringList& Settings) {
  TSourceFactory factory = ServerClientFactory(Server, Settings);
  Job.SetSource(factory());  // a failure leaves the job without a source
  Job.SetSourceFactory(std::move(factory));
}

}  // namespace

TJobControl::TJobControl(ISyncFrontPtr Front) : FSync(std::make_unique<THashSync>(std::move(Front))) {
  DeleteExecutableBackup();
}

TJobControl::~TJobControl() = default;

void TJobControl::DeleteExecutableBackup() {
  const std::string& exe = ExecutablePath();
  if (!exe.empty()) DeleteFile(exe + ".bak");
}

std::string TJobControl::ListFileOf(const std::string& DiffFile) { return ChangeFileExt(DiffFile, ".list"); }

void TJobControl::Notify(std::string_view Text, std::int32_t Kind) { FSync->Notify(Text, Kind); }

void TJobControl::LoadJob(const std::string& FileName, const TStringList* Params) {
  if (!FileName.empty()) FSync->LoadDescriptor(FileName);
  TStringList options, runOnly;
  if (Params) SplitRunOnlyOptions(*Params, options, runOnly);
  FSync->SetRunSettings(runOnly);
  // No options: nothing to merge (a merge into empty settings would still
  // normalise them and rewrite an untouched descriptor).
  if (!options.Empty()) {
    FSync->MergeSettings(options, TMergeMode::Override);
    // The options govern this run: the typed fields follow the merge.
    FSync->ReadSettings(FSync->Settings());
  }
  if (Trim(FSync->Settings().Values(kKeyVerbose)) == "1") Quiet = false;
  UpdateFields();
}

void TJobControl::EnsureJobKind() {
  std::string server(Trim(FSync->Settings().Values(kKeyServer)));
  auto* served = dynamic_cast<TServSync*>(FSync.get());
  std::unique_ptr<THashSync> job;
  if (server.empty()) {
    if (!served) return;
    job = std::make_unique<THashSync>(FSync->Front());
  } else if (served) {
    // Same kind; a source dropped by a change of server is made anew, and so
    // is one whose connection has gone (closed after a failure, or by the
    // server while the window sat idle).
    auto* client = dynamic_cast<TQXSync*>(served->Source().get());
    if (!served->Source() || (client && !client->Usable())) {
      served->SetSource(nullptr);
      ConnectJob(*served, server, FSync->Settings());
    }
    return;
  } else {
    auto next = std::make_unique<TServSync>(FSync->Front());
    ConnectJob(*next, server, FSync->Settings());  // a failure leaves the old job in place
    job = std::move(next);
  }
  job->Assign(*FSync);
  job->SetModified(false);
  // The old job goes now, writing its descriptor back when it was modified.
  FSync = std::move(job);
}

void TJobControl::StartSync() {
  std::string source = FSync->Settings().Values(kKeyMaster);
  std::string server = FSync->Settings().Values(kKeyServer);
  if (!server.empty()) source = server + "\\" + source;
  BeginTask(Format(kTaskSync, {source, FSync->Filter().Dir}));
  TTaskGuard guard([this] { EndTask(); });
  EnsureJobKind();
  FSync->Synchronize();
}

void TJobControl::ResumeSync(const std::string& DiffFile) {
  EnsureJobKind();
  BeginTask(Format(kTaskResume, {FSync->Settings().Values(kKeyMaster), FSync->Filter().Dir}));
  TTaskGuard guard([this] {
    FSync->FreeLists();
    EndTask();
  });
  TStringList changes;
  FSync->FreeLists();
  FSync->PrepareSource();
  // A change set that is not there is an error, not an empty one.
  if (!FileExists(DiffFile)) throw Exception(Format(kErrFileMissing, {DiffFile}));
  ParseChangeList(changes, FSync->ReadTextFile(DiffFile));
  FSync->LoadSourceList(ListFileOf(DiffFile));
  FSync->Apply(changes, FSync->SourceLineCount());
}

std::string TJobControl::BuildList() {
  std::string path = FSync->ListPath();
  BeginTask(Format(kTaskBuild, {path}));
  TTaskGuard guard([this] { EndTask(); });
  FSync->RebuildList();
  return path;
}

TJobControl::TCheckResult TJobControl::CheckList(bool ScanNew) {
  BeginTask(Format(kTaskCheck, {FSync->ListName(), FSync->Filter().Dir}));
  TCheckResult result;
  {
    TTaskGuard guard([this] { EndTask(); });
    std::int64_t start = TickCount();
    int count = 0;
    auto changes = FSync->CheckList(ScanNew, count);
    result.ElapsedMs = TickCount() - start;
    result.Differs = !changes->Empty();
    result.Text = ChangeSummary(*changes, count);
  }
  result.Text += "\r\n" + std::string(kCheckTime) + SecondsText(result.ElapsedMs) + " s";
  return result;
}

bool TJobControl::CompareOnly(const TUseChanges& UseChanges) {
  EnsureJobKind();
  BeginTask(Format(kTaskPrepare, {FSync->Settings().Values(kKeyMaster), FSync->Filter().Dir}));
  TTaskGuard guard([this] {
    FSync->FreeLists();
    EndTask();
  });
  auto changes = FSync->Compare();
  if (changes->Empty()) {
    FSync->NotifyFmt(kInfoNoChanges, {FSync->Settings().Values(kKeyMaster), FSync->Filter().Dir}, mkInfo);
    return false;
  }
  int refCount = FSync->TargetList() ? FSync->TargetList()->Count() : 0;
  return UseChanges(*changes, refCount, FSync->SourceLines() ? *FSync->SourceLines() : std::string_view());
}

bool TJobControl::PrepareSync(const TChooseFiles& ChooseFiles) {
  return CompareOnly([&](const TStringList& Changes, int, std::string_view SourceLines) {
    std::string diffFile, listFile;
    if (!ChooseFiles(diffFile, listFile)) return false;
    FSync->SaveChangeSet(Changes, SourceLines, diffFile, listFile);
    return true;
  });
}

}  // namespace orvex
