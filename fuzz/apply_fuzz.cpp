// Fuzzes the apply step against a target planted with links that lead out.
// A sandbox folder holds the master, the target and, beside them, "outside"
// with sentinel files. Each input is a failure policy, a "del" list and a
// change list whose paths are built from names the trees hold (links, "..",
// ".", the job's own files); the job loads its descriptor (which purges
// "del"), then applies the change list. After each input nothing outside may
// have changed: same entries, same bytes, same modes.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "base/exceptions.h"
#include "sync/change_list.h"
#include "sync/hash_sync.h"

namespace {

namespace fs = std::filesystem;
using namespace orvex;

class QuietFront : public ISyncFront {
 public:
  bool Request(const std::string&, const std::string&) override { return true; }
  void Notify(std::string_view, std::int32_t) override {}
  void Progress(std::int32_t, std::int32_t) override {}
};

// The components change-list paths are made of.
const char* const kNames[] = {"link",
                              "abs",
                              "in",
                              "real",
                              "deep",
                              "up",
                              "sub",
                              "s1.txt",
                              "s2.txt",
                              "ro.txt",
                              "x.bak",
                              "a.txt",
                              "file.lnk",
                              "ro.lnk",
                              "..",
                              ".",
                              "job.ini",
                              "FileList.md5",
                              "FileList.md5.dirty",
                              "new.txt",
                              ""};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

fs::path gSandbox;

void Put(const fs::path& Path, const std::string& Content, fs::perms Mode = fs::perms(0644)) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Content;
  fs::permissions(Path, Mode);
}

std::string Read(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything below "outside": kind, mode and content (or link text).
using TSnapshot = std::map<std::string, std::tuple<int, unsigned, std::string>>;

TSnapshot Snapshot() {
  TSnapshot out;
  const fs::path root = gSandbox / "outside";
  out[""] = {2, static_cast<unsigned>(fs::symlink_status(root).permissions()), ""};
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    auto status = fs::symlink_status(it->path());
    std::string rel = fs::relative(it->path(), root).string();
    int kind = fs::is_symlink(status) ? 3 : fs::is_directory(status) ? 2 : 1;
    std::string content = kind == 1   ? Read(it->path())
                          : kind == 3 ? fs::read_symlink(it->path()).string()
                                      : "";
    out[rel] = {kind, static_cast<unsigned>(status.permissions()), content};
  }
  return out;
}

const TSnapshot& Sentinels() {
  static const TSnapshot before = [] {
    char name[] = "/tmp/orvex-apply-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    gSandbox = name;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(gSandbox, ignored);
    });
    const fs::path outside = gSandbox / "outside";
    Put(outside / "s1.txt", "sentinel 1");
    Put(outside / "sub/s2.txt", "sentinel 2");
    Put(outside / "ro.txt", "read-only sentinel", fs::perms(0444));
    Put(outside / "x.bak", "a backup that is not ours");
    Put(outside / "a.txt", "outside a");
    // The master holds a file for every path the change lists can name, so
    // the copies get as far as writing.
    const fs::path master = gSandbox / "master";
    for (const char* dir :
         {"", "link", "abs", "in", "real", "real/deep", "real/deep/up", "link/sub", "sub", "in/deep"})
      for (const char* file : {"s1.txt", "s2.txt", "ro.txt", "x.bak", "a.txt", "new.txt", "file.lnk",
                               "ro.lnk", "job.ini", "FileList.md5"})
        Put(master / dir / file, std::string("master ") + dir + "/" + file);
    return Snapshot();
  }();
  return before;
}

// A fresh target: plain files, a folder, and links in and out.
void ResetTarget() {
  const fs::path target = gSandbox / "target";
  fs::remove_all(target);  // removes links, never what they name
  fs::create_directories(target / "real/deep");
  Put(target / "a.txt", "target a");
  Put(target / "real/s1.txt", "target real s1");
  fs::create_symlink("../outside", target / "link");
  fs::create_symlink(gSandbox / "outside", target / "abs");
  fs::create_symlink("real", target / "in");
  fs::create_symlink("../../../outside", target / "real/deep/up");
  fs::create_symlink(gSandbox / "outside/s1.txt", target / "file.lnk");
  fs::create_symlink("../outside/ro.txt", target / "ro.lnk");
  fs::create_symlink("../outside", target / "sub");
}

// Reads one path of one to four components from the input.
std::string TakePath(const std::uint8_t*& Data, const std::uint8_t* End) {
  if (Data == End) return "a.txt";
  std::size_t parts = 1 + (*Data++ % 4);
  std::string path;
  for (std::size_t i = 0; i < parts && Data != End; ++i) {
    if (i > 0) path.push_back((*Data & 0x80) ? '/' : '\\');
    path += kNames[(*Data++ & 0x7F) % kNameCount];
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const TSnapshot& before = Sentinels();
  ResetTarget();
  const std::uint8_t* end = Data + Size;
  int policy = Size > 0 ? *Data++ % 3 : 0;
  bool forceCopy = Size > 1 ? (*Data++ & 1) : true;
  std::string del;
  int dels = Data != end ? *Data++ % 4 : 0;
  for (int i = 0; i < dels; ++i) {
    if (!del.empty()) del += ";";
    del += TakePath(Data, end) + ".bak";
  }
  TStringList changes;
  while (Data != end && changes.Count() < 32) {
    int code = 1 + (*Data++ % 3);
    changes.Add(TakePath(Data, end), code);
  }
  const fs::path descriptor = gSandbox / "target/job.ini";
  Put(descriptor, "[source]\r\nmaster=" + (gSandbox / "master").string() +
                      "\r\nlist=FileList.md5\r\nerror=" + std::to_string(policy) +
                      "\r\nForceCopy=" + (forceCopy ? "1" : "0") + "\r\ndel=" + del + "\r\n");
  try {
    auto front = std::make_shared<QuietFront>();
    THashSync job(front);
    job.LoadDescriptor(descriptor.string());  // purges "del"
    job.PrepareSource();
    job.ApplyChanges(changes, 0);
    job.FlushSettings();
    THashSync again(front);
    again.LoadDescriptor(descriptor.string());  // purges the backups the apply made
  } catch (const Exception&) {
  }
  if (Snapshot() != before) __builtin_trap();
  return 0;
}
