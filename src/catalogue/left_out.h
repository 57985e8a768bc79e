#pragma once
// Names left out of a list: every file or directory that a walk meets but a
// list cannot hold is reported once, with its reason, so that nothing is
// left out silently. The walker reports what it sees in a name; the sync job
// adds names whose list line would read back as another name, and any other
// step that must drop a name reports it the same way.
//
// Pure types, texts and the rule for one name; safe from any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvex {

// Why a name is left out.
enum class TLeftOutReason : std::uint8_t {
  lrBackslash,    // "\" is the list's separator
  lrControlChar,  // a character below 32 (line ends, field quoting)
  lrInvalidUtf8,  // bytes that are not UTF-8
  lrNotAFile,     // a FIFO, socket or device
  lrNoReadBack,   // its line in the list form would read back as another name
  lrCaseTwin,     // differs only in letter case from a name before it in the same directory
  lrLinkOut,      // a link that resolves outside the tree's root, or nowhere
  lrNo1251Form,   // a list written in Windows-1251 cannot hold one of its characters
  lrPathTooLong,  // its full path is longer than the system's calls take
};

// Receives each left-out name: the full native path, the reason, and
// whether it is a directory (whose whole subtree is then left out). May
// throw (a cancel); the walk then ends.
using TLeftOutReport = std::function<void(const std::string& Path, TLeftOutReason Reason, bool IsDir)>;

// Whether a list line can hold the name (one path component) Name
// unambiguously: valid UTF-8, no "\" (the list's separator) and no character
// below 32 (line ends, field quoting); otherwise Why says which.
bool IsListableName(std::string_view Name, TLeftOutReason& Why);

// The user's one-line warning for a left-out name, e.g.
// Файл "/srv/m/ lead.txt" пропущен: его имя в списке читалось бы как другое имя
std::string LeftOutLine(const std::string& Path, TLeftOutReason Reason, bool IsDir);

// The line that ends a run's output when names were left out.
std::string LeftOutCountLine(int Count);

}  // namespace orvex
