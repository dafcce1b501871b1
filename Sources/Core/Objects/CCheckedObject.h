// Root class of the framework's polymorphic classes.
#pragma once

namespace bvk {

// No data: it gives every framework class a virtual destructor, so that objects can be
// released through a base pointer and recognised with a run-time cast.
class CCheckedObject {
 public:
  CCheckedObject() = default;
  CCheckedObject(const CCheckedObject&) = default;
  CCheckedObject& operator=(const CCheckedObject&) = default;
  virtual ~CCheckedObject() = default;
};

}  // namespace bvk
