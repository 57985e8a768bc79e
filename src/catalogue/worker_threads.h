#pragma once
// The number of threads the catalogue's parallel work uses (digests, the
// directory read-ahead): the environment variable ORVEX_THREADS when it
// holds a positive number, otherwise the number of cores. Safe from any
// thread.

namespace orvex {

int WorkerThreads();
// Overrides the count (tests, benchmarks); 0 restores the default.
void SetWorkerThreads(int Threads);

}  // namespace orvex
