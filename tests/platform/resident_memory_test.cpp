/*
 * Checks that a TResidentBuffer has its pages in memory, zeroed and page-aligned, before anything
 * touches them, and that size zero still gives a pointer.
 */
#include "platform/resident_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace orvex {
namespace {

TEST(TResidentBuffer, EveryPageIsPresentBeforeTheFirstTouch) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (std::size_t size : {std::size_t{1}, page, 3 * page + 5, std::size_t{1} << 20}) {
    TResidentBuffer buffer(size);
    ASSERT_EQ(buffer.Size(), size);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % page, 0u);
    // Rounded up to whole pages: with 4096-byte pages, 12293 bytes need 4.
    std::vector<unsigned char> present((size + page - 1) / page);
    // Asked before the contents are read, because reading would itself bring the pages in.
    ASSERT_EQ(mincore(buffer.Data(), size, present.data()), 0);
    EXPECT_TRUE(std::all_of(present.begin(), present.end(), [](unsigned char p) { return (p & 1) != 0; }))
        << size << " bytes";
    EXPECT_TRUE(std::all_of(buffer.Data(), buffer.Data() + size, [](char c) { return c == 0; }));
    std::fill(buffer.Data(), buffer.Data() + size, 'x');
  }
}

TEST(TResidentBuffer, AnEmptyBufferIsValid) {
  TResidentBuffer buffer(0);
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_NE(buffer.Data(), nullptr);
}

}  // namespace
}  // namespace orvex
