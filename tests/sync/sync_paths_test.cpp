#include "sync/sync_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

using namespace std::string_literals;

// Every case the apply step, the line makers, the change-list steps and the
// server's served-name check know: one rule for all of them.
TEST(IsSafeRelPath, RefusesWhatCouldLeaveTheTreeWithItsReason) {
  struct Row {
    std::string Path;
    const char* Reason;  // nullptr: safe
  } rows[] = {
      {"a.txt", nullptr},
      {"sub\\b.txt", nullptr},
      {"sub/b.txt", nullptr},
      {"..a", nullptr},
      {"a..", nullptr},
      {"...", nullptr},
      {".hidden\\x", nullptr},
      {"имя\\файл.txt", nullptr},
      {"", "пустое имя"},
      {"\\a", "абсолютный путь"},
      {"/a", "абсолютный путь"},
      {"/", "абсолютный путь"},
      {"..", "недопустимая часть пути \"..\""},
      {"a\\..\\b", "недопустимая часть пути \"..\""},
      {"a/../b", "недопустимая часть пути \"..\""},
      {"a\\..", "недопустимая часть пути \"..\""},
      {".", "недопустимая часть пути \".\""},
      {"a\\.\\b", "недопустимая часть пути \".\""},
      {"a\\\\b", "недопустимая часть пути \"\""},
      {"a//b", "недопустимая часть пути \"\""},
      {"a\\", "недопустимая часть пути \"\""},
      {"a\nb", "управляющий символ в имени"},
      {"a\tb", "управляющий символ в имени"},
      {"a\x1f", "управляющий символ в имени"},
      {"a\0b"s, "управляющий символ в имени"},
      {"\0"s, "управляющий символ в имени"},
      // A part is judged before the characters, so the reason names it.
      {"..\\a\nb", "недопустимая часть пути \"..\""},
  };
  for (const Row& row : rows) {
    std::string reason = "unchanged";
    const bool safe = IsSafeRelPath(row.Path, &reason);
    EXPECT_EQ(safe, row.Reason == nullptr) << "[" << row.Path << "]";
    EXPECT_EQ(IsSafeRelPath(row.Path), safe) << "[" << row.Path << "]";
    EXPECT_EQ(reason, row.Reason ? row.Reason : "unchanged") << "[" << row.Path << "]";
  }
}

}  // namespace
}  // namespace orvex
