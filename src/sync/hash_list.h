#pragma once
// Hash lists: the entries of a list file (relative path + fingerprint),
// sorted by path without regard to case (CompareTextLocale; duplicates kept,
// in file order), and their comparison into a change list.
//
// A list keeps the text it parsed once, in FText; keys and data are views
// into it, valid until the next ParseList, LoadList or Clear. The parsers
// never read outside the text: a malformed line gives an entry with whatever
// key and data it has (MD5, CSV) or the CRC 0 (SFV). They throw only for a
// cancel (EAbort, polled as they go), which leaves the list incomplete. A
// text from outside goes through CheckListText first.
// Not thread-safe; one owner at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/string_list.h"

namespace orvex {

// List kinds, chosen by the sync job from the list file's extension.
enum TListKind : int {
  lkMD5 = 1,
  lkSFV = 2,
  lkCSV = 3,
};

// The kind of a list file by its name's extension: ".csv" CSV, ".sfv" SFV,
// any other MD5; no name at all (no list file) is CSV.
TListKind ListKindOfName(const std::string& ListName);
// "MD5", "SFV" or "CSV": the kind's name in texts.
std::string_view ListKindName(TListKind Kind);

// One T for each list kind, indexed by TListKind.
template <typename T>
struct TByListKind {
  T& operator[](TListKind Kind) { return Items[Kind - lkMD5]; }
  const T& operator[](TListKind Kind) const { return Items[Kind - lkMD5]; }
  auto begin() { return Items.begin(); }
  auto end() { return Items.end(); }
  std::array<T, 3> Items{};
};

// A name's own backslash in a key read from another tool's list (md5sum's
// escaped "\\"): "\" separates components in keys, so it reads as NUL,
// which no file name holds, and the job leaves such a name out.
inline constexpr char kNameBackslash = '\0';

// The longest line a list may hold: far above any path a file system takes
// (4096 bytes), so only a broken or hostile list reaches it, and low enough
// that such a list cannot make the reader take gigabytes.
inline constexpr std::size_t kMaxListLine = std::size_t{64} * 1024;

// Throws Exception ("Строка %d списка \"%s\" длиннее %d байт...") naming
// the first line of Text longer than kMaxListLine and the list (Name), and
// EAbort when a cancel is requested (WaitCancelled, polled every megabyte).
void CheckListText(std::string_view Text, const std::string& Name);

class THashList {
 public:
  virtual ~THashList() = default;

  virtual TListKind Kind() const = 0;

  int Count() const { return static_cast<int>(FEntries.size()); }
  bool Empty() const { return FEntries.empty(); }
  // The key (relative path, "\" between components) of entry Index.
  std::string_view Key(int Index) const { return View(FEntries[Index].KeyPos, FEntries[Index].KeyLen); }
  std::string_view operator[](int Index) const { return Key(Index); }
  // The fingerprint text of entry Index. MD5: the start of its line, at most
  // 32 characters and never past the line end (the digest of a sound line);
  // CSV: "time;size"; SFV: empty (see CRC).
  std::string_view Data(int Index) const;
  // SFV: the entry's CRC-32; 0 for the other kinds.
  std::uint32_t CRC(int Index) const;

  // True when entry Index of this list and entry OtherIndex of Other (a list
  // of the same kind) denote the same content. MD5: the digest texts are
  // equal without regard to case; SFV: the CRCs are equal; CSV: the time and
  // size texts are equal byte for byte.
  virtual bool SameHash(int Index, const THashList& Other, int OtherIndex) const = 0;

  // Replaces the content with the entries of a list text, sorted once.
  void ParseList(std::string Text);
  // ParseList of a text that others hold too (the master's list lines): the
  // list keeps a reference, and copies the text only when a name must be
  // rewritten ("/" in it, an escaped or quoted name). A null Text is empty.
  void ParseShared(std::shared_ptr<const std::string> Text);
  // ParseList of the whole file; a missing file reads as empty text. Throws
  // EOSError when the file exists but cannot be read.
  void LoadList(const std::string& FileName);
  void Clear();

