#pragma once
// The deletion guard: how many files one apply may delete from the target.
// The "maxdelete" setting holds a count ("500") or a share of the files the
// target has ("25%"). Without it one case is still refused: a master with no
// files at all against a target that has some, which is almost always an
// unmounted share or a failed copy rather than an intended wipe.

#include <string>
#include <string_view>

namespace orvex {

struct TDeleteLimit {
  bool Given = false;  // a "maxdelete" value was set
  bool Share = false;  // Value is a percentage of the target's files
  double Value = 0;    // count, or percentage from 0 to 100
  std::string Text;    // the value as written, for messages
};

// Parses a "maxdelete" value (surrounding blanks ignored); empty gives a
// limit that is not Given. Throws Exception kErrBadMaxDelete naming Text for
// anything but a non-negative whole number or a percentage from 0 to 100
// ("25%", "2.5%").
TDeleteLimit ParseDeleteLimit(std::string_view Text);

// Why an apply that deletes Deletes of the target's TargetCount files may
// not run under Limit; empty when it may. MasterCount is the number of the
// master's files, or -1 when unknown (then the empty-master rule does not
// apply).
std::string DeleteLimitViolation(const TDeleteLimit& Limit, int Deletes, int TargetCount, int MasterCount);

}  // namespace orvex
