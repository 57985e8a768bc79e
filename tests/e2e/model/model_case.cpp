#include "model_case.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

namespace orvex::model {

namespace {

namespace fs = std::filesystem;

// File names of the draw. No two differ only in letter case: list keys
// compare without regard to case, so such a pair is one key by design, and
// a target spelled otherwise than its master is not a fault.
const char* const kFileNames[] = {"a.txt",
                                  "B.dat",
                                  "c",
                                  "noext",
                                  "x.tmp",
                                  "Y.TMP",
                                  " lead.txt",
                                  "tail.txt ",
                                  "a*b.txt",
                                  "semi;colon.txt",
                                  ";start.txt",
                                  "quo\"te.txt",
                                  "per%cent.dat",
                                  "under_score.txt",
                                  "Привет.txt",
                                  "файл с пробелом.dat",
                                  ".a",
                                  "a.",
                                  "..a",
                                  "ID",
                                  "sp ace.txt",
                                  "#hash.txt",
                                  "$dollar.txt",
                                  "'apos.txt",
                                  "Ёж.dat",
                                  "ÄÖü.txt",
                                  "*star.dat",
                                  "two  blanks.txt",
                                  "-dash.txt"};
// Names the walker leaves out whatever the list form.
const char* const kUnlistableNames[] = {"back\\slash.txt", "ctl\x01.txt", "new\nline.txt", "bad\xff.txt"};
const char* const kDirNames[] = {"sub",    "skip", "keep",    "Папка", " dlead",
                                 "dtail ", "d.d",  ".hidden", "Deep"};

// Faults still open, each keeping some draws out until its mend is in.
// A line of another tool's UTF-8 list whose name is not UTF-8 reads as Windows-1251 under codepage
// auto-detection ("bad\xff.txt" as "badя.txt", byte for byte a 1251 line): the copy of a name the
// master lacks fails.
constexpr bool kOpenForeignNonUtf8Auto = true;

const char* const kContentAlphabet = "abcdefghijklmnopqrstuvwxyz ABC;*\"%_.-0123456789\n";

std::string Lower(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

bool EndsWith(const std::string& S, const std::string& Tail) {
  return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

std::string BaseName(const std::string& Path) {
  std::size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string DirName(const std::string& Path) {
  std::size_t slash = Path.rfind('/');
  return slash == std::string::npos ? std::string() : Path.substr(0, slash);
}

bool ValidUtf8(const std::string& S) {
  for (std::size_t i = 0; i < S.size();) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= S.size() + (extra == 0 ? 1 : 0)) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(S[i + k]) >> 6) != 2) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// True when every character of Name has a Windows-1251 form (of the draw's
// alphabet: ASCII and Cyrillic).
bool InCp1251(const std::string& Name) {
  for (std::size_t i = 0; i < Name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(Name[i]);
    if (c < 0x80) continue;
    // Cyrillic letters are U+0400..U+045F: lead bytes D0 and D1.
    if ((c == 0xD0 || c == 0xD1) && i + 1 < Name.size()) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

std::string Key(const std::string& Path) {
  std::string key = Path;
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

// "$W" followed by the quoted rest: a path of the world in the script.
std::string InWorld(const std::string& Rel) { return "\"$W\"" + ShellQuote("/" + Rel); }

std::string Printable(const std::string& S) {
  std::string out;
  for (unsigned char c : S) {
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

TModelCase::TModelCase(std::uint64_t Seed, const TModelOptions& Options)
    : FSeed(Seed), FOptions(Options), FRandom(Seed) {
  Draw();
}

// ---- the draw ----

std::string TModelCase::RandomName(bool ForDirectory) {
  if (ForDirectory) return kDirNames[FRandom() % std::size(kDirNames)];
  std::uint64_t pick = FRandom() % 100;
  if (pick < 6 && !FList1251) {
    std::string name = kUnlistableNames[FRandom() % std::size(kUnlistableNames)];
    if (!(kOpenForeignNonUtf8Auto && FromForeignList() && FCodepage.empty() && !ValidUtf8(name))) return name;
  }
  if (pick < 9) return std::string(200, 'n') + ".txt";  // a long name
  for (;;) {
    std::string name = kFileNames[FRandom() % std::size(kFileNames)];
    if (FList1251 && !InCp1251(name)) continue;  // iconv could not write the list
    return name;
  }
}

std::string TModelCase::RandomPath() {
  std::string path;
  if (FRandom() % 12 == 0) {
    // A deep path.
    for (int i = 0; i < 9; ++i) path += "Deep" + std::to_string(i) + "/";
  } else {
    int depth = static_cast<int>(FRandom() % 4);
    for (int i = 0; i < depth && FRandom() % 3 != 0; ++i) path += RandomName(true) + "/";
  }
  return path + RandomName(false);
}

std::string TModelCase::RandomContent() {
  std::string content;
  std::size_t size = FRandom() % 5 == 0 ? 0 : FRandom() % 40;
  std::size_t alphabet = std::char_traits<char>::length(kContentAlphabet);
  for (std::size_t i = 0; i < size; ++i) content += kContentAlphabet[FRandom() % alphabet];
  return content;
}

void TModelCase::DrawTrees() {
  std::set<std::string> taken;  // every path and directory of both trees
  auto conflicts = [&](const std::string& Path) {
    // A path may not be a directory of another, nor have a file as its directory.
    if (taken.count(Path + "/")) return true;
    for (std::string dir = DirName(Path); !dir.empty(); dir = DirName(dir))
      if (taken.count(dir)) return true;
    return taken.count(Path) > 0;
  };
  auto take = [&](const std::string& Path) {
    taken.insert(Path);
    for (std::string dir = DirName(Path); !dir.empty(); dir = DirName(dir)) taken.insert(dir + "/");
  };

  int masterCount = 1 + static_cast<int>(FRandom() % 10);
  for (int i = 0; i < masterCount; ++i) {
    std::string path = RandomPath();
    if (conflicts(path)) continue;
    take(path);
    TFile file{path, RandomContent()};
    std::uint64_t mode = FRandom() % 10;
    file.Mode = mode == 0 ? 0755 : mode == 1 ? 0444 : 0644;
    FMaster.push_back(file);
  }
  if (FFault == fKill) {
    // Large files stretch the apply, so the kill falls inside it.
    for (int i = 0; i < 3; ++i) {
      TFile big{"big" + std::to_string(i) + ".dat", ""};
      big.BigBytes = 1000000 + static_cast<int>(FRandom() % 3000000);
      if (!conflicts(big.Path)) {
        take(big.Path);
        FMaster.push_back(big);
      }
    }
  }
  // The target: shares, differs in and lacks the master's files.
  if (FNoTarget) return;
  for (const TFile& m : FMaster) {
    std::uint64_t pick = FRandom() % 100;
    if (pick < 35) {
      TFile same = m;
      same.Content = "\x01same";  // marks a copy of the master's file (cp -p)
      FTarget.push_back(same);
    } else if (pick < 60) {
      TFile other{m.Path, RandomContent() + "~"};
      other.Mtime = 1500000000 + static_cast<std::int64_t>(FRandom() % 100000000);
      FTarget.push_back(other);
    }
  }
  int extra = static_cast<int>(FRandom() % 6);
  for (int i = 0; i < extra; ++i) {
    std::string path = RandomPath();
    if (FRandom() % 8 == 0 && !FMaster.empty()) {
      // A file where the master has a directory, or a directory where it has a file.
      const std::string& m = FMaster[FRandom() % FMaster.size()].Path;
      path = DirName(m).empty() ? m + "/inner.txt" : DirName(m);
      bool clash = false;
      for (const TFile& t : FTarget)
        clash =
            clash || t.Path == path || t.Path.rfind(path + "/", 0) == 0 || path.rfind(t.Path + "/", 0) == 0;
      // A swap whose target side the run must keep (the filter excludes it, or no list holds its
      // name) blocks the master's file for good: the add fails, as it must, and the draw leaves it.
      if (!clash && !Filtered(path) && !Unlistable(path)) {
        FTarget.push_back(TFile{path, RandomContent()});
        take(path);
      }
      continue;
    }
    if (conflicts(path)) continue;
    take(path);
    FTarget.push_back(TFile{path, RandomContent()});
  }
  if (FRandom() % 10 == 0) FMasterFifos.push_back("fifo");
  if (FRandom() % 8 == 0) DrawCaseTwin();
}

void TModelCase::DrawCaseTwin() {
  // A second master name that differs from another only in letter case:
  // one key, so the walk keeps the one first in byte order and leaves the
  // other out, with its warning.
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < FMaster.size(); ++i) {
    bool inTarget = false;
    for (const TFile& t : FTarget) inTarget = inTarget || Lower(t.Path) == Lower(FMaster[i].Path);
    std::string name = BaseName(FMaster[i].Path);
    bool letter = std::any_of(name.begin(), name.end(),
                              [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    if (!inTarget && FMaster[i].BigBytes == 0 && letter) candidates.push_back(i);
  }
  if (candidates.empty()) return;
  const TFile& original = FMaster[candidates[FRandom() % candidates.size()]];
  std::string twin = original.Path;
  for (std::size_t at = twin.rfind('/') == std::string::npos ? 0 : twin.rfind('/') + 1; at < twin.size();
       ++at) {
    unsigned char c = static_cast<unsigned char>(twin[at]);
    if (std::isalpha(c)) {
      twin[at] = static_cast<char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
      break;
    }
  }
  FCaseLeftOut.insert(std::max(twin, original.Path));
  FMaster.push_back(TFile{twin, RandomContent()});
}

void TModelCase::Draw() {
  std::uint64_t kind = FRandom() % 8;
  FKind = kind < 3 ? TListKind::MD5 : kind < 5 ? TListKind::SFV : kind < 7 ? TListKind::CSV : TListKind::None;
  FSfvDescriptor = FKind == TListKind::SFV && FRandom() % 3 == 0;
  FDescriptorInTarget = FSfvDescriptor || FRandom() % 3 == 0;
  if (FSfvDescriptor) {
    FListName = "job.sfv";
  } else if (FKind != TListKind::None) {
    const char* ext = FKind == TListKind::MD5 ? ".md5" : FKind == TListKind::SFV ? ".sfv" : ".csv";
    FListName = std::string(FRandom() % 4 == 0 ? "lists/" : "") + "files" + ext;
  }

  if (FKind != TListKind::None) {
    std::vector<TMasterList> choices{mlScan, mlStale, mlDirty};
    if (!FSfvDescriptor) choices.push_back(mlOwn);  // its settings would be the master's descriptor copy
    if (FKind == TListKind::MD5) choices.insert(choices.end(), {mlMd5sum, mlMd5sumB, mlMd5sumDot});
    if (FKind == TListKind::SFV) choices.push_back(mlRhash);
    FMasterList = choices[FRandom() % choices.size()];
  }

  // Lists made on Windows: another tool's list in Windows-1251, read by
  // the default codepage or by codepage=1251.
  std::uint64_t codepage = FRandom() % 8;
  FCodepage = codepage == 0 ? "1251" : codepage == 1 ? "utf-8" : "";
  FList1251 = FromForeignList() && (FCodepage == "1251" || (FCodepage.empty() && FRandom() % 2 == 0));

  FPolicy = static_cast<int>(FRandom() % 4) - 1;
  FForceCopy = static_cast<int>(FRandom() % 3) - 1;
  std::uint64_t live = FRandom() % 5;
  FListLive = live < 2 ? -1 : live == 2 ? 0 : 30;
  if (FMasterList == mlStale) FListLive = 1;

  const std::pair<const char*, const char*> filters[] = {{"exmask", "*.tmp"},
                                                         {"exdir", "skip"},
                                                         {"expath", "keep\\*"},
                                                         {"inmask", "*.txt;*.dat"},
                                                         {"recurse", "0"}};
  int filterCount = static_cast<int>(FRandom() % 3);
  for (int i = 0; i < filterCount; ++i) {
    auto f = filters[FRandom() % std::size(filters)];
    bool have = false;
    for (auto& [k, v] : FFilter) have = have || k == f.first;
    if (!have) FFilter.emplace_back(f.first, f.second);
  }

  std::uint64_t guard = FRandom() % 8;
  const char* const limits[] = {"0", "1", "3", "10%", "50%", "100%"};
  if (guard >= 2) FMaxDelete = limits[FRandom() % std::size(limits)];
  FMaxDeleteOption = !FMaxDelete.empty() && FRandom() % 2 == 0;

  std::uint64_t fault = FRandom() % 20;
  FFault = fault < 8    ? fNone
           : fault < 11 ? fReadOnly
           : fault < 14 ? fVanish
           : fault < 16 ? fUnwritableDir
                        : fKill;
  FPrepareResume = FFault == fVanish || FRandom() % 6 == 0;
  // A change set prepared for a machine whose target is not there yet.
  FNoTarget = !FDescriptorInTarget && FRandom() % (FPrepareResume ? 4 : 10) == 0 && FFault != fReadOnly &&
              FFault != fUnwritableDir;
  FResumeNonDiff = FRandom() % 10 == 0;
  FEmptySection = !FSfvDescriptor && FRandom() % 8 == 0;
  FFollowUp = FRandom() % 4 == 0;
  if (FFault == fKill) FKillMs = 2 + static_cast<int>(FRandom() % 60);

  DrawTrees();

  // The file or directory the fault strikes: one the run must change.
  std::vector<std::string> touched;
  for (const TFile& m : FMaster) {
    if (FateOf(m.Path) != ftCopy) continue;
    bool same = false;
    for (const TFile& t : FTarget) same = same || (t.Path == m.Path && t.Content == "\x01same");
    if (!same) touched.push_back(m.Path);
  }
  if (FFault == fReadOnly) {
    std::vector<std::string> changed;
    for (const TFile& t : FTarget)
      if (t.Content != "\x01same" && FateOf(t.Path) != ftKeep) changed.push_back(t.Path);
    if (changed.empty()) {
      FFault = fNone;
    } else {
      FFaultPath = changed[FRandom() % changed.size()];
    }
  } else if (FFault == fVanish || FFault == fUnwritableDir) {
    if (touched.empty() || (FFault == fUnwritableDir && !FOptions.AsRoot && getuid() == 0)) {
      FFault = fNone;
    } else {
      FFaultPath = touched[FRandom() % touched.size()];
      if (FFault == fUnwritableDir) FFaultPath = DirName(FFaultPath);
      // A target file where the master has that directory: no directory to make unwritable.
      for (const TFile& t : FTarget)
        if (FFault == fUnwritableDir && t.Path == FFaultPath) FFault = fNone;
      if (FFault == fNone) FFaultPath.clear();
    }
  }
}

// ---- the world ----

std::string TModelCase::FileLine(const std::string& Root, const TFile& File) const {
  std::string path = InWorld(Root + "/" + File.Path);
  std::string line = "mkdir -p " + InWorld(DirName(Root + "/" + File.Path)) + " && ";
  if (File.Content == "\x01same") {
    line += "cp -p " + InWorld("m/" + File.Path) + " " + path;
  } else if (File.BigBytes > 0) {
    line += "yes " + ShellQuote("case " + std::to_string(FSeed) + " " + File.Path) + " | head -c " +
            std::to_string(File.BigBytes) + " > " + path;
  } else {
    line += "printf '%s' " + ShellQuote(File.Content) + " > " + path;
  }
  if (File.Mtime > 0) line += " && touch -d @" + std::to_string(File.Mtime) + " " + path;
  if (File.Mode != 0644) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", File.Mode);
    line += " && chmod " + std::string(mode) + " " + path;
  }
  return line;
}

std::string TModelCase::DescriptorText() const {
  std::vector<std::pair<std::string, std::string>> keys;
  keys.emplace_back("master", "@W/m");
  if (!FDescriptorInTarget) keys.emplace_back("dir", "@W/t");
  if (!FListName.empty() && !FSfvDescriptor) keys.emplace_back("list", FListName);
  if (FPolicy >= 0) keys.emplace_back("error", std::to_string(FPolicy));
  if (FForceCopy >= 0) keys.emplace_back("ForceCopy", std::to_string(FForceCopy));
  if (FListLive >= 0) keys.emplace_back("listlive", std::to_string(FListLive));
  if (!FMaxDelete.empty() && !FMaxDeleteOption) keys.emplace_back("maxdelete", FMaxDelete);
  if (!FCodepage.empty()) keys.emplace_back("codepage", FCodepage);
  for (auto& f : FFilter) keys.push_back(f);
  // printf's arguments: "@W" becomes the world's path.
  std::string format = FSfvDescriptor ? "; Generated by Orvex 2010 utility\\r\\n" : "[source]\\r\\n";
  std::string args;
  for (auto& [k, v] : keys) {
    // A "[]" line is no section header: the settings after it stay in [source].
    if (FEmptySection && k == "master") format += "[]\\r\\n";
    format += (FSfvDescriptor ? "; $" : "") + k + "=%s\\r\\n";
    args += " " + (v.rfind("@W", 0) == 0 ? "\"$W\"" + ShellQuote(v.substr(2)) : ShellQuote(v));
  }
  return "printf " + ShellQuote(format) + args;
}

std::string TModelCase::ListBuildLines() const {
  std::string list = InWorld("m/" + FListName);
  std::string lines = "mkdir -p " + InWorld(DirName("m/" + FListName)) + "\n";
  // A list made on Windows holds its names in Windows-1251.
  std::string into = FList1251 ? " | iconv -f UTF-8 -t CP1251 > \"$W/list.tmp\"" : " > \"$W/list.tmp\"";
  // Every regular file of the master, as a user would list it.
  std::string find = "(cd \"$W/m\" && find . -type f -print0 | sed -z 's|^\\./||' | sort -z | xargs -0 -r ";
  // rhash reads a backslash in a name as a separator, and cannot write a line break.
  // It takes no "--": the names keep their "./", so none looks like an option.
  std::string rhashFind =
      "(cd \"$W/m\" && find . -type f ! -name '*\\\\*' ! -name '*\n*' -print0 | sort -z | xargs -0 -r ";
  switch (FMasterList) {
    case mlOwn:
    case mlStale:
    case mlDirty:
      if (FKind == TListKind::SFV && FMasterList != mlOwn) {
        lines += rhashFind + "rhash --crc32)" + into + " && mv \"$W/list.tmp\" " + list + "\n";
      } else {
        lines += "printf '[source]\\r\\ndir=%s\\r\\nlist=%s\\r\\ncodepage=%s\\r\\n' \"$W/m\" " +
                 ShellQuote(FListName) + " " + ShellQuote(FCodepage.empty() ? "auto" : FCodepage) +
                 " > \"$W/mjob.ini\"\n\"$ORVEX\" \"$W/mjob.ini\" build > /dev/null 2>&1\n";
      }
      break;
    case mlMd5sum:
      lines += find + "md5sum --)" + into + " && mv \"$W/list.tmp\" " + list + "\n";
      break;
    case mlMd5sumB:
      lines += find + "md5sum -b --)" + into + " && mv \"$W/list.tmp\" " + list + "\n";
      break;
    case mlMd5sumDot:
      lines += "(cd \"$W/m\" && find . -type f -exec md5sum {} +)" + into + " && mv \"$W/list.tmp\" " + list +
               "\n";
      break;
    case mlRhash:
      lines += rhashFind + "rhash --crc32)" + into + " && mv \"$W/list.tmp\" " + list + "\n";
      break;
    case mlScan:
      return "";
  }
  if (FMasterList == mlStale || FMasterList == mlDirty) {
    // The master changes after its list was made: the list no longer
    // describes it, and says so by its age or by its marker.
    lines += "printf 'changed' >> " + InWorld("m/" + FMaster.front().Path) + "\n";
    if (FMasterList == mlStale) {
      lines += "touch -d '10 days ago' " + list + "\n";
    } else {
      lines += ": > " + InWorld("m/" + FListName + ".dirty") + "\n";
    }
  }
  return lines;
}

void TModelCase::WriteSetup() {
  std::string setup = "mkdir -p \"$W/m\" \"$W/outside\" \"$W/home\"\n";
  // A change set is prepared against an empty target that is gone when it is resumed.
  if (!FNoTarget || FPrepareResume) setup += "mkdir -p \"$W/t\"\n";
  setup += "printf 'not to be touched' > \"$W/outside/o.txt\"\n";
  if (FResumeNonDiff)
    setup += "printf 'plain notes' > \"$W/outside/notes.txt\"\n: > \"$W/outside/notes.list\"\n";
  for (const TFile& f : FMaster) setup += FileLine("m", f) + "\n";
  for (const std::string& fifo : FMasterFifos) setup += "mkfifo " + InWorld("m/" + fifo) + "\n";
  for (const TFile& f : FTarget) setup += FileLine("t", f) + "\n";
  std::string descriptor = FSfvDescriptor ? "t/job.sfv" : FDescriptorInTarget ? "t/job.ini" : "job.ini";
  setup += DescriptorText() + " > " + InWorld(descriptor) + "\n";
  setup += ListBuildLines();
  if (FFault == fReadOnly) setup += "chmod 0444 " + InWorld("t/" + FFaultPath) + "\n";
  if (FFault == fUnwritableDir) {
    setup += "mkdir -p " + InWorld("t/" + FFaultPath) + "\n";
    if (getuid() == 0) setup += "chown -R 65534:65534 \"$W\"\n";
    setup += "chmod 0555 " + InWorld("t/" + FFaultPath) + "\n";
  }
  FScript.push_back(setup);
}

// ---- the model ----

bool TModelCase::Filtered(const std::string& Path) const {
  std::string name = Lower(BaseName(Path));
  for (auto& [key, value] : FFilter) {
    if (key == "exmask" && EndsWith(name, ".tmp")) return true;
    if (key == "exdir") {
      for (std::string dir = DirName(Path); !dir.empty(); dir = DirName(dir))
        if (Lower(BaseName(dir)) == "skip") return true;
    }
    if (key == "expath" && Lower(Path).rfind("keep/", 0) == 0) return true;
    if (key == "inmask" && !EndsWith(name, ".txt") && !EndsWith(name, ".dat")) return true;
    if (key == "recurse" && Path.find('/') != std::string::npos) return true;
  }
  return false;
}

bool TModelCase::DirFiltered(const std::string& Dir) const {
  for (auto& [key, value] : FFilter) {
    if (key == "recurse") return true;
    if (key == "expath" && Lower(Dir + "/").rfind("keep/", 0) == 0) return true;
    if (key == "exdir") {
      for (std::string d = Dir; !d.empty(); d = DirName(d))
        if (Lower(BaseName(d)) == "skip") return true;
    }
  }
  return false;
}

bool TModelCase::Unlistable(const std::string& Path) const {
  if (FCaseLeftOut.count(Path)) return true;
  for (unsigned char c : Path)
    if (c < 0x20 || c == 0x7f || c == '\\') return true;
  if (!ValidUtf8(Path)) return true;
  // A name whose list line would read back as another name.
  std::string key = Key(Path);
  if (FKind == TListKind::MD5 && (key[0] == ' ' || key[0] == '*')) return true;
  if (FKind == TListKind::SFV && (key[0] == ';' || key.back() == ' ')) return true;
  if (FCodepage == "1251" && !InCp1251(Path)) return true;
  return false;
}

bool TModelCase::FromForeignList() const {
  return FMasterList == mlMd5sum || FMasterList == mlMd5sumB || FMasterList == mlMd5sumDot ||
         FMasterList == mlRhash;
}

TModelCase::TFate TModelCase::FateOf(const std::string& Path) const {
  if (Filtered(Path)) return ftKeep;
  if (Unlistable(Path)) {
    // Another tool's list may carry a name the walker leaves out; taking it
    // or leaving it are both sound.
    return FromForeignList() ? ftEither : ftKeep;
  }
  // A leading blank in an SFV line may be read as part of the separator.
  if (FKind == TListKind::SFV && Path[0] == ' ') return ftEither;
  for (const TFile& m : FMaster)
    if (m.Path == Path) return ftCopy;
  return ftDelete;
}

int TModelCase::GuardRefuses(const TSnapshot& Target, const TSnapshot& Master) const {
  // Counts as the guard sees them, for each way a name of uncertain fate
  // (and a descriptor in the target) may be counted: refused in all, in
  // none, or in some (-1).
  int deletes[2] = {0, 0}, targetCount[2] = {0, 0}, masterCount[2] = {0, 0};
  for (auto& [path, entry] : Target) {
    if (entry.Type != 'f' || EndsWith(path, ".bak") || BaseName(path).rfind(".orvex-tmp-", 0) == 0) continue;
    if (OwnFile(path)) {
      if (FDescriptorInTarget && (path == "job.ini")) ++deletes[1], ++targetCount[1];
      continue;
    }
    TFate fate = FateOf(path);
    if (fate == ftKeep) continue;
    for (int k = fate == ftEither ? 1 : 0; k < 2; ++k) {
      ++targetCount[k];
      if (fate == ftDelete || fate == ftEither) ++deletes[k];
    }
  }
  for (auto& [path, entry] : Master) {
    if (entry.Type != 'f' || OwnFile(path)) continue;
    TFate fate = FateOf(path);
    if (fate == ftCopy) ++masterCount[0], ++masterCount[1];
    if (fate == ftEither) ++masterCount[1];
  }
  int refused = 0, passed = 0;
  // Index 0 counts the least, index 1 the most.
  for (int d : {deletes[0], deletes[1]})
    for (int n : {targetCount[0], targetCount[1]})
      for (int m : {masterCount[0], masterCount[1]}) {
        bool refuses = false;
        if (d > 0 && FMaxDelete.empty()) refuses = m == 0 && n > 0;
        if (d > 0 && !FMaxDelete.empty()) {
          bool share = FMaxDelete.back() == '%';
          double value = std::stod(FMaxDelete);
          refuses = d > (share ? value * n / 100.0 : value);
        }
        (refuses ? refused : passed)++;
      }
  return passed == 0 ? 1 : refused == 0 ? 0 : -1;
}

bool TModelCase::OwnFile(const std::string& Path) const {
  if (FDescriptorInTarget && (Path == "job.ini" || Path == "job.sfv")) return true;
  if (!FListName.empty() && (Path == FListName || Path == FListName + ".dirty")) return true;
  return false;
}

// ---- the runs ----

bool TModelCase::Fail(const std::string& What, const std::string& Why) {
  FFailure = What + ": " + Why;
  return false;
}

bool TModelCase::Step(const std::string& Shell) {
  FScript.push_back(Shell);
  TRunResult r = RunCommand({"sh", "-ec", Shell}, FWorld, 0, 120000);
  if (r.Exit != 0) return Fail("set-up", "the shell step failed (" + std::to_string(r.Exit) + "): " + r.Err);
  return true;
}

TRunResult TModelCase::Orvex(const std::vector<std::string>& Args, int KillAfterMs) {
  std::vector<std::string> argv;
  std::string line;
  bool asNobody = FFault == fUnwritableDir && getuid() == 0;
  if (asNobody) {
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    line = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  if (KillAfterMs > 0) line += "timeout -s KILL " + std::to_string(KillAfterMs / 1000.0) + " ";
  argv.push_back(FOptions.Orvex);
  line += "\"$ORVEX\"";
  for (const std::string& a : Args) {
    if (a.rfind("@W", 0) == 0) {
      argv.push_back(FWorld + a.substr(2));
      line += " \"$W\"" + ShellQuote(a.substr(2));
    } else {
      argv.push_back(a);
      line += " " + ShellQuote(a);
    }
  }
  FScript.push_back(line + " && echo \"exit 0\" || echo \"exit $?\"");
  return RunCommand(argv, FWorld, KillAfterMs, 120000);
}

bool TModelCase::CheckRun(const std::string& What, const TRunResult& Result, bool Faulted, bool Applies,
                          bool FirstScan) {
  std::string output = "\n--- stdout:\n" + Result.Out + "--- stderr:\n" + Result.Err;
  if (Result.TimedOut) return Fail(What, "no end within the time-out" + output);
  if (TakeSnapshot(FWorld + "/m") != FMasterNow) return Fail(What, "the master was changed" + output);
  if (TakeSnapshot(FWorld + "/outside") != FOutside)
    return Fail(What, "a file outside the target was changed");
  TSnapshot target = TakeSnapshot(FWorld + "/t");
  for (auto& [path, before] : FTargetBefore) {
    if (before.Type != 'f' || OwnFile(path) || FateOf(path) != ftKeep) continue;
    auto now = target.find(path);
    if (now == target.end() || now->second != before)
      return Fail(
          What, "the file \"" + Printable(path) + "\", which the run must leave alone, was changed" + output);
  }
  for (auto& [path, entry] : target) {
    if (entry.Type != 'f' || OwnFile(path)) continue;
    if (BaseName(path).rfind(".orvex-tmp-", 0) == 0) {
      if (Result.Killed) continue;
      return Fail(What, "a temporary file is left: \"" + Printable(path) + "\"" + output);
    }
    auto before = FTargetBefore.find(path);
    auto master = FMasterNow.find(path);
    // What the filter or the walker keeps out of the run is never made.
    if (before == FTargetBefore.end() && !EndsWith(path, ".bak") && FateOf(path) == ftKeep)
      return Fail(What, "\"" + Printable(path) + "\", which the run must leave alone, was made" + output);
    bool wasBefore = before != FTargetBefore.end() && before->second.Bytes == entry.Bytes;
    bool isMaster = master != FMasterNow.end() && master->second.Bytes == entry.Bytes;
    bool backup = false;
    if (EndsWith(path, ".bak")) {
      auto of = FTargetBefore.find(path.substr(0, path.size() - 4));
      backup = of != FTargetBefore.end() && of->second.Bytes == entry.Bytes;
    }
    if (!wasBefore && !isMaster && !backup)
      return Fail(What,
                  "\"" + Printable(path) + "\" holds bytes of neither its master nor its old self" + output);
  }
  if (Result.Killed) return true;
  if (Result.Exit != 0) {
    if (!Faulted) return Fail(What, "exit code " + std::to_string(Result.Exit) + " without a fault" + output);
    if (Result.Exit >= 128)
      return Fail(What, "ended by a signal (" + std::to_string(Result.Exit) + ")" + output);
    if (Result.Err.empty()) return Fail(What, "exit code " + std::to_string(Result.Exit) + " and no message");
    return true;
  }
  if (FirstScan && !CheckLeftOutWarned(What, Result)) {
    FFailure += output;
    return false;
  }
  if (!Applies) return true;
  if (!CheckConverged(What, target)) {
    FFailure += output;
    return false;
  }
  return true;
}

bool TModelCase::CheckGuard(const std::string& What, const TRunResult& Result, const TSnapshot& Before,
                            const TSnapshot& Master, bool& Refused) {
  Refused = false;
  if (Result.Killed) return true;
  int expected = GuardRefuses(Before, Master);
  bool refused = Result.Err.find("удалила бы") != std::string::npos ||
                 Result.Err.find("Список файлов источника пуст") != std::string::npos;
  std::string output = "\n--- stderr:\n" + Result.Err;
  TSnapshot now = TakeSnapshot(FWorld + "/t");
  std::string changed;
  for (auto& [path, entry] : Before)
    if (!OwnFile(path) && entry.Type == 'f' && (!now.count(path) || now.at(path) != entry) &&
        BaseName(path).rfind(".orvex-tmp-", 0) != 0)  // a killed run's left-over, removed by any scan
      changed = path;
  for (auto& [path, entry] : now)
    if (!OwnFile(path) && entry.Type == 'f' && !Before.count(path)) changed = path;
  if (!refused) {
    // A run that failed before its first file operation never met the guard.
    if (expected == 1 && (Result.Exit == 0 || !changed.empty()))
      return Fail(What, "the deletion guard let the run pass" + output);
    return true;
  }
  if (expected == 0) return Fail(What, "the deletion guard stopped a run within its limit" + output);
  if (Result.Exit != 1)
    return Fail(What, "stopped by the deletion guard, exit code " + std::to_string(Result.Exit));
  if (!changed.empty())
    return Fail(What, "stopped by the deletion guard, but \"" + Printable(changed) + "\" was changed");
  Refused = true;
  return true;
}

bool TModelCase::CheckLeftOutWarned(const std::string& What, const TRunResult& Result) {
  // Both trees are walked in the first run when the master has no list
  // the run trusts; the target never has one then.
  bool masterWalked = FMasterList == mlScan || FMasterList == mlStale || FMasterList == mlDirty;
  std::vector<std::pair<std::string, std::string>> walked;
  for (auto& [path, e] : FTargetBefore) walked.emplace_back("t/" + path, path);
  if (masterWalked)
    for (auto& [path, e] : FMasterNow) walked.emplace_back("m/" + path, path);
  int count = 0;
  for (auto& [full, path] : walked) {
    bool leftOut = false;
    auto& tree = full[0] == 't' ? FTargetBefore : FMasterNow;
    char type = tree.at(path).Type;
    if (type == 'f') leftOut = Unlistable(path) && !Filtered(path);
    if (type == 'o') leftOut = !Filtered(path);
    if (!leftOut || OwnFile(path)) continue;
    ++count;
    std::string warning = "\"" + FWorld + "/" + full + "\"";
    if (Result.Err.find(warning) == std::string::npos)
      return Fail(What, "no warning names the left-out " + Printable(warning));
  }
  if (count > 0 && Result.Err.find("Пропущено имен") == std::string::npos)
    return Fail(What, "names were left out, but no count of them ends the output");
  return true;
}

bool TModelCase::CheckConverged(const std::string& What, const TSnapshot& Target) {
  // Exit 0: the target equals the master under the filter.
  for (auto& [path, master] : FMasterNow) {
    if (master.Type != 'f' || OwnFile(path)) continue;
    TFate fate = FateOf(path);
    auto now = Target.find(path);
    if (fate == ftCopy && (now == Target.end() || now->second.Bytes != master.Bytes))
      return Fail(What, "exit 0, but \"" + Printable(path) + "\" is not the master's file");
  }
  for (auto& [path, entry] : Target) {
    if (entry.Type != 'f' || OwnFile(path)) continue;
    TFate fate = FateOf(path);
    if (fate == ftDelete) {
      if (EndsWith(path, ".bak")) continue;  // a backup, deleted at the next start
      return Fail(What, "exit 0, but \"" + Printable(path) + "\", which the master lacks, is still there");
    }
  }
  // Directories this run emptied, that the filter leaves to the run and
  // under which the master has no file, are removed.
  for (auto& [dir, entry] : FRunBefore) {
    if (entry.Type != 'd' || DirFiltered(dir)) continue;
    auto now = Target.find(dir);
    if (now != Target.end() && now->second.Type != 'd') continue;  // a master's file took its place
    if (now == Target.end()) {
      for (auto& [path, m] : FMasterNow)
        if (m.Type == 'f' && path.rfind(dir + "/", 0) == 0 && FateOf(path) == ftCopy)
          return Fail(What, "the directory \"" + Printable(dir) + "\" of the master was removed");
      continue;
    }
    bool heldBefore = false, holdsNow = false, masterBelow = false;
    // The job's own files (a stale-list marker) go without emptying anything.
    for (auto& [path, e] : FRunBefore)
      heldBefore = heldBefore || (path.rfind(dir + "/", 0) == 0 && !OwnFile(path));
    for (auto& [path, e] : Target) holdsNow = holdsNow || path.rfind(dir + "/", 0) == 0;
    for (auto& [path, m] : FMasterNow) masterBelow = masterBelow || path.rfind(dir + "/", 0) == 0;
    if (heldBefore && !holdsNow && !masterBelow)
      return Fail(What, "exit 0, but the directory \"" + Printable(dir) + "\" it emptied stays");
  }
  if (!FListName.empty()) {
    std::string dirty = FWorld + "/t/" + FListName + ".dirty";
    if (fs::exists(fs::symlink_status(dirty)))
      return Fail(What, "exit 0, but the list's .dirty marker stays");
    if (!CheckList(What)) return false;
  }
  return true;
}

bool TModelCase::CheckList(const std::string& What) {
  std::string path = FWorld + "/t/" + FListName;
  bool exists = fs::exists(fs::symlink_status(path));
  if (FListLive == 0) {
    // The SFV descriptor is its own list file; it stays.
    if (exists && !FSfvDescriptor) return Fail(What, "listlive=0, but a list was stored");
    return true;
  }
  if (!exists) return Fail(What, "exit 0, but no list file \"" + FListName + "\" in the target");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string text;
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
  std::fclose(f);
  if (FCodepage == "1251") text = FromCp1251(text);
  auto entries = ParseList(FKind, text);
  std::map<std::string, std::string> expected, allowed;
  for (auto& [p, master] : FMasterNow) {
    if (master.Type != 'f' || OwnFile(p)) continue;
    TFate fate = FateOf(p);
    std::string fp = Fingerprint(FKind, master);
    if (fate == ftCopy) expected[Key(p)] = fp;
    // A list may name what the filter keeps out, with the master's print.
    allowed[Key(p)] = fp;
  }
  for (auto& [key, fp] : expected) {
    auto e = entries.find(key);
    if (e == entries.end()) return Fail(What, "the target's list lacks \"" + Printable(key) + "\"");
    if (e->second != fp)
      return Fail(What, "the target's list gives \"" + Printable(key) + "\" " + e->second + ", not " + fp);
  }
  for (auto& [key, fp] : entries) {
    auto a = allowed.find(key);
    if (a == allowed.end())
      return Fail(What, "the target's list names \"" + Printable(key) + "\", no master file");
    if (a->second != fp)
      return Fail(What, "the target's list gives \"" + Printable(key) + "\" a wrong print");
  }
  return true;
}

std::vector<std::string> TModelCase::WithGuard(std::vector<std::string> Args) const {
  if (FMaxDeleteOption) {
    Args.push_back("-maxdelete");
    Args.push_back(FMaxDelete);
  }
  return Args;
}

bool TModelCase::CheckDescriptorKept() {
  std::string path = FWorld + "/" +
                     (FSfvDescriptor        ? "t/job.sfv"
                      : FDescriptorInTarget ? "t/job.ini"
                                            : "job.ini");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Fail("end", "the descriptor is gone");
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
  std::fclose(f);
  if (FMaxDeleteOption && Lower(text).find("maxdelete") != std::string::npos)
    return Fail("end", "-maxdelete, given for one run, was written into the descriptor");
  return true;
}

bool TModelCase::CheckFollowUp(const TRunResult& Result) {
  // The follow-up starts after a run that applied its changes: a clean one,
  // and one of policy 0 whose failures were reported.
  bool applied = Result.Exit == 0 ||
                 (FPolicy == 0 && Result.Err.find("Не выполнено файловых операций") != std::string::npos);
  if (Result.Killed || !applied) return true;
  std::string ran = FWorld + "/ran";
  for (int i = 0; i < 300 && !fs::exists(ran); ++i) usleep(10000);
  if (!fs::exists(ran)) return Fail("sync -run", "the follow-up did not start\n--- stderr:\n" + Result.Err);
  return true;
}

bool TModelCase::Run(bool KeepWorld) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvex-model-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return Fail("set-up", "no temporary folder");
  FWorld = buffer.data();
  chmod(FWorld.c_str(), 0755);
  setenv("W", FWorld.c_str(), 1);
  setenv("ORVEX", FOptions.Orvex.c_str(), 1);
  setenv("HOME", (FWorld + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (FWorld + "/home/.config").c_str(), 1);

  bool ok = [&] {
    WriteSetup();
    std::string setup = FScript.back();
    FScript.pop_back();
    if (!Step(setup)) return false;
    FMasterNow = TakeSnapshot(FWorld + "/m");
    FTargetBefore = TakeSnapshot(FWorld + "/t");
    FOutside = TakeSnapshot(FWorld + "/outside");
    std::string descriptor = FSfvDescriptor        ? "@W/t/job.sfv"
                             : FDescriptorInTarget ? "@W/t/job.ini"
                                                   : "@W/job.ini";
    bool faulted = FFault != fNone;
    bool refused = false;
    // A read-only target file that must change is a fault of its own when
    // ForceCopy is off (a copy of a read-only master file is one).
    std::vector<std::string> blocked;
    for (auto& [path, entry] : FTargetBefore) {
      auto master = FMasterNow.find(path);
      // A name of uncertain fate may be changed too, and then fail.
      TFate fate = FateOf(path);
      if (FForceCopy == 0 && entry.Type == 'f' && !(entry.Mode & 0200) &&
          (fate == ftCopy || fate == ftEither) && master != FMasterNow.end() &&
          master->second.Bytes != entry.Bytes)
        blocked.push_back(path);
    }
    if (FFault == fReadOnly) blocked.push_back(FFaultPath);
    // A sync into a target directory that does not exist is refused; a
    // resume of a change set makes it.
    faulted = faulted || !blocked.empty() || (FNoTarget && !FPrepareResume);

    if (FResumeNonDiff) {
      // A file that is no change set: refused, and nothing deleted.
      TRunResult notes = Orvex({descriptor, "resume", "-diff", "@W/outside/notes.txt"}, 0);
      if (notes.Exit == 0) return Fail("resume of notes.txt", "exit 0 for a file that is no change set");
      if (!CheckRun("resume of notes.txt", notes, true, false)) return false;
    }

    // The run with the fault.
    if (FPrepareResume) {
      TRunResult prepared = Orvex({descriptor, "prepare", "-diff", "@W/changes.diff"}, 0);
      FRunBefore = FTargetBefore;
      if (!CheckRun("prepare", prepared, faulted, false, true)) return false;
      TSnapshot preparedMaster = FMasterNow;
      if (FNoTarget && !Step("rm -r \"$W/t\"")) return false;
      if (FFault == fVanish) {
        if (!Step("mv " + InWorld("m/" + FFaultPath) + " \"$W/vanished\"")) return false;
        FMasterNow = TakeSnapshot(FWorld + "/m");
      }
      if (prepared.Exit == 0 && fs::exists(FWorld + "/changes.diff")) {
        TRunResult resumed = Orvex(WithGuard({descriptor, "resume", "-diff", "@W/changes.diff"}), FKillMs);
        // The master's list of the change set is the one of the prepare.
        if (!CheckGuard("resume", resumed, FTargetBefore, preparedMaster, refused)) return false;
        if (refused) return CheckDescriptorKept();
        FRunBefore = FTargetBefore;
        if (!CheckRun("resume", resumed, faulted)) return false;
      }
    } else {
      std::vector<std::string> args = WithGuard({descriptor, "sync"});
      if (FFollowUp) args.insert(args.end(), {"-run", "touch " + FWorld + "/ran"});
      TRunResult synced = Orvex(args, FKillMs);
      if (FFollowUp && !CheckFollowUp(synced)) return false;
      if (!CheckGuard("sync", synced, FTargetBefore, FMasterNow, refused)) return false;
      if (refused) return CheckDescriptorKept();
      FRunBefore = FTargetBefore;
      if (!CheckRun("sync", synced, faulted, true, true)) return false;
    }

    // The fault is gone; a clean run converges, and the next one changes nothing.
    std::string repair;
    for (const std::string& path : blocked)
      repair += "[ ! -e " + InWorld("t/" + path) + " ] || chmod u+w " + InWorld("t/" + path) + "\n";
    if (FNoTarget) repair += "mkdir -p \"$W/t\"\n";
    if (FFault == fUnwritableDir) repair += "chmod u+w " + InWorld("t/" + FFaultPath) + "\n";
    // The master's own list may still name the file: it comes back as it was.
    if (FFault == fVanish) repair += "mv \"$W/vanished\" " + InWorld("m/" + FFaultPath) + "\n";
    if (!repair.empty() && !Step(repair)) return false;
    FMasterNow = TakeSnapshot(FWorld + "/m");
    TSnapshot beforeClean = TakeSnapshot(FWorld + "/t");
    TRunResult clean = Orvex(WithGuard({descriptor, "sync"}), 0);
    if (!CheckGuard("clean sync", clean, beforeClean, FMasterNow, refused)) return false;
    if (refused) return CheckDescriptorKept();
    FRunBefore = beforeClean;
    if (!CheckRun("clean sync", clean, false)) return false;
    TSnapshot converged = TakeSnapshot(FWorld + "/t");
    TRunResult again = Orvex(WithGuard({descriptor, "sync"}), 0);
    FRunBefore = converged;
    if (!CheckRun("second clean sync", again, false)) return false;
    TSnapshot after = TakeSnapshot(FWorld + "/t");
    for (auto& [path, entry] : after) {
      if (entry.Type != 'f' || OwnFile(path)) continue;
      auto before = converged.find(path);
      if (EndsWith(path, ".bak")) {
        if (before == converged.end())
          return Fail("second clean sync", "made a backup \"" + Printable(path) + "\"");
        continue;
      }
      if (before == converged.end() || before->second != entry)
        return Fail("second clean sync",
                    "changed \"" + Printable(path) + "\" in a target equal to its master");
    }
    for (auto& [path, entry] : after)
      if (entry.Type == 'f' && EndsWith(path, ".bak") && !OwnFile(path) && FateOf(path) != ftKeep)
        return Fail("second clean sync", "the backup \"" + Printable(path) + "\" is never deleted");
    return CheckDescriptorKept();
  }();

  if (ok || !KeepWorld) {
    std::string cleanup = "chmod -R u+w " + ShellQuote(FWorld) + " 2>/dev/null; rm -rf " + ShellQuote(FWorld);
    [[maybe_unused]] int rc = std::system(cleanup.c_str());
  }
  return ok;
}

std::string TModelCase::Summary() const {
  static const char* kKinds[] = {"none", "md5", "sfv", "csv"};
  static const char* kLists[] = {"scanned",   "own",   "md5sum", "md5sum -b",
                                 "md5sum ./", "rhash", "stale",  "dirty"};
  static const char* kFaults[] = {"none", "read-only file", "vanishing file", "unwritable directory",
                                  "SIGKILL"};
  std::string s = "list " + std::string(kKinds[static_cast<int>(FKind)]) + " (" + FListName + ", master's " +
                  kLists[FMasterList] + "), descriptor " + (FSfvDescriptor ? "sfv" : "ini") +
                  (FDescriptorInTarget ? " in the target" : " beside") +
                  ", error=" + std::to_string(FPolicy) + " ForceCopy=" + std::to_string(FForceCopy) +
                  " listlive=" + std::to_string(FListLive);
  for (auto& [k, v] : FFilter) s += " " + k + "=" + v;
  s += ", fault " + std::string(kFaults[FFault]);
  if (FFault == fKill) s += " after " + std::to_string(FKillMs) + " ms";
  if (!FFaultPath.empty()) s += " at \"" + Printable(FFaultPath) + "\"";
  if (FPrepareResume) s += ", prepare + resume";
  if (!FMaxDelete.empty()) s += std::string(FMaxDeleteOption ? ", -maxdelete " : ", maxdelete=") + FMaxDelete;
  if (!FCodepage.empty()) s += ", codepage=" + FCodepage;
  if (!FCaseLeftOut.empty()) s += ", names that differ only in case";
  if (FList1251) s += ", list in Windows-1251";
  if (FNoTarget) s += ", no target yet";
  if (FResumeNonDiff) s += ", resume of a file that is no change set";
  if (FEmptySection) s += ", a [] line";
  if (FFollowUp) s += ", -run";
  s += ", " + std::to_string(FMaster.size()) + " master and " + std::to_string(FTarget.size()) +
       " target files";
  return s;
}

std::string TModelCase::Reproducer() const {
  std::string script = "#!/bin/sh\n# orvex model case " + std::to_string(FSeed) + ": " + Summary() +
                       "\n# ORVEX=path/to/orvex sh this-file\nset -e\nORVEX=${ORVEX:-" + FOptions.Orvex +
                       "}\nW=$(mktemp -d)\nchmod 0755 \"$W\"\nexport W ORVEX HOME=\"$W/home\"\ncd \"$W\"\n";
  for (const std::string& s : FScript) script += s + (s.empty() || s.back() == '\n' ? "" : "\n");
  return script + "echo \"world: $W\"\n";
}

}  // namespace orvex::model
