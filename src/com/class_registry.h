#pragma once
// TClassRegistry: the process-wide table of creatable classes, standing in
// for creating a component object by class id, the class registry's flags
// (the value "Sockets" that marks a class as served through a socket
// connection) and the listing of registered application servers.
//
// A class has an id, a program identifier, a factory, and a set of flag
// names whose value is "1". Registration is usually done once at start-up;
// all operations are guarded by a mutex, so any thread may call them.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "com/guid.h"
#include "com/unknown.h"

namespace orvex {

using TClassFactory = std::function<IUnknownPtr()>;

struct TClassEntry {
  TGUID ClassID;
  std::string ProgID;           // program identifier, e.g. "SyncServ.SyncServer"; may be empty
  TClassFactory Factory;        // makes a new object; may throw Exception
  std::set<std::string> Flags;  // names whose value is "1", e.g. "Sockets"
  bool AppServer = true;        // listed as an application server
};

class TClassRegistry {
 public:
  // The one registry of the process.
  static TClassRegistry& Instance();

  // Adds or replaces the class ClassID.
  void Register(TClassEntry Entry);
  void Unregister(const TGUID& ClassID);

  // The class id registered under program identifier ProgID (compared
  // without regard to ASCII case); nothing when none is.
  std::optional<TGUID> ClassIDFromProgID(std::string_view ProgID) const;
  // The program identifier of ClassID; empty when unknown.
  std::string ProgIDFromClassID(const TGUID& ClassID) const;
  bool IsRegistered(const TGUID& ClassID) const;
  // True when ClassID is registered with the flag Name set.
  bool HasFlag(const TGUID& ClassID, std::string_view Name) const;

  // A new object of class ClassID. Throws EOleSysError (REGDB_E_CLASSNOTREG)
  // for an unknown class; the factory's exceptions pass on.
  IUnknownPtr CreateObject(const TGUID& ClassID) const;

  // Program identifiers of the application servers with flag Name set (all
  // application servers when Name is empty), sorted by class id.
  std::vector<std::string> ListServers(std::string_view Name) const;

 private:
  TClassRegistry() = default;
};

// A registration for the lifetime of a scope (tests, a server's run).
class TScopedClassRegistration {
 public:
  explicit TScopedClassRegistration(TClassEntry Entry);
  ~TScopedClassRegistration();
  TScopedClassRegistration(const TScopedClassRegistration&) = delete;
  TScopedClassRegistration& operator=(const TScopedClassRegistration&) = delete;

 private:
  TGUID FClassID;
};

}  // namespace orvex
