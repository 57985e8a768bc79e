// list_bench: measurements for bench/lists.sh.
//   list_bench compare KIND A B   the parse and compare of two list files, as
//                                 the sync job does them (KIND md5, sfv or
//                                 csv); prints "seconds changes peak_mb"
//   list_bench md5speed FILE      our MD5 of FILE on one thread, reading it
//                                 as the line makers do; prints "MB/s"
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/digest_block.h"
#include "catalogue/list_format.h"
#include "catalogue/md5.h"
#include "platform/directory_enum.h"
#include "sync/hash_list.h"
#include "util/text_file.h"

namespace {

// The single-stream speed: the best of three passes over the (page-cached)
// file, so that a busy moment of the machine does not lower the limit. Each
// pass reads and digests the file as the line makers do.
int MD5Speed(const char* Path) {
  using namespace orvex;
  TDigestBuffer buffer;
  double best = 0;
  for (int pass = 0; pass < 3; ++pass) {
    TFileHandle file = OpenTreeFile(Path);
    struct stat st;
    if (!file.Valid() || fstat(file.Get(), &st) != 0) return 1;
    char digest[kMD5DigestLength];
    auto start = std::chrono::steady_clock::now();
    if (!MD5FileWith(file.Get(), buffer.Data(), digest)) return 1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, double(st.st_size) / 1e6 / seconds);
  }
  std::printf("%.1f\n", best);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvex;
  if (argc == 3 && std::strcmp(argv[1], "md5speed") == 0) return MD5Speed(argv[2]);
  if (argc != 5 || std::strcmp(argv[1], "compare") != 0) {
    std::fprintf(stderr, "usage: list_bench compare md5|sfv|csv A B | list_bench md5speed FILE\n");
    return 2;
  }
  TListKind kind = std::strcmp(argv[2], "sfv") == 0   ? lkSFV
                   : std::strcmp(argv[2], "csv") == 0 ? lkCSV
                                                      : lkMD5;
  auto start = std::chrono::steady_clock::now();
  auto a = NewHashList(kind);
  auto b = NewHashList(kind);
  ParseListsTogether(*a, std::make_shared<const std::string>(FileToString(argv[3])), *b,
                     std::make_shared<const std::string>(FileToString(argv[4])));
  TStringList changes;
  CompareHashLists(*a, *b, changes);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.3f %d %.0f\n", seconds, changes.Count(), usage.ru_maxrss / 1024.0);
  return 0;
}
