// The parameter bridge ("ui:param-bridge"): the editor's image of one plug-in
// parameter. It names the parameter by its path ("param", e.g.
// "audio.modMain.bypass-enable"), listens to it through the editor end of the
// processor/editor link (the CAudioInterfaceClient named by "interface-client"), keeps
// the parameter's information (converters, ranges, name) and a copy of its values for
// every group, converts between normalised positions, real values, display values and
// text, and sends every edit to the audio side ("change-param") together with the id of
// the undo step it belongs to. Any number of CUIParam objects share a bridge; it tells
// them about every change with the event "param-change" (integer parameters "group",
// "element-offset", "element-count" and "is-replacing"; group 9999 means every group).
//
// A parameter holds per group an array of elements, each a tuple of element-size
// components. A single-group parameter has the same values for every group: the bridge
// then always uses group 0. Tuples passed in and out hold four components; those at or
// beyond the element size are zero on reads and ignored on writes.
//
// Bound and unbound: the bridge is unbound until the audio side answers "listen-param"
// with the parameter's information ("update-param-info"), and unbound again when the
// path changes, when the audio side reports the parameter gone, or when the
// information does not load. Users check isBound before each use (CUIParam does so
// through its activity rule). Reads and conversions of an unbound bridge give 0.0 (0.5
// for getDefaultNormalizedValue) or the empty text; changes of an unbound bridge send
// nothing.
//
// Undo: beginChange opens the undo data of a gesture (title "<name> change", or
// "<name> change (<group names>)" for a parameter that differs per group); every change
// carries its id; commitChange submits it as one undo step. Undo data still held at the
// next beginChange or at release is removed: an uncommitted gesture leaves no step.
// setUndoId adopts the transaction of a combined change (CUIParamChangeGroup).
//
// Every change is applied locally at once (the users hear "param-change" before the
// audio side answers), and whatever the audio side has queued for this editor is taken
// in before the change call returns.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CParamInterfaceClient.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParamInfo;
class CInputStream;
struct CAudioParamChange;

class CParamBridge : public CObject, public CParamInterfaceParamListener {
 public:
  // Group of a "param-change" that concerns every group.
  static constexpr int32_t allGroups = 9999;
  static constexpr const char* paramChangeEvent = "param-change";

  int32_t listenerId = -1;          // from listenParam; -1 while nothing is listened to
  bool changed = false;             // a change went out since the undo transaction was opened or adopted
  CAudioParamInfo* info = nullptr;  // owned; the bridge is bound while it is present
  CAudioParamStorage values;        // the editor's copy of the values (base row = default tuples)
  int32_t undoId = -1;              // the transaction the changes belong to, -1 when none
  CTarget<CAudioInterfaceClient*> interfaceClient;

  CParamBridge() = default;
  ~CParamBridge() override;

  // ---- life -------------------------------------------------------------------------
  // CObject::init, then the interface-client reference ("interface-client").
  [[nodiscard]] CError* init() override;
  // Unlistens and removes held undo data while the client exists, then CObject::release.
  [[nodiscard]] CError* release() override;

  // ---- handlers ---------------------------------------------------------------------
  // "param": unlistens (unbound), then listens to the new path when it is not empty.
  [[nodiscard]] virtual CError* attrParam(CAttrValue& value);
  // "reset": "group", "element", "undo-id", "do-create-undo", "use-first-element";
  // ignored while unbound.
  [[nodiscard]] virtual CError* onReset(CAttrMap& params);
  // "update-param-info": u32 present flag, then the information (0: unbound).
  [[nodiscard]] virtual CError* onParamInfoUpdated(CInputStream& stream);
  // "update-param": ignored unless bound and of the information's format; applied to
  // the values, then "param-change".
  virtual void onParamUpdated(const CAudioParamChange& change);

  // The link's listener interface.
  [[nodiscard]] CError* onParamInfo(CInputStream& stream) override { return onParamInfoUpdated(stream); }
  void onParamUpdate(const CAudioParamChange& change) override { onParamUpdated(change); }

  bool isBound() const { return info != nullptr; }
  const CAudioParamInfo* getInfo() const { return info; }
  // The parameter's name (its path) from the information; empty while unbound.
  const CString& getParamName() const;
  bool isSingleGroup() const;
  int32_t getValuesPerElement() const;
  double getMinValue(int32_t component) const;
  double getMaxValue(int32_t component) const;

