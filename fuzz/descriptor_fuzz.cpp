// Descriptor text of either kind (any bytes) through the settings of a job:
// reading, normalising, merging and writing must not fail; what a job
// writes, another job reads back to the same meaning, and normalising again
// changes no more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/format.h"
#include "sync/descriptor.h"
#include "sync/hash_sync.h"
#include "util/text_compare.h"

using namespace orvex;

namespace {

// Pending deletions would delete files wherever the input points the
// target: they are taken out before a job reads the settings.
void DropDel(TStringList& Settings) {
  for (int i = Settings.Count() - 1; i >= 0; --i)
    if (SameTextLocale(Settings.Names(i), kKeyDel)) Settings.Delete(i);
}

// Every negative lifetime means "unlimited" and none is written, so they
// all read back as one value.
std::string LiveText(double ListLive) {
  return ListLive < 0 ? std::string("unlimited") : Format("%.2f", {ListLive});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  std::size_t split = text.find('\0');
  std::string_view own = text.substr(0, split);
  std::string_view theirs = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);

  TStringList lines, settings;
  lines.SetText(own);
  if (Data[0] & 1)
    ReadEmbeddedSettings(lines, settings);
  else
    ReadSourceSection(lines, settings);
  DropDel(settings);

  THashSync job;
  job.ReadSettings(settings);
  TStringList written;
  job.WriteSettings(written);
  DropDel(written);

  // What was written means the same when read back (a list name with a
  // folder of its own may move into "dir" on the way; "listlive" keeps two
  // decimals), and a second round
  // writes the same text.
  THashSync again;
  again.ReadSettings(written);
  if (again.ListPath() != job.ListPath() || again.ErrorMode() != job.ErrorMode() ||
      again.ForceCopy() != job.ForceCopy() || LiveText(again.ListLive()) != LiveText(job.ListLive()) ||
      again.Filter().ExMask != job.Filter().ExMask || again.Filter().Options != job.Filter().Options)
    std::abort();
  TStringList rewritten;
  again.WriteSettings(rewritten);
  DropDel(rewritten);
  THashSync third;
  third.ReadSettings(rewritten);
  TStringList thirdText;
  third.WriteSettings(thirdText);
  DropDel(thirdText);
  if (!(rewritten == thirdText)) std::abort();

  TStringList incoming;
  incoming.SetText(theirs);
  DropDel(incoming);
  job.MergeSettings(incoming, (Data[0] & 2) ? TMergeMode::Override : TMergeMode::Priority);

  // Both carriers take the settings and give them back unchanged.
  TStringList ini{"[dvLog]", "level=4"}, sfv{"; old", "a.txt 00000000"}, back;
  WriteSourceSection(ini, written);
  ReadSourceSection(ini, back);
  if (!(back == written)) {
    // A settings line that looks like a section header ends the section.
    bool header = false;
    for (int i = 0; i < written.Count(); ++i) {
      std::string_view l = written[i];
      while (!l.empty() && static_cast<unsigned char>(l.front()) <= ' ') l.remove_prefix(1);
      while (!l.empty() && static_cast<unsigned char>(l.back()) <= ' ') l.remove_suffix(1);
      header |= l.size() >= 2 && l.front() == '[' && l.back() == ']';
    }
    if (!header) std::abort();
  }
  WriteEmbeddedSettings(sfv, written);
  ReadEmbeddedSettings(sfv, back);
  if (!(back == written)) std::abort();
  return 0;
}
