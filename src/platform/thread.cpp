/*
 * Runs a callable on a POSIX thread with a chosen stack size, keeping its state on the heap until
 * the join.
 */
#include "platform/thread.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace orvex {

struct TThread::TState {
  std::function<void()> Work;
  pthread_t Handle{};
  bool Joinable = false;
};

namespace {

extern "C" void* RunThread(void* State) noexcept {
  static_cast<std::function<void()>*>(State)->operator()();
  return nullptr;
}

}  // namespace

TThread::TThread(std::function<void()> Work, std::size_t StackSize) : FState(std::make_unique<TState>()) {
  FState->Work = std::move(Work);
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    // pthread_attr_setstacksize refuses sizes below the minimum, so a StackSize of 0 becomes
    // PTHREAD_STACK_MIN.
    error = pthread_attr_setstacksize(&attributes, std::max<std::size_t>(StackSize, PTHREAD_STACK_MIN));
    // The thread uses Work in place; moving the TThread hands over only the pointer, so this
    // address stays valid.
    if (error == 0) error = pthread_create(&FState->Handle, &attributes, RunThread, &FState->Work);
    pthread_attr_destroy(&attributes);
  }
  if (error != 0) throw std::system_error(error, std::generic_category(), "thread start");
  FState->Joinable = true;
}

TThread::TThread(TThread&& Other) noexcept = default;

TThread::~TThread() { Join(); }

void TThread::Join() {
  // FState is null after a move; Joinable stops a second pthread_join, which would be undefined.
  if (!FState || !FState->Joinable) return;
  pthread_join(FState->Handle, nullptr);
  FState->Joinable = false;
}

}  // namespace orvex