  // ---- conversions (per component) ----------------------------------------------------
  double normalizedToValue(int32_t component, double position) const;
  double valueToNormalized(int32_t component, double value) const;
  // Decibels for gain converters, the real value for most others.
  double normalizedToDisplayValue(int32_t component, double position) const;
  // Clamped to the range.
  double displayValueToNormalized(int32_t component, double display) const;
  // The converter's text of normalizedToValue(position); negative styles become 0.
  void formatValue(CString& out, int32_t component, int32_t textStyle, double position) const;
  void formatRealValue(CString& out, int32_t component, int32_t textStyle, double value) const;
  // The converter's parse; ok (when given) tells whether the text was accepted.
  double parseValueText(int32_t component, const CString& text, bool* ok = nullptr) const;

  // ---- reads (the caller makes sure the bridge is bound) ------------------------------
  // Elements stored for the group (group 0 of a single-group parameter); 0 for a
  // negative group or one beyond the group count.
  int32_t getElementCount(int32_t group) const;
  // Copies the element's tuple into out (four components; the rest zero) and returns
  // the element size. An element not stored reads as its default tuple.
  int32_t getGroupValues(int32_t group, int32_t element, double* out) const;
  // Each component of the tuple, real to normalised.
  void getNormalizedValues(int32_t group, int32_t element, double* out) const;
  // The text of one component of the element's tuple; empty beyond the element size.
  void formatElementValue(int32_t group, int32_t element, int32_t component, CString& out, int32_t textStyle) const;
  // The string item named by the element's first value (rounded); the shared empty
  // text beyond the element size or when the item is no string.
  const CString& getEnumText(int32_t group, int32_t element, int32_t component) const;
  // Raw-data parameters: the byte array named by that component of the element (an
  // empty array when the item is missing or holds no bytes); null for other parameters
  // and beyond the element size.
  const CByteArray* getValueData(int32_t group, int32_t element, int32_t component) const;
  // A component of the element's default tuple (of element 0 beyond the defaults).
  double getDefaultValue(int32_t element, int32_t component) const;
  double getDefaultNormalizedValue(int32_t element, int32_t component) const;

  // ---- changes (a negative group changes nothing; a single-group parameter uses 0) -----
  void setValues(int32_t group, int32_t element, const double* tuple);
  // Each component clamped to [0, 1] and converted to real.
  void setNormalizedValue(int32_t group, int32_t element, const double* tuple);
  // count tuples of four components; flags 1 replaces the group's elements.
  void setNormalizedValues(int32_t group, int32_t firstElement, int32_t count, const double* tuples, uint8_t flags);
  // Numbers: the converter's parse (nothing when it does not parse); strings: a new
  // string item; raw data: nothing.
  void setValueText(int32_t group, int32_t element, int32_t component, const CString& text);
  // Raw data only: the bytes (moved) become a new raw item.
  void setValueData(int32_t group, int32_t element, int32_t component, CByteArray& data);
  // One record for the target group holding the source group's elements (replacing),
  // sent with the undo id; nothing is applied locally. Parameters that differ per group
  // only.
  void copyGroupValues(int32_t sourceGroup, int32_t targetGroup, int32_t undo);
  // Asks the audio side to reset (group -1: every group); see the undo rules above.
  void resetToDefault(int32_t group, int32_t element, int32_t undo, bool createUndo, bool useFirstElement);

  // Takes in what the audio side queued for this editor (the changes another view of the
  // instance, the host or its automation made meanwhile), so that what is read next is
  // what the parameter holds now; also before the link's poll timer comes.
  void takeInQueued();

  // ---- undo transaction ----------------------------------------------------------------
  // groups: the groups a gesture touches, for the title (null or empty: the group).
  void beginChange(int32_t group, uint8_t merge, int32_t mergeKey, const CArray<int32_t>* groups, uint8_t noUndo);
  void commitChange();
  void setUndoId(int32_t id);

  // Sends count elements from firstElement of group g (element-size values each,
  // clamped into the ranges; a start beyond the stored elements is filled with default
  // tuples), applies the record locally when asked, and takes in what the audio side
  // queued for this editor.
  void submitValues(int32_t group, int32_t firstElement, int32_t count, const double* realValues, uint8_t flags,
                    bool applyLocally);

  BVK_ATTR_HANDLER(CParamBridge, attrParam)
  static void regAttrs(CObjectClassInfo& classInfo);

 private:
  // The group a change addresses: 0 for a single-group parameter.
  int32_t changeGroup(int32_t group) const;
  // The group a read addresses.
  int32_t readGroup(int32_t group) const;
  void unbind();
  // The client when it still exists (never logs).
  CAudioInterfaceClient* client();
};

}  // namespace bvk
