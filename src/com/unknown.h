#pragma once
// Counted references of the component layer. Every interface derives
// (virtually) from IUnknown; a reference is a std::shared_ptr, and asking an
// object for another of its interfaces is std::dynamic_pointer_cast. The last
// reference going runs the object's destructor, which never throws.

#include <memory>

namespace orvex {

class IUnknown {
 public:
  virtual ~IUnknown() = default;
};

using IUnknownPtr = std::shared_ptr<IUnknown>;

// The interface Intf of Obj, or an empty reference when Obj does not have it.
template <typename Intf>
std::shared_ptr<Intf> QueryInterface(const IUnknownPtr& Obj) {
  return std::dynamic_pointer_cast<Intf>(Obj);
}

}  // namespace orvex
