/*
 * Keeps the creatable classes in one map ordered by class id, guarded by one mutex that the
 * registry's operations take for their whole look-up or change. Look-ups by id use the map
 * directly, while those by program identifier scan it. CreateObject alone releases the lock before
 * its real work, and TScopedClassRegistration ties an entry to a scope.
 */
#include "com/class_registry.h"

#include <map>
#include <mutex>

#include "base/format.h"
#include "com/com_texts.h"
#include "com/hresult.h"
#include "util/text_compare.h"

namespace orvex {

namespace {

std::mutex gMutex;
std::map<TGUID, TClassEntry>& Classes() {
  // Built at first use, so a class can register from another source file's static initialiser
  // without depending on the order in which they run.
  static std::map<TGUID, TClassEntry> classes;
  return classes;
}

}  // namespace

TClassRegistry& TClassRegistry::Instance() {
  static TClassRegistry registry;
  return registry;
}

void TClassRegistry::Register(TClassEntry Entry) {
  std::lock_guard lock(gMutex);
  TGUID id = Entry.ClassID;
  // An existing entry is replaced as a whole, flags and factory included; nothing is merged.
  Classes()[id] = std::move(Entry);
}

void TClassRegistry::Unregister(const TGUID& ClassID) {
  std::lock_guard lock(gMutex);
  Classes().erase(ClassID);
}

std::optional<TGUID> TClassRegistry::ClassIDFromProgID(std::string_view ProgID) const {
  std::lock_guard lock(gMutex);
  // Entries may have an empty program identifier, so an empty search text would otherwise match
  // the first of those.
  if (ProgID.empty()) return std::nullopt;
  // The scan follows class id order, so if two classes share a program identifier, the lower id is
  // found.
  for (const auto& [id, entry] : Classes())
    if (SameText(entry.ProgID, ProgID)) return id;
  return std::nullopt;
}

std::string TClassRegistry::ProgIDFromClassID(const TGUID& ClassID) const {
  std::lock_guard lock(gMutex);
  auto it = Classes().find(ClassID);
  return it == Classes().end() ? std::string() : it->second.ProgID;
}

bool TClassRegistry::IsRegistered(const TGUID& ClassID) const {
  std::lock_guard lock(gMutex);
  return Classes().count(ClassID) != 0;
}

bool TClassRegistry::HasFlag(const TGUID& ClassID, std::string_view Name) const {
  std::lock_guard lock(gMutex);
  auto it = Classes().find(ClassID);
  // Flag names are matched exactly, including case, unlike program identifiers.
  return it != Classes().end() && it->second.Flags.count(std::string(Name)) != 0;
}

IUnknownPtr TClassRegistry::CreateObject(const TGUID& ClassID) const {
  TClassFactory factory;
  {
    std::lock_guard lock(gMutex);
    auto it = Classes().find(ClassID);
    // The factory is copied so that it stays usable after the lock is gone, even if another thread
    // unregisters the class meanwhile. An entry with an empty factory ends in the same error as an
    // unknown class.
    if (it != Classes().end()) factory = it->second.Factory;
  }
  // The factory runs unlocked: it may register or look up classes itself.
  if (!factory)
    throw EOleSysError(Format(kTextClassNotRegistered, {GUIDToString(ClassID)}), REGDB_E_CLASSNOTREG);
  return factory();
}

std::vector<std::string> TClassRegistry::ListServers(std::string_view Name) const {
  std::lock_guard lock(gMutex);
  std::vector<std::string> names;
  for (const auto& [id, entry] : Classes()) {
    if (!entry.AppServer || entry.ProgID.empty()) continue;
    if (!Name.empty() && entry.Flags.count(std::string(Name)) == 0) continue;
    names.push_back(entry.ProgID);
  }
  return names;
}

// The id is taken before the entry is moved away, since the destructor needs it to unregister.
TScopedClassRegistration::TScopedClassRegistration(TClassEntry Entry) : FClassID(Entry.ClassID) {
  TClassRegistry::Instance().Register(std::move(Entry));
}

// Removes whatever is registered under the id at that moment; an entry that this registration
// replaced does not come back.
TScopedClassRegistration::~TScopedClassRegistration() { TClassRegistry::Instance().Unregister(FClassID); }

}  // namespace orvex