  // The index of the first entry whose key equals Key without regard to
  // case, or -1.
  int IndexOf(std::string_view Key) const;
  // True when some key lies below the directory Dir (begins with Dir + "\"
  // without regard to case).
  bool HasKeyBelow(std::string_view Dir) const;
  // Removes the entries whose key Drop selects (the order of the others
  // stays); returns how many went.
  int RemoveKeys(const std::function<bool(std::string_view)>& Drop);
  // The keys in list order (object slots 0), e.g. to digest again exactly
  // the files a stored list names.
  TStringList KeyList() const;
  // The text of the last parse (after in-place normalisation of keys).
  const std::string& Text() const { return FShared ? *FShared : FText; }

 protected:
  struct TEntry {
    std::uint64_t KeyPos;
    std::uint64_t DataPos;  // SFV: the CRC itself
    std::uint32_t KeyLen;
    std::uint32_t DataLen;
  };

  std::string_view View(std::uint64_t Pos, std::uint32_t Len) const {
    return std::string_view(Text()).substr(Pos, Len);
  }
  // Appends the entries of Text() to the empty list and sorts them once.
  virtual void Parse() = 0;
  // Text() made the list's own (a shared text is copied), to rewrite names in.
  std::string& OwnText();
  // The one sort at the end of a parse.
  void SortEntries();

  // The parsed text: *FShared when it is shared, else FText.
  std::string FText;
  std::shared_ptr<const std::string> FShared;
  std::vector<TEntry> FEntries;
};

// "digest *path" lines; every line, even an empty one, is an entry. After
// the digest come one separator and md5sum's text/binary marker (" " or
// "*"), so a name may itself begin with a blank or "*"; a line md5sum
// escaped (a leading "\") reads with its name unescaped (kNameBackslash).
class TMD5List : public THashList {
 public:
  TListKind Kind() const override { return lkMD5; }
  bool SameHash(int Index, const THashList& Other, int OtherIndex) const override;

 protected:
  void Parse() override;
};

// "path CRC" lines; empty lines and lines beginning with ";" are skipped.
// Blanks alone before the CRC: the last one is the separator and the others
// end the name (as rhash writes "tail.txt "); a run with a tab or another
// control character in it is all separator.
class TSFVList : public THashList {
 public:
  TListKind Kind() const override { return lkSFV; }
  bool SameHash(int Index, const THashList& Other, int OtherIndex) const override;

 protected:
  void Parse() override;
};

// "path;time;size" lines; empty lines are skipped.
class TCSVList : public THashList {
 public:
  TListKind Kind() const override { return lkCSV; }
  bool SameHash(int Index, const THashList& Other, int OtherIndex) const override;

 protected:
  void Parse() override;
};

// A.ParseShared(TextA) and B.ParseShared(TextB), the two at the same time
// on this thread and one more when the texts are large. Throws what either
// parse throws (EAbort for a cancel), after both have ended.
void ParseListsTogether(THashList& A, std::shared_ptr<const std::string> TextA, THashList& B,
                        std::shared_ptr<const std::string> TextB);

// The order of list keys: exactly CompareTextLocale (<0, 0, >0), faster on
// the long ASCII prefixes that the paths of one tree share.
int CompareListKeys(std::string_view A, std::string_view B);

// A new empty list of the given kind.
std::unique_ptr<THashList> NewHashList(TListKind Kind);

// Merges two sorted lists of the same kind into Changes (emptied first): A
// is the reference (the master, or a fresh scan checked against its stored
// list). Keys only in A get foAdd (1), keys only in B foDelete (2), equal
// keys whose data differ by A.SameHash foChange (3) with A's spelling; the
// code is in the entry's object slot, the entries in merge order. Throws
// std::invalid_argument when the kinds differ.
void CompareHashLists(const THashList& A, const THashList& B, TStringList& Changes);

}  // namespace orvex
