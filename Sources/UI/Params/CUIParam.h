// The user-interface parameter ("ui:ui-param"): the non-visual child through which a
// control, or any object that shows or edits a value, is bound to that value. Its
// parent must be a CUIParamUpdateHandler (init fails otherwise); the parent hears of
// every activation, deactivation and change through it. The value is one of two kinds:
//
// - Bridged: a run of elements of one group of a plug-in parameter, reached through the
//   CParamBridge named by "bridge". Element indices callers pass are relative to the
//   element offset ("element"); a negative group means this object's group, which is
//   fixed by an integer "group-selector", or followed from the CParamGroupSelector that
//   a path "group-selector" names (event "group-change"), else 0.
// - Simple: one number held as text, in the CSharedAttribute named by
//   "shared-attribute", or, with "is-simple-attr", in this object's own attribute
//   "shared-attribute-value", whose range is "simple-min-value" to "simple-max-value"
//   (normalised positions map onto that range). Simple values are written with four
//   decimals ("0.1235"), whatever the locale.
//
// Controls never talk to bridges or to the audio side: they read through this object,
// edit through its change protocol and learn about changes through their update
// handler. One gesture, one undo step:
//
//   param->beginChange(0, -1, nullptr, 0);          // mouse press: records a pending begin
//   param->setNormalizedValues(0, -1, tuple);        // each move: the first one opens the
//   ...                                              //   undo data, each sends "change-param"
//   param->endChange(0);                             // release: one undo step ("<name> change")
//
// A press and release without a set call sends nothing; nested begin/end pairs record
// nothing new and only the outermost endChange commits; endChange(1) (cancelled) keeps
// the values and makes no step. Merge flag 1 with the edited element as key joins
// repeated edits of one element into one step; the no-undo flag uses the transaction a
// CUIParamChangeGroup gave the bridge; such a gesture's endChange submits nothing, the
// group closes its transaction.
//
// Activity: a simple object is always active; a bridged one while its bridge is bound
// and its element offset is not negative. Every set, reset and value read rechecks it
// first, so a bridge that becomes bound or unbound is noticed at the next use; an
// inactive object changes nothing and reads as zeros, empty text or null. The default
// and conversion reads do not look at the activity.
//
// Tuples are four f64 components; components beyond the parameter's values per element
// are zero on reads and ignored on writes.
//
// Events sent: "ui-param-ready" at the end of initChilds; "value-changed" after its own
// "shared-attribute-value" was set through the change protocol.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CParamBridge;
class CParamGroupSelector;
class CSharedAttribute;
class CUIParamUpdateHandler;

class CUIParam : public CObject {
 public:
  using CGroupList = CArray<int32_t, 16 * sizeof(int32_t)>;

  CParamBridge* bridge = nullptr;                // not owned; from "bridge"
  int32_t elementOffset = 0;                     // "element"
  int32_t group = 0;                             // the group a negative group argument means
  CParamGroupSelector* groupSelector = nullptr;  // not owned; followed through "group-change"
  bool active = false;
  bool changeStarted = false;     // the bridge opened the current gesture's change
  bool changeInGroup = false;     // ... with the no-undo flag: the transaction is a group's
  bool isSimpleAttr = false;      // "is-simple-attr"
  bool updateOnAnyGroup = false;  // "is-update-on-any-group"
  bool beginPending = false;
  uint8_t pendingMerge = 0;
  uint8_t pendingNoUndo = 0;
  int32_t pendingMergeKey = -1;
  CGroupList pendingGroups;
  CUIParamUpdateHandler* handler = nullptr;     // the parent, not owned
  CSharedAttribute* sharedAttribute = nullptr;  // not owned; from "shared-attribute"
  CString simpleValueText;
  double simpleMin = 0.0;  // "simple-min-value"
  double simpleMax = 1.0;  // "simple-max-value"
  int32_t changeDepth = 0;

  CUIParam() = default;
  ~CUIParam() override = default;

  // ---- life -------------------------------------------------------------------------
  // Reads the flags and the simple range, takes the parent as its handler, resolves
  // the shared attribute or the bridge, the element offset and the group, registers
  // with the handler and reports its activity.
  [[nodiscard]] CError* init() override;
  // Listens to the bridge's "param-change", asks the handler for a full update, sends
  // "ui-param-ready".
  [[nodiscard]] CError* initChilds() override;

