/*
 * Checks whether a single name can stand in a list and words the warnings for names that cannot.
 * The name check yields a reason code, which the line builder turns into text, choosing a separate
 * sentence for directories and for files.
 */
#include "catalogue/left_out.h"

#include "base/format.h"
#include "catalogue/catalogue_texts.h"
#include "util/text_compare.h"

namespace orvex {

namespace {

std::string_view ReasonText(TLeftOutReason Reason) {
  switch (Reason) {
    case TLeftOutReason::lrBackslash:
      return kLeftOutBackslash;
    case TLeftOutReason::lrControlChar:
      return kLeftOutControlChar;
    case TLeftOutReason::lrInvalidUtf8:
      return kLeftOutInvalidUtf8;
    case TLeftOutReason::lrNotAFile:
      return kLeftOutNotAFile;
    case TLeftOutReason::lrNoReadBack:
      return kLeftOutNoReadBack;
    case TLeftOutReason::lrCaseTwin:
      return kLeftOutCaseTwin;
    case TLeftOutReason::lrLinkOut:
      return kLeftOutLinkOut;
    case TLeftOutReason::lrNo1251Form:
      return kLeftOutNo1251Form;
    case TLeftOutReason::lrPathTooLong:
      return kLeftOutPathTooLong;
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return kLeftOutNoReadBack;
}

}  // namespace

// The first offending character decides Why, which stays unset when the name passes; an empty name
// passes.
bool IsListableName(std::string_view Name, TLeftOutReason& Why) {
  std::size_t pos = 0;
  while (pos < Name.size()) {
    auto c = static_cast<unsigned char>(Name[pos]);
    if (c < 0x80) {
      if (c < 32 || c == '\\') {
        Why = c == '\\' ? TLeftOutReason::lrBackslash : TLeftOutReason::lrControlChar;
        return false;
      }
      ++pos;
      continue;
    }
    // Unicode ends at 0x10FFFF, so a result from 0x110000 up can only mean bytes that did not
    // decode.
    if (NextCodePoint(Name, pos) >= 0x110000) {
      Why = TLeftOutReason::lrInvalidUtf8;
      return false;
    }
  }
  return true;
}

std::string LeftOutLine(const std::string& Path, TLeftOutReason Reason, bool IsDir) {
  return Format(IsDir ? kTextDirLeftOut : kTextFileLeftOut, {Path, std::string(ReasonText(Reason))});
}

std::string LeftOutCountLine(int Count) { return Format(kTextLeftOutCount, {Count}); }

}  // namespace orvex
