#include "sync/hash_list.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include "base/exceptions.h"
#include "base/format.h"
#include "catalogue/list_format.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "sync/sync_texts.h"
#include "util/csv_field.h"
#include "util/text_compare.h"
#include "util/text_file.h"

namespace orvex {

// Each parser makes one pass over the kept text, appending entries that
// point into it and noting the few keys that need a change (MD5 and SFV: "/"
// to "\" and "." or empty components dropped; quoted CSV paths). Those are
// rewritten in place after the pass, in the list's own copy when the text
// is shared: a rewritten key is never longer than the text it comes from and
// the data views lie outside it. One sort follows.

namespace {

inline bool IsLineEnd(char C) { return C == '\r' || C == '\n'; }

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t Load8(const char* P) {
  std::uint64_t w;
  std::memcpy(&w, P, 8);
  return w;
}

// The high bit of each byte of W below N (N <= 128) set; the lowest such
// byte is exact (higher ones may be set by a borrow).
inline std::uint64_t BytesBelow(std::uint64_t W, unsigned N) { return (W - kOnes * N) & ~W & kHighBits; }

// The high bit of each byte of W equal to C set; the lowest exact, as above.
inline std::uint64_t BytesEqual(std::uint64_t W, char C) {
  return BytesBelow(W ^ (kOnes * static_cast<unsigned char>(C)), 1);
}

// The end of the line starting at Pos (the index of its CR, LF or the end),
// eight bytes at a time.
std::size_t LineEnd(const std::string& Text, std::size_t Pos) {
  const char* data = Text.data();
  const std::size_t n = Text.size();
  while (Pos + 8 <= n) {
    const std::uint64_t w = Load8(data + Pos);
    const std::uint64_t hits = BytesEqual(w, '\r') | BytesEqual(w, '\n');
    if (hits) return Pos + static_cast<std::size_t>(__builtin_ctzll(hits) >> 3);
    Pos += 8;
  }
  while (Pos < n && !IsLineEnd(data[Pos])) ++Pos;
  return Pos;
}

// The end of the run of characters above 32 that starts at Pos, not past
// End: an MD5 line's digest, 32 of them in a sound line.
std::size_t DigestEnd(const std::string& Text, std::size_t Pos, std::size_t End) {
  const char* data = Text.data();
  while (Pos + 8 <= End) {
    const std::uint64_t w = Load8(data + Pos);
    const std::uint64_t low = BytesBelow(w, 33);
    if (low) return Pos + static_cast<std::size_t>(__builtin_ctzll(low) >> 3);
    Pos += 8;
  }
  while (Pos<End&& static_cast<unsigned char>(data[Pos])> 32) ++Pos;
  return Pos;
}

inline bool IsKeySep(char C) { return C == '/' || C == '\\'; }

// Whether NormaliseKey would change the key Text[Begin, End): it holds a
// "/", or a "." or empty component.
bool KeyNeedsNormalising(const std::string& Text, std::size_t Begin, std::size_t End) {
  if (Begin == End) return false;
  const char* data = Text.data();
  if (std::memchr(data + Begin, '/', End - Begin)) return true;
  // A component starts at Begin and after each separator.
  std::size_t start = Begin;
  for (;;) {
    if (start == End || IsKeySep(data[start])) return true;  // empty
    if (data[start] == '.' && (start + 1 == End || IsKeySep(data[start + 1]))) return true;
    const void* sep = std::memchr(data + start, '\\', End - start);
    if (!sep) return false;
    start = static_cast<std::size_t>(static_cast<const char*>(sep) - data) + 1;
  }
}

// Past the line end at Pos: CR LF, LF or CR.
std::size_t SkipLineEnd(const std::string& Text, std::size_t Pos) {
  if (Pos < Text.size() && Text[Pos] == '\r') ++Pos;
  if (Pos < Text.size() && Text[Pos] == '\n') ++Pos;
  return Pos;
}

// Entries between two looks at a cancel while a list is parsed.
constexpr std::size_t kCancelPollEntries = 1 << 14;
// Bytes between two looks at a cancel while a text is checked.
constexpr std::size_t kCancelPollBytes = 1 << 20;

void PollCancel() {
  if (WaitCancelled()) throw EAbort();
}

// Calls OnLine(start, end) for each line of Text (end: the index of its CR,
// LF or the end of the text), in order.
template <typename F>
void ForEachLine(const std::string& Text, F OnLine) {
  std::size_t pos = 0;
  std::size_t lines = 0;
  while (pos < Text.size()) {
    const std::size_t lineEnd = LineEnd(Text, pos);
    OnLine(pos, lineEnd);
    pos = SkipLineEnd(Text, lineEnd);
    if (++lines % kCancelPollEntries == 0) PollCancel();
  }
}

// Rewrites the key Text[Begin, End) in place into its list form and returns
// its new end: "/" becomes "\\" (lists of other tools separate components
// with it, and no name of a list holds one), and "." and empty components are
// dropped, so "./a", "a/./b" and "a//b" read as the names the walker gives
// ("a", "a\\b"). A ".." component stays, for the apply step to refuse.
std::size_t NormaliseKey(std::string& Text, std::size_t Begin, std::size_t End) {
  std::size_t out = Begin;
  std::size_t pos = Begin;
  while (pos <= End) {
    std::size_t stop = pos;
    while (stop < End && Text[stop] != '/' && Text[stop] != '\\') ++stop;
    const std::size_t length = stop - pos;
    if (length > 0 && !(length == 1 && Text[pos] == '.')) {
      if (out > Begin) Text[out++] = '\\';
      for (std::size_t i = pos; i < stop; ++i) Text[out++] = Text[i];
    }
    pos = stop + 1;
  }
  return out;
}

// Undoes md5sum's escapes in the name Text[Begin, End), in place, and
// returns its new end: "\n" and "\r" become the line breaks, and "\\" the
// name's own backslash, which no key can hold (it is the separator there):
// it reads as the NUL character, which no file name has, so the job leaves
// the name out rather than read a directory into it.
std::size_t UnescapeName(std::string& Text, std::size_t Begin, std::size_t End) {
  std::size_t out = Begin;
  for (std::size_t pos = Begin; pos < End; ++pos) {
    char c = Text[pos];
    if (c == kMD5EscapeMark) {
      const char next = pos + 1 < End ? Text[pos + 1] : '\0';
      const bool pair = next == 'n' || next == 'r' || next == kMD5EscapeMark;
      c = next == 'n' ? '\n' : next == 'r' ? '\r' : kNameBackslash;
      if (pair) ++pos;
    }
    Text[out++] = c;
  }
  return out;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// The hexadecimal number of S, or 0 when S is empty or not all hex digits.
std::uint32_t ParseCRC(std::string_view S) {
  if (S.empty()) return 0;
  std::uint32_t value = 0;
  for (char c : S) {
    int digit = HexValue(c);
    if (digit < 0) return 0;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// CompareTextLocale, eight bytes at a time while both keys are ASCII: keys
// of one tree share long prefixes, and the sort spends its time in them.
// The order is exactly CompareTextLocale's (the tests hold the two side by
// side), so the sort, IndexOf and the merge agree with every other caller.
inline std::uint64_t FoldAscii8(std::uint64_t W) {
  constexpr std::uint64_t kHigh = kHighBits;
  // High bit of each byte set where 'A' <= byte <= 'Z' (bytes below 0x80).
  std::uint64_t upper = ((W + kOnes * (0x80 - 'A')) & ~(W + kOnes * (0x80 - 'Z' - 1))) & kHigh;
  return W | (upper >> 2);
}

}  // namespace

namespace {

// The number (from 1) of the first line of Text longer than kMaxListLine,
// or 0 when there is none: the exact count, run only once a long line is
// known to be there.
long long LongLineNumber(std::string_view Text) {
  std::size_t pos = 0;
  long long line = 1;
  while (pos < Text.size()) {
    std::size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = Text.size();
    if (end - pos > kMaxListLine) return line;
    pos = end;
    if (pos < Text.size() && Text[pos] == '\r') ++pos;
    if (pos < Text.size() && Text[pos] == '\n') ++pos;
    ++line;
  }
  return 0;
}

// The last CR or LF of Text, or npos.
std::size_t LastLineBreak(std::string_view Text) {
  const void* lf = memrchr(Text.data(), '\n', Text.size());
  const std::size_t lfAt = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - Text.data()) : 0;
  // Only the part after the last LF can hold a later CR.
  const std::size_t from = lf ? lfAt + 1 : 0;
  const void* cr = memrchr(Text.data() + from, '\r', Text.size() - from);
  if (cr) return static_cast<std::size_t>(static_cast<const char*>(cr) - Text.data());
  return lf ? lfAt : std::string_view::npos;
}

}  // namespace

void CheckListText(std::string_view Text, const std::string& Name) {
  // A line longer than the bound is a run of more than kMaxListLine bytes
  // without CR or LF. Each step looks at the next kMaxListLine + 1 bytes
  // from a line start and jumps past the last line break among them, found
  // from the end, so the check costs little more than a few bytes a
  // window; only a list that fails is counted line by line for its text.
  std::size_t pos = 0;
  std::size_t nextPoll = kCancelPollBytes;
  while (Text.size() - pos > kMaxListLine) {
    const std::size_t last = LastLineBreak(Text.substr(pos, kMaxListLine + 1));
    if (last == std::string_view::npos) {
      const long long line = LongLineNumber(Text);
      throw Exception(Format(kErrListLineTooLong, {line, Name, static_cast<long long>(kMaxListLine)}));
    }
    pos += last + 1;
    if (pos >= nextPoll) {
      PollCancel();
      nextPoll = pos + kCancelPollBytes;
    }
  }
}

int CompareListKeys(std::string_view A, std::string_view B) {
  const std::size_t n = std::min(A.size(), B.size());
  std::size_t i = 0;
  while (i + 8 <= n) {
    std::uint64_t a = Load8(A.data() + i), b = Load8(B.data() + i);
    if (((a | b) & 0x8080808080808080ull) != 0) break;  // a non-ASCII byte ahead
    if (a != b) {
      a = FoldAscii8(a);
      b = FoldAscii8(b);
      if (a != b) {
        a = __builtin_bswap64(a);
        b = __builtin_bswap64(b);
        return a < b ? -1 : 1;
      }
    }
    i += 8;
  }
  // Every byte so far was ASCII, so i is a character boundary of both.
  return CompareTextLocale(A.substr(i), B.substr(i));
}

namespace {

constexpr std::size_t kParallelSortMinimum = 1 << 16;
// Bytes of two texts from which they are parsed on two threads.
constexpr std::size_t kParallelParseMinimum = 1 << 20;
constexpr std::size_t kParallelSortParts = 8;

std::uint32_t ClampLength(std::size_t Length) {
  // A single key or line of 4 GiB is not a list line; cut the view there.
  return Length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(Length);
}

}  // namespace

std::string_view THashList::Data(int Index) const {
  const TEntry& entry = FEntries[Index];
  if (entry.DataLen == 0) return {};
  return View(entry.DataPos, entry.DataLen);
}

std::uint32_t THashList::CRC(int Index) const {
  return Kind() == lkSFV ? static_cast<std::uint32_t>(FEntries[Index].DataPos) : 0;
}

void THashList::ParseList(std::string Text) {
  FEntries.clear();
  FShared.reset();
  FText = std::move(Text);
  Parse();
}

void THashList::ParseShared(std::shared_ptr<const std::string> Text) {
  FEntries.clear();
  FText.clear();
  FText.shrink_to_fit();
  FShared = Text ? std::move(Text) : std::make_shared<const std::string>();
  Parse();
}

std::string& THashList::OwnText() {
  if (FShared) {
    FText = *FShared;
    FShared.reset();
  }
  return FText;
}

void THashList::SortEntries() {
  auto less = [this](const TEntry& A, const TEntry& B) {
    int c = CompareListKeys(View(A.KeyPos, A.KeyLen), View(B.KeyPos, B.KeyLen));
    if (c != 0) return c < 0;
    return A.KeyPos < B.KeyPos;  // duplicates keep their file order
  };
  // A large list is sorted in parts on several threads, then the parts are
  // merged pairwise. The order is total (ties go by position), so the result
  // is the one a single sort gives.
  // Lists this program writes come out of the walk already sorted; checking
  // costs one comparison an entry, sorting them about twenty.
  if (std::is_sorted(FEntries.begin(), FEntries.end(), less)) return;
  const std::size_t n = FEntries.size();
  std::size_t parts = 1;
  if (n >= kParallelSortMinimum) {
    const unsigned cores = std::thread::hardware_concurrency();
    while (parts * 2 <= std::min<std::size_t>(cores, kParallelSortParts)) parts *= 2;
  }
  if (parts == 1) {
    std::sort(FEntries.begin(), FEntries.end(), less);
    return;
  }
  std::vector<std::size_t> bounds(parts + 1);
  for (std::size_t k = 0; k <= parts; ++k) bounds[k] = n * k / parts;
  auto begin = FEntries.begin();
  {
    std::vector<std::jthread> workers;
    for (std::size_t k = 0; k < parts; ++k)
      workers.emplace_back([&, k] { std::sort(begin + bounds[k], begin + bounds[k + 1], less); });
  }
  for (std::size_t width = 1; width < parts; width *= 2) {
    std::vector<std::jthread> workers;
    for (std::size_t k = 0; k + width < parts; k += 2 * width) {
      const std::size_t last = std::min(k + 2 * width, parts);
      workers.emplace_back([&, k, width, last] {
        std::inplace_merge(begin + bounds[k], begin + bounds[k + width], begin + bounds[last], less);
      });
    }
  }
}

void THashList::LoadList(const std::string& FileName) { ParseList(FileToString(FileName)); }

void THashList::Clear() {
  FEntries.clear();
  FShared.reset();
  FText.clear();
  FText.shrink_to_fit();
}

int THashList::IndexOf(std::string_view Key) const {
  auto it =
      std::lower_bound(FEntries.begin(), FEntries.end(), Key, [this](const TEntry& E, std::string_view K) {
        return CompareListKeys(View(E.KeyPos, E.KeyLen), K) < 0;
      });
  if (it == FEntries.end() || CompareListKeys(View(it->KeyPos, it->KeyLen), Key) != 0) return -1;
  return static_cast<int>(it - FEntries.begin());
}

bool THashList::HasKeyBelow(std::string_view Dir) const {
  std::string prefix = std::string(Dir) + '\\';
  // Keys are sorted by folded code points, so those that begin with the
  // prefix follow one another from the first key not below it.
  auto it =
      std::lower_bound(FEntries.begin(), FEntries.end(), prefix, [this](const TEntry& E, std::string_view K) {
        return CompareListKeys(View(E.KeyPos, E.KeyLen), K) < 0;
      });
  return it != FEntries.end() && FoldText(View(it->KeyPos, it->KeyLen)).rfind(FoldText(prefix), 0) == 0;
}

int THashList::RemoveKeys(const std::function<bool(std::string_view)>& Drop) {
  auto kept = std::remove_if(FEntries.begin(), FEntries.end(),
                             [&](const TEntry& E) { return Drop(View(E.KeyPos, E.KeyLen)); });
  int removed = static_cast<int>(FEntries.end() - kept);
  FEntries.erase(kept, FEntries.end());
  return removed;
}

TStringList THashList::KeyList() const {
  TStringList keys;
  keys.Items().reserve(FEntries.size());
  for (int i = 0; i < Count(); ++i) keys.Add(std::string(Key(i)));
  return keys;
}

void TMD5List::Parse() {
  const std::string& t = Text();
  // The entries whose names must be rewritten, and whether md5sum escaped them.
  std::vector<std::pair<std::size_t, bool>> rewrite;
  FEntries.reserve(t.size() / 48);
  ForEachLine(t, [&](std::size_t lineStart, std::size_t lineEnd) {
    // md5sum marks a line whose name it escaped with a leading "\".
    const bool escaped = lineStart < lineEnd && t[lineStart] == kMD5EscapeMark;
    const std::size_t digestStart = lineStart + (escaped ? 1 : 0);
    std::size_t k = DigestEnd(t, digestStart, lineEnd);
    const std::size_t dataLen = std::min(kMD5DigestLength, k - digestStart);
    // One separator, then the text/binary marker (" " or "*"): the rest is
    // the name, so " lead.txt" and "*star" of md5sum stay themselves.
    if (k < lineEnd) ++k;
    if (k < lineEnd && (t[k] == ' ' || t[k] == '*')) ++k;
    if (escaped || KeyNeedsNormalising(t, k, lineEnd)) rewrite.emplace_back(FEntries.size(), escaped);
    FEntries.push_back({k, digestStart, ClampLength(lineEnd - k), static_cast<std::uint32_t>(dataLen)});
  });
  if (!rewrite.empty()) {
    std::string& own = OwnText();
    for (const auto& [index, isEscaped] : rewrite) {
      TEntry& entry = FEntries[index];
      const std::size_t lineEnd = entry.KeyPos + entry.KeyLen;
      const std::size_t nameEnd = isEscaped ? UnescapeName(own, entry.KeyPos, lineEnd) : lineEnd;
      entry.KeyLen = ClampLength(NormaliseKey(own, entry.KeyPos, nameEnd) - entry.KeyPos);
    }
  }
  SortEntries();
}

bool TMD5List::SameHash(int Index, const THashList& Other, int OtherIndex) const {
  std::string_view a = Data(Index), b = Other.Data(OtherIndex);
  return a == b || (a.size() == b.size() && SameText(a, b));  // equal bytes are the common case
}

void TSFVList::Parse() {
  const std::string& t = Text();
  std::vector<std::size_t> rewrite;
  ForEachLine(t, [&](std::size_t lineStart, std::size_t lineEnd) {
    if (lineEnd == lineStart || t[lineStart] == ';') return;
    const std::size_t length = lineEnd - lineStart;
    const std::size_t crcStart = length > kSFVCRCLength ? lineEnd - kSFVCRCLength : lineStart;
    const std::uint32_t crc = ParseCRC(std::string_view(t).substr(crcStart, lineEnd - crcStart));
    std::size_t keyEnd = crcStart;
    while (keyEnd > lineStart && static_cast<unsigned char>(t[keyEnd - 1]) <= 32) --keyEnd;
    // A separator of blanks alone is the one blank rhash and we write: a
    // name's own trailing blanks stay (and the job leaves such a name out).
    // Any other run (a tab in it) is all separator.
    const bool blanksOnly =
        std::all_of(t.begin() + static_cast<std::ptrdiff_t>(keyEnd),
                    t.begin() + static_cast<std::ptrdiff_t>(crcStart), [](char C) { return C == ' '; });
    if (blanksOnly && crcStart - keyEnd > 1) keyEnd = crcStart - 1;
    if (KeyNeedsNormalising(t, lineStart, keyEnd)) rewrite.push_back(FEntries.size());
    FEntries.push_back({lineStart, crc, ClampLength(keyEnd - lineStart), 0});
  });
  if (!rewrite.empty()) {
    std::string& own = OwnText();
    for (std::size_t index : rewrite) {
      TEntry& entry = FEntries[index];
      entry.KeyLen = ClampLength(NormaliseKey(own, entry.KeyPos, entry.KeyPos + entry.KeyLen) - entry.KeyPos);
    }
  }
  SortEntries();
}

bool TSFVList::SameHash(int Index, const THashList& Other, int OtherIndex) const {
  return CRC(Index) == Other.CRC(OtherIndex);
}

void TCSVList::Parse() {
  const std::string& t = Text();
  const std::size_t n = t.size();
  std::size_t pos = 0;
  std::string key;
  // Quoted keys, unquoted: written over their quoted form after the pass.
  std::vector<std::pair<std::size_t, std::string>> unquoted;
  while (pos < n) {
    std::size_t fieldStart = pos;
    if (ParseCSVField(t, pos, kCSVSep, key)) continue;  // an empty line, or the end
    // Where the field began, after the control characters the reader skipped.
    while (fieldStart < n && t[fieldStart] != kCSVSep && static_cast<unsigned char>(t[fieldStart]) < 32)
      ++fieldStart;
    if (t[fieldStart] == '"') unquoted.emplace_back(FEntries.size(), key);
    const std::size_t dataStart = pos;
    while (pos<n&& static_cast<unsigned char>(t[pos])> 32) ++pos;
    FEntries.push_back({fieldStart, dataStart, ClampLength(key.size()), ClampLength(pos - dataStart)});
    if (FEntries.size() % kCancelPollEntries == 0) PollCancel();
    if (pos < n && t[pos] == '\r') ++pos;
    if (pos < n && t[pos] == '\n') ++pos;
  }
  if (!unquoted.empty()) {
    std::string& own = OwnText();
    for (const auto& [index, value] : unquoted) value.copy(own.data() + FEntries[index].KeyPos, value.size());
  }
  SortEntries();
}

bool TCSVList::SameHash(int Index, const THashList& Other, int OtherIndex) const {
  return Data(Index) == Other.Data(OtherIndex);
}

void ParseListsTogether(THashList& A, std::shared_ptr<const std::string> TextA, THashList& B,
                        std::shared_ptr<const std::string> TextB) {
  const std::size_t size = (TextA ? TextA->size() : 0) + (TextB ? TextB->size() : 0);
  if (size < kParallelParseMinimum) {
    A.ParseShared(std::move(TextA));
    B.ParseShared(std::move(TextB));
    return;
  }
  std::exception_ptr failure;
  {
    // Another thread sees only a cancel request, never the hook's answer
    // (WaitCancelled); this one polls both.
    std::jthread other([&] {
      try {
        B.ParseShared(std::move(TextB));
      } catch (...) {
        failure = std::current_exception();
      }
    });
    A.ParseShared(std::move(TextA));
  }
  if (failure) std::rethrow_exception(failure);
}

TListKind ListKindOfName(const std::string& ListName) {
  if (ListName.empty()) return lkCSV;
  std::string ext = ExtractFileExt(ListName);
  if (SameText(ext, ".csv")) return lkCSV;
  if (SameText(ext, ".sfv")) return lkSFV;
  return lkMD5;
}

std::string_view ListKindName(TListKind Kind) {
  switch (Kind) {
    case lkMD5:
      return "MD5";
    case lkSFV:
      return "SFV";
    case lkCSV:
      break;
  }
  return "CSV";
}

std::unique_ptr<THashList> NewHashList(TListKind Kind) {
  switch (Kind) {
    case lkMD5:
      return std::make_unique<TMD5List>();
    case lkSFV:
      return std::make_unique<TSFVList>();
    case lkCSV:
      return std::make_unique<TCSVList>();
  }
  throw std::invalid_argument("unknown list kind");
}

void CompareHashLists(const THashList& A, const THashList& B, TStringList& Changes) {
  if (A.Kind() != B.Kind()) throw std::invalid_argument("CompareHashLists: lists of different kinds");
  Changes.Clear();
  const int na = A.Count(), nb = B.Count();
  int i = 0, j = 0;
  while (i < na && j < nb) {
    int c = CompareListKeys(A.Key(i), B.Key(j));
    if (c < 0) {
      Changes.Add(std::string(A.Key(i++)), 1);
    } else if (c > 0) {
      Changes.Add(std::string(B.Key(j++)), 2);
    } else {
      if (!A.SameHash(i, B, j)) Changes.Add(std::string(A.Key(i)), 3);
      ++i;
      ++j;
    }
  }
  for (; i < na; ++i) Changes.Add(std::string(A.Key(i)), 1);
  for (; j < nb; ++j) Changes.Add(std::string(B.Key(j)), 2);
}

}  // namespace orvex