  // ---- change protocol ----------------------------------------------------------------
  void beginChange(uint8_t merge, int32_t mergeKey, const CArray<int32_t>* groups, uint8_t noUndo);
  void setNormalizedValues(int32_t element, int32_t group, const double* tuple);
  // count tuples of four components, from the first element.
  void setNormalizedValuesRange(int32_t firstElement, int32_t count, const double* tuples, uint8_t isReplacing,
                                int32_t group);
  // A tuple in real units (simple mode: as setNormalizedValues).
  void setValues(int32_t element, int32_t group, const double* tuple);
  void setValueText(int32_t element, const CString& text, int32_t component);
  // Raw data of a bridged parameter (moved); nothing in simple mode.
  void setValueData(int32_t element, int32_t component, CByteArray& data);
  void endChange(uint8_t isCancelled);
  // Bridged and active: the bridge's reset; else the simple default.
  void resetToDefault(int32_t element, uint8_t createUndo, uint8_t useFirstElement, int32_t group, int32_t undoId);
  // One undo step that replaces every element of this object's group by those of the
  // source group (or of the target group by this group's).
  void copyValuesFromGroup(int32_t sourceGroup);
  void copyValuesToGroup(int32_t targetGroup);

  // ---- reads --------------------------------------------------------------------------
  // Recomputes and returns the activity; a change is reported to the handler once.
  bool checkActivity();
  // out: four components.
  void getValues(int32_t element, int32_t group, double* out);
  void getNormalizedValues(int32_t element, int32_t group, double* out);
  void getValueText(int32_t element, CString& out, int32_t textStyle, int32_t group, int32_t component);
  // The string item of the element's first value, or null (inactive, unbridged, or the
  // element is not stored in this object's group).
  const CString* getEnumText(int32_t element, int32_t component);
  // The byte array of a raw-data parameter's element (the data last stored with
  // setValueData), or null (inactive, unbridged, no raw data, or the element is not
  // stored in this object's group).
  const CByteArray* getValueData(int32_t element, int32_t component);
  int32_t getElementCount(int32_t group);
  int32_t getValuesPerElement();
  double getMinValue(int32_t component);
  double getMaxValue(int32_t component);
  double getDefaultValue(int32_t element, int32_t component) const;
  double getDefaultNormalizedValue(int32_t element, int32_t component) const;
  void getDefaultValueText(CString& out, int32_t element, int32_t component, int32_t textStyle) const;
  double normalizedToDisplayValue(int32_t component, double position) const;
  double displayValueToNormalized(int32_t component, double display) const;

  bool isSimple() const { return sharedAttribute != nullptr || isSimpleAttr; }
  // The group a negative group argument stands for.
  int32_t resolveGroup(int32_t g) const { return g < 0 ? group : g; }

  // ---- handlers -----------------------------------------------------------------------
  [[nodiscard]] virtual CError* attrBridge(CAttrValue& value);
  [[nodiscard]] virtual CError* attrElement(CAttrValue& value);
  [[nodiscard]] virtual CError* attrSharedAttributeValue(CAttrValue& value);
  [[nodiscard]] virtual CError* onGroupChange(CAttrMap& params);
  [[nodiscard]] virtual CError* onParamChange(CAttrMap& params);

  BVK_ATTR_HANDLER(CUIParam, attrBridge)
  BVK_ATTR_HANDLER(CUIParam, attrElement)
  BVK_ATTR_HANDLER(CUIParam, attrSharedAttributeValue)
  static void regAttrs(CObjectClassInfo& info);

 private:
  // Opens the bridge's change when a begin is pending; clears the pending begin.
  void flushBegin();
  // Normalised (with "is-simple-attr") value to its four-decimal text, stored.
  [[nodiscard]] CError* setSimpleValue(double v);
  [[nodiscard]] CError* setSimpleText(const CString& text);
  // Tells the handler about the activity (errors go to the log).
  void reportActivity();
  [[nodiscard]] CError* listenBridge();
  void unlistenBridge();
};

}  // namespace bvk
