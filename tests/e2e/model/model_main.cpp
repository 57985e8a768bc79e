// The randomized model test of the whole program: it draws worlds (trees,
// lists, descriptors, faults) from a seed, runs the built orvex in each as a
// user would, and checks the invariant after every run. A failing case
// prints its seed and a shell script that reproduces it.
//
//   orvex_model [--seed N] [--cases N] [--case SEED] [--seconds N] [--keep] [--keep-going]
//               [--verbose] [--orvex PATH]
//
// --keep keeps a failing case's world; --keep-going goes on after a failure
// and prints one line for each.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "model_case.h"

namespace {

// The seed of case Index of a run with Seed (splitmix64), so that every case
// can be run alone by its own seed.
std::uint64_t CaseSeed(std::uint64_t Seed, std::uint64_t Index) {
  std::uint64_t z = Seed + 0x9E3779B97F4A7C15ULL * (Index + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

int Usage() {
  std::cerr << "usage: orvex_model [--seed N] [--cases N] [--case SEED] [--seconds N] [--keep]"
               " [--keep-going] [--verbose] [--orvex PATH]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 1, cases = 100, only = 0, seconds = 0;
  bool single = false, keep = false, keepGoing = false;
  orvex::model::TModelOptions options;
  options.Orvex = ORVEX_BIN;
  options.AsRoot = getuid() == 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* value = nullptr;
    if (arg == "--seed" && (value = next())) {
      seed = std::strtoull(value, nullptr, 10);
    } else if (arg == "--cases" && (value = next())) {
      cases = std::strtoull(value, nullptr, 10);
    } else if (arg == "--case" && (value = next())) {
      only = std::strtoull(value, nullptr, 10);
      single = true;
    } else if (arg == "--seconds" && (value = next())) {
      seconds = std::strtoull(value, nullptr, 10);
    } else if (arg == "--orvex" && (value = next())) {
      options.Orvex = value;
    } else if (arg == "--keep-going") {
      keepGoing = true;
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--verbose") {
      options.Verbose = true;
    } else {
      return Usage();
    }
  }

  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
               .count() /
           1000.0;
  };
  std::uint64_t run = 0, failed = 0;
  for (std::uint64_t i = 0; single ? i < 1 : i < cases; ++i) {
    if (seconds > 0 && elapsed() >= static_cast<double>(seconds)) break;
    std::uint64_t caseSeed = single ? only : CaseSeed(seed, i);
    orvex::model::TModelCase one(caseSeed, options);
    if (options.Verbose) std::cout << "case " << caseSeed << ": " << one.Summary() << std::endl;
    ++run;
    if (one.Run(keep)) continue;
    ++failed;
    if (keepGoing) {
      std::cout << "FAILED case " << caseSeed << ": " << one.Summary() << "\n  "
                << one.Failure().substr(0, one.Failure().find('\n')) << std::endl;
      continue;
    }
    std::cout << "FAILED case " << caseSeed << " (" << i << " of seed " << seed << "): " << one.Summary()
              << "\n"
              << one.Failure() << "\n"
              << "run it alone: orvex_model --case " << caseSeed << (keep ? "" : " --keep") << "\n";
    if (keep) std::cout << "its world: " << one.World() << "\n";
    std::cout << "--- reproducer (sh):\n" << one.Reproducer() << "--- end of reproducer" << std::endl;
    break;  // the first failure is the one to look at
  }
  std::printf("%llu cases, %llu failed, %.1f s (seed %llu)\n", static_cast<unsigned long long>(run),
              static_cast<unsigned long long>(failed), elapsed(), static_cast<unsigned long long>(seed));
  return failed == 0 ? 0 : 1;
}
