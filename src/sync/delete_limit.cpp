// The deletion guard. A share is taken of the target's file count, so
// "25%" of a 10-file target allows 2 deletes and refuses 3.
#include "sync/delete_limit.h"

#include <charconv>
#include <cmath>

#include "base/exceptions.h"
#include "base/format.h"
#include "sync/sync_texts.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// The whole of S as a number of the given form; false for anything else.
bool ParseNumber(std::string_view S, double& Value, bool Fraction) {
  if (S.empty() || S.front() == '-' || S.front() == '+') return false;
  if (!Fraction && S.find('.') != std::string_view::npos) return false;
  auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), Value, std::chars_format::fixed);
  return ec == std::errc() && end == S.data() + S.size() && std::isfinite(Value);
}

}  // namespace

TDeleteLimit ParseDeleteLimit(std::string_view Text) {
  TDeleteLimit limit;
  limit.Text = Trim(Text);
  if (limit.Text.empty()) return limit;
  std::string_view s = limit.Text;
  limit.Given = true;
  limit.Share = s.back() == '%';
  if (limit.Share) s = s.substr(0, s.size() - 1);
  bool ok = ParseNumber(s, limit.Value, limit.Share) && (!limit.Share || limit.Value <= 100);
  if (!ok) throw Exception(Format(kErrBadMaxDelete, {limit.Text}));
  return limit;
}

std::string DeleteLimitViolation(const TDeleteLimit& Limit, int Deletes, int TargetCount, int MasterCount) {
  if (Deletes <= 0) return std::string();
  if (!Limit.Given) {
    if (MasterCount == 0 && TargetCount > 0) return Format(kErrEmptyMaster, {TargetCount});
    return std::string();
  }
  double allowed = Limit.Share ? Limit.Value * TargetCount / 100.0 : Limit.Value;
  if (Deletes <= allowed) return std::string();
  return Format(kErrTooManyDeletes, {Deletes, TargetCount, Limit.Text});
}

}  // namespace orvex
