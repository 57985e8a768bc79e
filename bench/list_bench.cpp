// list_bench: the parse and compare of two list files, as the sync job does
// them, for bench/lists.sh. Usage: list_bench compare KIND A B
// (KIND md5, sfv or csv). Prints "seconds changes peak_mb".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "sync/hash_list.h"
#include "util/text_file.h"

int main(int argc, char** argv) {
  using namespace orvex;
  if (argc != 5 || std::strcmp(argv[1], "compare") != 0) {
    std::fprintf(stderr, "usage: list_bench compare md5|sfv|csv A B\n");
    return 2;
  }
  TListKind kind = std::strcmp(argv[2], "sfv") == 0   ? lkSFV
                   : std::strcmp(argv[2], "csv") == 0 ? lkCSV
                                                      : lkMD5;
  auto start = std::chrono::steady_clock::now();
  auto a = NewHashList(kind);
  auto b = NewHashList(kind);
  a->LoadList(argv[3]);
  b->LoadList(argv[4]);
  TStringList changes;
  CompareHashLists(*a, *b, changes);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.3f %d %.0f\n", seconds, changes.Count(), usage.ru_maxrss / 1024.0);
  return 0;
}
