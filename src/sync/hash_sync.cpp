// THashSync: construction, reporting and the run sequences. The settings,
// list and apply operations live in hash_sync_settings.cpp,
// hash_sync_lists.cpp and hash_sync_apply.cpp.
#include "sync/hash_sync.h"

#include "sync/change_order.h"

#include "sync/change_list.h"
#include "sync/sync_texts.h"

namespace orvex {

THashSync::THashSync(ISyncFrontPtr Front) { SetFront(std::move(Front)); }

THashSync::~THashSync() {
  try {
    FlushSettings();
  } catch (...) {
    // A destructor never fails; the settings stay unsaved.
  }
}

// A null Front is replaced by a default one, which is why Notify and Request use FFront without a
// check.
void THashSync::SetFront(ISyncFrontPtr Front) {
  FFront = Front ? std::move(Front) : std::make_shared<TDefSyncFront>();
}

// The descriptor path and dry-run flag are copied before ReadSettings, so it already runs with
// Source's values; the front changes last.
void THashSync::Assign(const THashSync& Source) {
  FSettings = Source.FSettings;
  FRunSettings = Source.FRunSettings;
  FDescriptorKind = Source.FDescriptorKind;
  FDescriptorFile = Source.FDescriptorFile;
  FDryRun = Source.FDryRun;
  ReadSettings(FSettings);
  SetFront(Source.FFront);
}

void THashSync::Notify(std::string_view Text, std::int32_t Kind) { FFront->Notify(Text, Kind); }

void THashSync::ReportLeftOut(const std::string& Path, TLeftOutReason Reason, bool IsDir) {
  Notify(LeftOutLine(Path, Reason, IsDir), mkLeftOut);
}

void THashSync::NotifyFmt(std::string_view Fmt, std::initializer_list<FormatArg> Args, std::int32_t Kind) {
  FFront->Notify(Format(Fmt, Args), Kind);
}

bool THashSync::Request(const std::string& Title, const std::string& Text) {
  return FFront->Request(Title, Text);
}

void THashSync::FreeLists() {
  FSourceList.reset();
  FTargetList.reset();
  FSourceLines.reset();
  FListsEqual = false;
}

// The returned lines are dropped at once; the call is made for the list file that GetFileList
// stores. The empty Dir selects the target tree.
void THashSync::RebuildList() { GetFileList(true, std::string()); }

std::unique_ptr<TStringList> THashSync::Compare() {
  FreeLists();
  auto result = std::make_unique<TStringList>();
  try {
    BuildLists();
    Notify(kStageCompare, mkStage);
    if (!FListsEqual) CompareHashLists(*FSourceList, *FTargetList, *result);
  } catch (...) {
    FreeLists();
    throw;
  }
  return result;
}

void THashSync::Apply(const TStringList& Changes, int RefCount) {
  // A file of the master where the target has a directory is added after
  // the deletes that empty that directory.
  TStringList ordered;
  const bool reordered = PutAddsAfterDeletesBelow(Changes, ordered);
  try {
    ApplyChanges(reordered ? ordered : Changes, RefCount);
    FlushSettings();
  } catch (...) {
    FreeLists();
    throw;
  }
  FreeLists();
}

// Relies on Compare leaving FTargetList held: its entry count, taken before anything is applied,
// becomes RefCount, and Apply then releases the lists.
void THashSync::Synchronize() {
  auto changes = Compare();
  Apply(*changes, FTargetList ? FTargetList->Count() : 0);
}

}  // namespace orvex
