// Value lists ("ui:value-list-manual"): an ordered list of item texts for the controls
// that show lists (selectors, knob labels, text views, dynamic-list adapters, control
// arrays, the group selector). Consumers find a list through a CTarget<CValueList*>,
// read its two lists (titles and itemTexts, one entry per item) directly and listen to
// its events: "value-list-ready" once when its children exist, "values-changed" after a
// rebuild that changed something and after every setValues.
//
// Item texts: a title, optionally followed by the separator ("separator-char") and a
// value; the title is the text before the separator's last occurrence (the whole text
// without it, or when the separator is empty). Titles may carry caption mark-up
// ("[BR]"). Shared list-item vocabulary: the empty value "---", the separator item
// "[IMG=is.button#HR:Action]" (a divider line) and the not-available mark "[N/A]" at
// the start of a text (an item that cannot be chosen).
//
// The manual items come from the list's own description, written like text-view
// paragraphs (collectParagraphTexts). A rebuild lists, in order: the empty value (with
// "add-empty-value"), the manual items (with "is-add-manual-items"), then the items of
// the virtual hook collectValues (the base appends the manual items there when they
// were not placed before), of which at most "max-capacity" (when above 0) are kept.
// Rebuilds run when the children exist, on the event "update-values", on a change of
// "max-capacity" and on a subclass's triggers. "add-empty-value",
// "is-add-manual-items" and "separator-char" are read once, at init.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CValueList : public CObject {
 public:
  static constexpr const char* valuesChangedEvent = "values-changed";

  uint32_t fixedItemCount = 0;  // the empty value and manual items placed before collectValues
  bool addEmptyValue = false;   // "add-empty-value"
  bool addManualItems = false;  // "is-add-manual-items"
  int32_t maxCapacity = 0;      // "max-capacity"
  CString separator;            // "separator-char"
  CStringArray titles;
  CStringArray itemTexts;

  CValueList() = default;
  ~CValueList() override = default;

  [[nodiscard]] CError* init() override;
  // The children exist: the first build, then "value-list-ready".
  [[nodiscard]] CError* initChilds() override;

  // The rebuild; sends "values-changed" when titles or item texts changed.
  [[nodiscard]] CError* updateValues();
  // Replaces the items by the texts (titles and item texts alike) and sends
  // "values-changed", whether or not they changed.
  [[nodiscard]] CError* setValues(const CStringArray& texts);

  // Stores the capacity; a change rebuilds (once the children exist).
  [[nodiscard]] virtual CError* attrMaxCapacity(CAttrValue& value);
  [[nodiscard]] virtual CError* onUpdateValues();
  // Appends the class's own items to the list being built.
  [[nodiscard]] virtual CError* collectValues(CStringArray& out);

  // The paragraph texts of an object's description children: "content" text nodes
  // (attribute "value") and "ui:textview-br" line breaks build a text; each
  // "ui:textview-p" ends the text before it (its "content" attribute appended) as one
  // item, then gives the items of its own children.
  static void collectParagraphTexts(CObject* parent, CStringArray& out);

  // The list-item vocabulary.
  static const CString& emptyValue();
  static const CString& separatorItem();
  static const CString& notAvailableMark();
  // A text with "[N/A]" in front (selectable texts only), or without it (remove).
  static CString markItemNA(const CString& text, bool remove);

  BVK_ATTR_HANDLER(CValueList, attrMaxCapacity)
  static void regAttrs(CObjectClassInfo& info);
};

// True when a list item can be chosen: not the separator item, not marked "[N/A]".
bool isSelectableListItem(const CString& text);

}  // namespace bvk
