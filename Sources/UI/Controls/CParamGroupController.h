// The parameter group controller ("ui:param-group-controller"): a non-visual object
// that applies two group-wide operations to a fixed set of parameter bridges, each as
// one undo step titled with the group names:
//   "copy-group-from" ("text": a group list item, "<name>;<1-based group>") copies that
//     group's values into the group the group selector shows;
//   "reset-group" resets the shown group to the parameters' defaults.
// The bridges come from the children: "bridge" names one bridge (relative to the
// child); without it "object" names another controller (relative to this one) whose
// bridges are taken over, in its order, at that child's place. That controller must
// have been initialised before. "interface-client" and "group-selector" name the
// interface client and the group selector; "title" adds to the undo titles.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Memory/COwnedArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"

namespace bvk {

class CParamGroupController : public CObject {
 public:
  COwnedArray<CTarget<CParamBridge*>> bridges;  // in collection order
  CTarget<CParamGroupSelector*> groupSelector;
  CTarget<CAudioInterfaceClient*> client;

  CParamGroupController() = default;
  ~CParamGroupController() override;

  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;

  // Events "copy-group-from", "group-change" (accepted, no effect) and "reset-group".
  [[nodiscard]] virtual CError* onCopyGroupFrom(CAttrMap& params);
  [[nodiscard]] virtual CError* onGroupChange(CAttrMap& params);
  [[nodiscard]] virtual CError* onResetGroup();

  // The 1-based group number at the end of a list item ("Bass;2", "2", "a;b;4"); 0 or
  // less when there is none.
  static int32_t parseGroupNumber(const CString& text);
  // The undo titles.
  static CString copyTitle(const CString& source, const CString& target, const CString& title);
  static CString resetTitle(const CString& group, const CString& title);

  static void regAttrs(CObjectClassInfo& info);

 private:
  // Adds a bridge reference owned by the owner object, with a fixed path.
  void addBridge(CObject* owner, const CString& path);
};

}  // namespace bvk
