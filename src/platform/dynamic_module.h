#pragma once
// Shared modules opened at run time (dlopen). A module stays loaded until
// the process ends: the code and objects it handed out may be in use until
// then, so there is no close.

#include <string>

namespace orvex {

// Opens the module at Path with every symbol bound at once, so a module
// that does not fit the program fails here rather than at a later call.
// nullptr on failure, with the loader's text in Error.
void* OpenModule(const std::string& Path, std::string& Error);
// The address of the exported Name in Module; nullptr when it has none,
// with the loader's text in Error.
void* ModuleSymbol(void* Module, const char* Name, std::string& Error);

}  // namespace orvex
