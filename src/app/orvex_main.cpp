// Placeholder entry until the shell lands: prints what the program can do.
#include <cstdio>

int main() {
  std::puts("orvex: keeps a target tree equal to a master tree by hash lists.");
  return 0;
}
