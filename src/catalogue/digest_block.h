#pragma once
// The block size of every digest read: files are read through one buffer of
// this size per file, taken for the call and released at its end.

#include <cstddef>

namespace orvex {

inline constexpr std::size_t kDigestBlockSize = 1 << 20;  // 1 MiB

}  // namespace orvex
