/*
 * Gives the shell's shared globals their storage and their empty, non-quiet starting values.
 */
#include "shell/app_state.h"

namespace orvex {

std::string Descriptor;
std::string Command;
TStringList Params;
bool Quiet = false;

}  // namespace orvex
