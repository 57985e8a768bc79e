#pragma once
// The order a change list is carried out in. A change list comes in merge
// order (sorted by key), where the add of a file "x" comes before the
// deletes of "x\..." below a directory of that name in the target: the add
// would meet the directory. Pure function.

#include "util/string_list.h"

namespace orvex {

// Fills Ordered with the entries of Changes, each add of a path that a
// delete of the list lies below moved right after the last such delete, and
// returns true; returns false (Ordered untouched) when no add moves. Keys
// may use "\" or "/" between components and compare without regard to case.
bool PutAddsAfterDeletesBelow(const TStringList& Changes, TStringList& Ordered);

}  // namespace orvex
