// The control array ("ui:control-array"): an invisible container view that repeats one
// run-time template (the item template, "object-tag") once per object of a list and
// binds the items to the elements of one multi-element parameter. Item i is the child
// "object<i>" made with "object-index" i, "object-index-incr" i + 1, "object-title"
// (title i of the "object-title-list", else the "unknown-value-char" text),
// "object-value" (see getObjectValue), "object-value-title" (the value's text in the
// "object-value-list") and "object-value-list" (the list's full name). A popup opened
// from an item sends its result to the array ("popup-result" with the item as
// "source"), and the chosen entry is written into element i.
//
// The number of items follows the title list, else the parameter child
// "ui-param-count", else "object-count" (-1: none). The values come from the parameter
// child "ui-param-values" (or, with "is-attr-mode", from the array's own
// "object-value"); "ui-param-selected-object" sets the selected object. Item value
// titles that are no text of the value list set the view state "error" on the item
// (or on the view its "object-state-path" names).
//
// Main thread only; items are released through the event bridge.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamChangeGroup.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

namespace bvk {

class CAudioInterfaceClient;
class CDynListObject;
class CValueList;

class CControlArray : public CView, public CUIParamUpdateHandler {
 public:
  int32_t element = 0;  // "element": key of the remembered values
  CTarget<CAudioInterfaceClient*> interfaceClient;
  bool attrMode = false;
  bool callPopupResult = false;
  bool disableValuesUpdate = false;
  bool ignoreInactiveValues = false;
  bool uniqueValuesOnly = false;
  CArray<CView*> objects;  // items, children of the array
  CString objectTag;
  CTarget<CValueList*> titleList;
  CTarget<CDynListObject*> valueList;
  CUIParamChangeGroup changeGroup;
  CPoolIntMap<CPoolIntMap<double>> rememberedValues;  // "element" -> element index -> value
  int32_t selectedObject = -1;
  CUIParam* countParam = nullptr;
  CUIParam* selectedObjectParam = nullptr;
  CUIParam* valuesParam = nullptr;
  CString unknownValueText;  // "unknown-value-char"
  CString valueSeparator;    // "value-separator-char"
  bool initComplete = false;  // every phase of the initialisation has passed
  bool bindingList = false;   // initObjectValueList runs (the reference's handler calls back)

  CControlArray() = default;
  ~CControlArray() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* setDisabled(bool flag) override;
  [[nodiscard]] CError* attrIsDisabled(CAttrValue& value) override;
  [[nodiscard]] CError* onDisabledChanged() override;
  [[nodiscard]] CError* onPopupResult(CAttrMap& params) override;

  // CUIParamUpdateHandler (unnamed mode).
  void performRegisterUIParam(CUIParam* param) override;
  void onUIParamActivated(CUIParam* param) override;
  void onUIParamDeactivated(CUIParam* param) override;
  [[nodiscard]] CError* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t elementCount) override;

  [[nodiscard]] virtual CError* attrElement(CAttrValue& value);
  [[nodiscard]] virtual CError* attrSelectedObject(CAttrValue& value);
  [[nodiscard]] virtual CError* onObjectTitleListUpdate();
  [[nodiscard]] virtual CError* onObjectValueListUpdate();
  [[nodiscard]] virtual CError* onSetObjectValueByString(CAttrMap& params);
  [[nodiscard]] virtual CError* onToggleDefaultValue(CAttrMap& params);

  // Creates or releases items until there are count of them (shrinking hides the
  // surplus at once, then releases them from the last down).
  [[nodiscard]] CError* setObjectCount(int32_t count);
  // Pushes the current values and value titles into every item.
  [[nodiscard]] CError* refreshValues();
  // The object value of item i: the array's own "object-value" in attribute mode; else
  // the index of the value list's item whose value is element i of the values
  // parameter (less the minimum), or that number without a value list; -1 for none.
  int32_t getObjectValue(int32_t index);
  // Disabled while the attribute says so or a bound parameter is inactive.
  [[nodiscard]] CError* updateDisabled(bool disabledAttr);
  // Binds the value list when it is not bound yet.
  [[nodiscard]] CError* initObjectValueList();

  BVK_ATTR_HANDLER(CControlArray, attrElement)
  BVK_ATTR_HANDLER(CControlArray, attrSelectedObject)
  static void regAttrs(CObjectClassInfo& info);

 private:
  // The view whose states show an item's errors.
  CView* stateViewOf(CView* item);
  // The texts of list 0 of the value list (records cleared, request flag set).
  void valueTexts(CStringArray& out, uint8_t flag);
};

}  // namespace bvk
