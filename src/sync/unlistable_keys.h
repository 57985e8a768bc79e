#pragma once
// Keys a list file may carry but a walk never lists. Another tool's list
// (md5sum, rhash) names every file, also those whose names the walker leaves
// out (catalogue/left_out.h); taken as they are, such a name would be copied
// at every run, since the target's walk never lists it back. So the job
// leaves them out of the lists it reads, as the walk leaves them out of the
// lists it makes. Pure functions; one list at a time.

#include <functional>
#include <string>
#include <string_view>

#include "catalogue/left_out.h"
#include "sync/hash_list.h"

namespace orvex {

// Whether a walk of a tree would leave out the file of Key (a list key, "\"
// between components) from a list of Kind, and Why: a component holding a
// backslash (kNameBackslash), a control character or bytes that are not
// UTF-8, or a line of Kind that would not read back. An empty key is left as
// it is.
bool KeyLeftOut(std::string_view Key, TListKind Kind, TLeftOutReason& Why);

// Receives each key taken out of the master's list (its "\" components,
// kNameBackslash for a name's own backslash) and the reason.
using TLeftOutKeyReport = std::function<void(std::string_view Key, TLeftOutReason Why)>;

// Takes out of Master, and of Target when given (sorted lists of one kind),
// every key KeyLeftOut selects and every key that equals one before it in
// list order without regard to case but differs in its bytes (the walk keeps
// one of such names). An SFV key that ends in blanks also takes its trimmed
// form out of both: the line may be an aligned line of the shorter name, and
// neither reading may delete or overwrite that file. Report, when given,
// gets each key taken out of Master. Returns how many keys Master lost.
int RemoveUnlistableKeys(THashList& Master, THashList* Target, const TLeftOutKeyReport& Report);

}  // namespace orvex
