// The owner side of user-interface parameters: the mixin base of every object that has
// CUIParam children (controls, read-outs, meters, value lists, control arrays,
// minimum/maximum pairs, group selectors, state switches, the palette). A CUIParam
// refuses to initialise under a parent without this base.
//
// Two modes:
// - Unnamed registration (the default): every parameter child is offered to the
//   owner's performRegisterUIParam, which keeps it or not (typically by the child's
//   short name); activations, deactivations and changes go to the owner's
//   onUIParamActivated, onUIParamDeactivated and onUIParamChanged. The owning view's
//   disabled state is never touched.
// - Named registration: the owner declares in its own init, before its children
//   initialise, the parameters it expects (registerUIParam with an object path
//   relative to the owner and a required flag). Children are bound to these
//   registrations by path; the handler keeps one overall active state over the
//   required registrations (onActivityChanged on each real change), disables the
//   owning view while a required parameter is absent or inactive (per the disabling
//   flags), sends no changes while inactive, and passes changes on with the
//   registration's id (onRegisteredUIParamChanged).
//
// First element and count of a change are in the parameter's own element numbering;
// a count of 0 means that every element may have changed (sent after binding and on a
// change of group, element offset or bridge, and for replacing changes).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;
class CObject;
class CUIParam;

class CUIParamUpdateHandler : public CCheckedObject {
 public:
  // One named registration: the path (relative to the owner) a child must have.
  struct CRegistration {
    uint8_t required = 0;
    CString name;
    CUIParam* param = nullptr;  // not owned; null until a matching child registers
  };
  // What onRegisteredUIParamChanged is given.
  struct CChange {
    int32_t firstElement = 0;
    int32_t elementCount = 0;
    CUIParam* param = nullptr;
    int32_t registrationId = -1;
  };

  bool active = false;              // overall state (named mode)
  bool trace = false;               // writes the trace lines to the log
  bool disableWhenAbsent = true;    // named mode: disable the view while a required one is absent
  bool disableWhenInactive = true;  // named mode: disable the view while a required one is inactive
  bool allowAbsent = false;         // a required registration without a parameter counts as present
  bool namedRegistration = false;   // set by the first named registerUIParam
  int32_t nextId = 0;
  CPoolIntMap<CRegistration> registrations;  // by id, iterated in id order

  CUIParamUpdateHandler() = default;
  ~CUIParamUpdateHandler() override = default;
  CUIParamUpdateHandler(const CUIParamUpdateHandler&) = delete;
  CUIParamUpdateHandler& operator=(const CUIParamUpdateHandler&) = delete;

  // ---- the owner's side (virtual) -------------------------------------------------
  // Unnamed mode: a child offers itself while it initialises.
  virtual void performRegisterUIParam(CUIParam* param) {}
  virtual void onUIParamActivated(CUIParam* param) {}
  virtual void onUIParamDeactivated(CUIParam* param) {}
  [[nodiscard]] virtual CError* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t elementCount) { return nullptr; }
  // Named mode: a change of a registered parameter.
  [[nodiscard]] virtual CError* onRegisteredUIParamChanged(const CChange& change, CUIParam* param, int32_t registrationId) {
    return nullptr;
  }
  // Named mode: the overall active state changed.
  [[nodiscard]] virtual CError* onActivityChanged(bool nowActive) { return nullptr; }

  // ---- registration ---------------------------------------------------------------
  // Declares a named registration (switches to named mode) and returns its id.
  int32_t registerUIParam(const CString& name, uint8_t required);
  // Called by every CUIParam child from its init: unnamed mode offers it to the owner;
  // named mode binds it to the first registration whose path resolves (relative to
  // the owner) to the child's full name and rechecks the activity. A child that
  // matches nothing is ignored. Fails ("Not an object.") when the handler is not part
  // of an object in named mode.
  [[nodiscard]] CError* registerUIParam(CUIParam* param);

  // ---- what the parameters report -------------------------------------------------
  // Named mode: recomputes the overall state and the view's disabled flag.
  [[nodiscard]] CError* checkUIParamActivity();
  [[nodiscard]] CError* notifyUIParamActivated(CUIParam* param);
  [[nodiscard]] CError* notifyUIParamDeactivated(CUIParam* param);
  // Passes a change on (named mode: only while active, to the first registration that
  // holds the parameter).
  [[nodiscard]] CError* handleUIParam(CUIParam* param, int32_t firstElement, int32_t elementCount);

  // The registration of an id, or null.
  CRegistration* findRegistration(int32_t id) const { return registrations.get(id); }
  // The parameter of a registration, or null.
  CUIParam* getRegisteredParam(int32_t id) const {
    const CRegistration* r = registrations.get(id);
    return r ? r->param : nullptr;
  }

 private:
  void traceLine(const char* format, ...) const;
};

}  // namespace bvk
