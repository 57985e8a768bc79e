#pragma once
// The number of threads the catalogue's parallel work uses (digests, file
// look-ups): the environment variable ORVEX_THREADS when it holds a positive
// number, otherwise the number of cores. Safe from any thread.

#include <cstddef>
#include <functional>

namespace orvex {

int WorkerThreads();
// Overrides the count (tests, benchmarks); 0 restores the default.
void SetWorkerThreads(int Threads);

// Calls Body(i) for every i in [0, Count) on up to WorkerThreads() threads
// (on the calling thread alone for small counts) and returns when all are
// done. Body must not throw.
void ParallelFor(std::size_t Count, const std::function<void(std::size_t)>& Body);

}  // namespace orvex
