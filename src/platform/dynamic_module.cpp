/*
 * Wraps the dl calls and copies the loader's message into a string at once, before a later dl call
 * can replace it.
 */
#include "platform/dynamic_module.h"

#include <dlfcn.h>

namespace orvex {

namespace {

std::string LoaderError() {
  const char* text = dlerror();
  return text ? text : "";
}

}  // namespace

void* OpenModule(const std::string& Path, std::string& Error) {
  void* module = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) Error = LoaderError();
  return module;
}

void* ModuleSymbol(void* Module, const char* Name, std::string& Error) {
  // Clears an older error, so the text read below belongs to this lookup.
  dlerror();
  void* address = dlsym(Module, Name);
  if (!address) Error = LoaderError();
  return address;
}

}  // namespace orvex
