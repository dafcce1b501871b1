// The text view: fields, phases, attributes, the text size, the text sources and the
// list items.
#include "UI/Text/CTextView.h"

#include <cmath>

#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Graphics/CImageSet.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CDynList.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Windows/CGlobalSettings.h"

namespace bvk {

namespace {

// The tab group's list path for a group name: ".tab-group-value-list-" and the name
// with every "." and "#" replaced by "--".
CString tabGroupPath(const CString& group) {
  CString name(group);
  name.replaceAll(CString("."), CString("--"));
  name.replaceAll(CString("#"), CString("--"));
  return CString(".tab-group-value-list-") + name;
}

// The text cut before the last occurrence of the separator.
CString cutAtSeparator(const CString& text, const CString& separator) {
  if (separator.isEmpty()) return text;
  const int32_t at = text.findLast(separator);
  return at >= 0 ? text.substring(0, at) : text;
}

}  // namespace

CTextView::~CTextView() {
  clearDrawLines();
  delete wrapper;
  wrapper = nullptr;
}

double CTextView::windowScale() const {
  const double s = totalScale();
  return s > 0.0 ? s : 1.0;
}

int32_t CTextView::paragraphCount() const { return wrapper ? wrapper->paragraphs.count : 0; }

const CString& CTextView::paragraphText(int32_t index) const {
  if (!wrapper) return emptyString;
  if (index < 0 || index >= wrapper->paragraphs.count) return wrapper->nullParagraph.text;
  return wrapper->paragraphs[index]->text;
}

bool CTextView::isReadOnly() const { return !wrapper || wrapper->isReadOnly; }

CObject* CTextView::windowObject() { return getWindowObject(); }

void CTextView::invalidateTextRect(const CRect& rect) {
  updateDrawLayers();
  invalidateRect(rect);
}

void CTextView::invalidateTextView() {
  updateDrawLayers();
  invalidate();
}

void CTextView::setColorSlot(int32_t slot, const CString& name) {
  if (colorTable && !sharedColor) colorTable->setColorName(slot, name);
}

// ---- phases -----------------------------------------------------------------------------

CError* CTextView::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  disabledParagraphOpacity = getAttrDouble("disabled-paragraph-opacity");
  separatorChar = getAttrString("separator-char");
  isAcceptEnter = getAttrBool("is-accept-enter");
  isEditboxOnDblClick = getAttrBool("is-editbox-on-dblclick");
  isEditboxOnSingleClick = isEditboxOnDblClick ? 0 : getAttrBool("is-editbox-on-singleclick");
  isEditboxOnClick = isEditboxOnDblClick ? 0 : getAttrBool("is-editbox-on-click");
  isSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
  isVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
  doSendSameResult = getAttrBool("do-send-same-result");
  doUpdateWhenFocused = getAttrBool("do-update-when-focused");
  maxParagraphLength = getAttrInt("max-paragraph-length");
  isTextWrapped = getAttrBool("is-text-wrapped");
  textLayer = 1;

  if (CError* err = joinTabGroup()) return BVK_NOTE(err, getFullName());

  caretLayer = addDrawLayer();
  hoverLayer = addDrawLayer();
  selectedLayer = addDrawLayer();
  for (int32_t& layer : selectionLayers) layer = addDrawLayer();

  delete wrapper;
  wrapper = new CTextWrapper(this);
  wrapper->isPassword = getAttrBool("is-password");
  wrapper->isReadOnly = getAttrBool("is-read-only");
  wrapper->setAcceptedChars(getAttrString("accept-chars"));
  wrapper->activeParagraphPrefix = getAttrString("active-paragraph-prefix");
  wrapper->allowNoParagraphs = getAttrBool("allow-no-paragraphs");
  wrapper->setTextWrapped(isTextWrapped != 0);
  wrapper->isLongWordBroken = getAttrBool("is-long-word-broken") ? 1 : 0;
  wrapper->isCutWithEllipsis = getAttrBool("is-cut-with-ellipsis") ? 1 : 0;
  wrapper->maxParagraphLength = maxParagraphLength;

  globalSettings.init(this, CString("ui.global-settings"), emptyString, nullptr, emptyString);
  globalSettings.required = true;

  if (getAttrBool("is-paragraph-removable")) {
    CImageSetObject* setObject = nullptr;
    if (CError* err = findObjectByAttr(setObject, "remove-paragraph-image-set", false))
      return BVK_NOTE(err, getFullName());
    CImageSet* found = setObject ? setObject->getImageSet() : nullptr;
    if (!found)
      return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CTextView_init_BadRemoveParagraphImageSet Image set not found");
    CImageSet& set = *found;
    const CString& rangeName = getAttrString("remove-paragraph-glyph");
    int32_t index = 0;
    if (auto* range = set.names.find(rangeName))
      index = static_cast<int32_t>(range->value.first);
    else
      logText((CString("Range not found <") + rangeName + ">").c_str(), true);
    removeGlyph = index >= 0 && index < set.images.count ? set.images[index] : nullptr;
    if (!removeGlyph) return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CTextView_init_BadRemoveGlyph Glyph not found");
  }
  return nullptr;
}

CError* CTextView::joinTabGroup() {
  const CString& group = getAttrString("tab-group");
  if (group.isEmpty()) return nullptr;
  tabGroup = tabGroupPath(group);
  CObject* root = rootView ? static_cast<CObject*>(rootView) : this;
  CValueList* list = dynamic_cast<CValueList*>(root->findObject(tabGroup));
  if (!list) {
    CObject* created = nullptr;
    if (CError* err = root->createChild(created, getAttrString("value-list-manual-tag"), tabGroup.substring(1), false,
                                        nullptr, nullptr))
      return BVK_PASS(err);
    list = dynamic_cast<CValueList*>(created);
    if (!list)
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list");
  }
  CStringArray items(list->titles);
  items.addCopy(getFullName());
  if (CError* err = list->setValues(items)) return BVK_PASS(err);
  return nullptr;
}

CError* CTextView::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  setColorSlot(slotText, getAttrString("text-color"));
  setColorSlot(slotText1, getAttrString("text-color1"));
  setColorSlot(slotText2, getAttrString("text-color2"));

  if (getAttrString("title").isEmpty()) {
    wrapper->clear();
    textSource.init(this, emptyString, emptyString, nullptr, CString("text-source"));
    if (CDynList* list = textSource.resolve()) {
      listParentId = getAttrInt("dynamic-list-parent-id");
      listParentItem = getAttrInt("dynamic-list-parent-item");
      textSource.linkEvent(CString(CDynListObject::updatedEvent), CString("text-source-update"));
      CImage* arrow = CImageSetObject::findImage(CString("is.button"), CString("DynListArrow"), false);
      subListArrow = arrow && arrow->layers.count > 0 ? arrow->layers[0] : nullptr;
      (void)list;
      if (CError* err = updateTextSource()) return BVK_NOTE(err, getFullName());
    } else {
      valueSource.init(this, emptyString, emptyString, nullptr, CString("text-source"));
      valueSource.required = getAttrBool("is-text-source-forced");
      valueSource.linkEvent(CString(CValueList::valuesChangedEvent), CString("text-source-update"));
      if (!valueSource.resolve()) {
        CStringArray texts;
        CValueList::collectParagraphTexts(this, texts);
        for (int32_t i = 0; i < texts.count; ++i) wrapper->addParagraph(*texts[i]);
        if (CError* err = updateTextSize()) return BVK_NOTE(err, getFullName());
      } else if (CError* err = updateTextSource()) {
        return BVK_NOTE(err, getFullName());
      }
    }
  }

  const int32_t maxItems = getAttrInt("max-item-count");
  if (maxItems > 0) {
    wrapper->updateLayout();
    const double h = ((maxItems + 1) * (wrapper->fontAscent + wrapper->fontDescent) +
                      maxItems * wrapper->paragraphSpacing) / windowScale();
    if (CError* err = setAttrDouble(CString("max-text-height"), h, true)) return BVK_NOTE(err, getFullName());
  }

  wrapper->selectParagraph(getAttrInt("selected-paragraph"));
  centreParagraph = wrapper->selectedParagraph;
  centreUntil = getAnimationTime() + 1.0;
  queueAreaResize();
  return nullptr;
}

void CTextView::detachFromParent() {
  if (!tabGroup.isEmpty()) {
    CObject* root = rootView ? static_cast<CObject*>(rootView) : this;
    if (CValueList* list = dynamic_cast<CValueList*>(root->findObject(tabGroup))) {
      CStringArray items(list->titles);
      const CString& name = getFullName();
      for (int32_t i = 0; i < items.count; ++i) {
        if (items[i] && *items[i] == name) {
          items.removeAt(i);
          break;
        }
      }
      CError::logAndDestroy(list->setValues(items));
    }
  }
  CView::detachFromParent();
}

// ---- text size --------------------------------------------------------------------------

CError* CTextView::updateTextSize() {
  if (!wrapper) return nullptr;
  double width = 0.0, height = 0.0;
  wrapper->getTextSize(width, height);
  const double scale = windowScale();
  if (!isTextWrapped) {
    if (!isReadOnly()) width += 2.0;
    if (CError* err = setAttrDouble(CString("compact-width"), width / scale, true)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = setAttrDouble(CString("compact-height"), std::ceil(height) / scale, true))
    return BVK_NOTE(err, getFullName());
  if (CError* err = updateScrollRatios()) return BVK_NOTE(err, getFullName());
  wrapper->refreshCaret();
  if (centreUntil > getAnimationTime())
    if (CError* err = scrollToParagraph(1.0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::onTextChanged() {
  if (CError* err = sendEventNoParams(CString("text-changed"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- sources and items --------------------------------------------------------------------

CError* CTextView::onTextSourceUpdate() {
  if (CError* err = updateTextSource()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::updateTextSource() {
  showsNoItems = 0;
  CStringArray texts;
  int32_t marked = -1;
  if (CDynList* list = textSource.resolve()) {
    listId = list->getSubListId(listParentId, listParentItem);
    sourceItems.clear();
    list->clearItems(listId);
    list->itemInfo.findOrInsert(listId);
    list->requestFlag = 0;
    list->getItems(listId, sourceItems);
    for (int32_t i = 0; i < sourceItems.count; ++i) {
      CString t = cutAtSeparator(sourceItems[i] ? *sourceItems[i] : emptyString, separatorChar);
      if (CDynList::isItemDisabled(list, listId, i)) t = CValueList::markItemNA(t, false);
      texts.addCopy(t);
    }
    marked = list->getSelectedIndex(listId);
  } else if (CValueList* values = valueSource.resolve()) {
    sourceItems.assign(values->itemTexts);
    const int32_t n = getAttrInt("text-source-single-value");
    if (n < 0) {
      for (int32_t i = 0; i < sourceItems.count; ++i)
        texts.addCopy(cutAtSeparator(sourceItems[i] ? *sourceItems[i] : emptyString, separatorChar));
    } else {
      const CString* item = n < sourceItems.count ? sourceItems[n] : nullptr;
      texts.addCopy(cutAtSeparator(item ? *item : emptyString, separatorChar));
    }
  }

  if (texts.count == 0) {
    if (CError* err = setAttrInt(CString("is-disabled"), 1, true)) return BVK_NOTE(err, getFullName());
    wrapper->clear();
    showsNoItems = 1;
  } else if (CError* err = setAttrInt(CString("is-disabled"), 0, true)) {
    return BVK_NOTE(err, getFullName());
  }

  // Paragraphs beyond the texts go (the wrapper's own empty paragraph, without
  // "allow-no-paragraphs", stays).
  wrapper->truncateParagraphs(texts.count);
  const int32_t kept = wrapper->paragraphs.count;
  for (int32_t i = 0; i < texts.count; ++i) {
    if (i >= kept)
      wrapper->addParagraph(*texts[i]);
    else if (wrapper->paragraphs[i]->sourceText != *texts[i])
      wrapper->updateParagraphText(i, *texts[i]);
  }
  if (showsNoItems) {
    // The empty paragraph the wrapper keeps takes the title, so the view shows it alone.
    if (wrapper->paragraphs.count > 0)
      wrapper->updateParagraphText(0, getAttrString("no-items-title"));
    else
      wrapper->addParagraph(getAttrString("no-items-title"));
  }
  if (marked >= 0) wrapper->setMarkedParagraph(marked);
  if (CError* err = updateTextSize()) return BVK_NOTE(err, getFullName());
  updateDrawLayers();
  invalidate();
  if (CError* err = sendEventNoParams(CString("text-source-updated"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::attrTitle(CAttrValue& v) {
  const CString t(v.toText());
  if (!wrapper) return nullptr;
  if (hasFocus && !doUpdateWhenFocused) return nullptr;
  if (t == paragraphText(0) && wrapper->paragraphs.count < 2) return nullptr;
  title = t;
  wrapper->clear();
  wrapper->addParagraph(t);
  if (CError* err = updateTextSize()) return BVK_NOTE(err, getFullName());
  invalidate();
  if (hasFocus) wrapper->selectAll(true);
  if (CError* err = sendEventNoParams(CString("title-changed"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::updateSelection(bool notify) {
  if (!wrapper) return nullptr;
  wrapper->updateLayout();
  const int32_t s = wrapper->selectedParagraph;
  const int32_t n = wrapper->paragraphs.count;
  const int32_t c = n == 0 ? -1 : s < 0 ? 0 : s >= n ? n - 1 : s;
  const bool disabled = c >= 0 && wrapper->paragraphs[c]->isDisabled;
  if (c == s && !disabled) return nullptr;
  if (notify)
    if (CError* err = sendEventNoParams(CString("selected-paragraph-changed"), 0)) return BVK_NOTE(err, getFullName());
  wrapper->selectParagraph(c);
  return nullptr;
}

// ---- attributes ----------------------------------------------------------------------------

CError* CTextView::attrFontName(CAttrValue& v) {
  const CString path(v.toText());
  if (path.isEmpty())
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CTextView_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
  if (path == fontPath) return nullptr;
  fontPath = path;
  CFontObject* font = dynamic_cast<CFontObject*>(findObject(path));
  if (!font) return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CTextView_attrFontName_NoFont Font '%1' not found.", path);
  if (CError* err = wrapper->setFontObject(font)) return BVK_NOTE(err, getFullName());
  if (CError* err = updateTextSize()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTextView::attrIsParagraphHoverable(CAttrValue& v) {
  wrapper->isParagraphHoverable = v.toBool();
  return nullptr;
}

CError* CTextView::attrIsParagraphSelectable(CAttrValue& v) {
  wrapper->isParagraphSelectable = v.toBool();
  return nullptr;
}

CError* CTextView::attrIsTextWrapped(CAttrValue& v) {
  const uint8_t flag = v.toBool() ? 1 : 0;
  if (flag != isTextWrapped) {
    isTextWrapped = flag;
    wrapper->setTextWrapped(flag != 0);
  }
  return nullptr;
}

CError* CTextView::attrLineHeightModifier(CAttrValue& v) {
  wrapper->setLineHeightModifier(v.toDouble());
  // The text's height changes: measure it again and let the area follow.
  queueAreaResize();
  queueAreaUpdate();
  return nullptr;
}

CError* CTextView::attrParagraphSpacing(CAttrValue& v) {
  wrapper->setParagraphSpacing(v.toDouble());
  // The text's height changes: measure it again and let the area follow.
  queueAreaResize();
  queueAreaUpdate();
  return nullptr;
}

CError* CTextView::attrTextAlignment(CAttrValue& v) {
  const CString text(v.toText());
  const uint32_t a = text == "left" ? 1u : text == "right" ? 2u : text == "justify" ? 3u : 0u;
  if (a != wrapper->alignment) {
    wrapper->setAlignment(a);
    invalidate();
  }
  return nullptr;
}

CError* CTextView::attrTextAlignmentV(CAttrValue& v) {
  const uint32_t top = CString(v.toText()) == "top" ? 1u : 0u;
  if (top != wrapper->isTopAligned) {
    wrapper->setTopAligned(top);
    invalidate();
  }
  return nullptr;
}

CError* CTextView::attrParagraphHoverColor(CAttrValue& v) {
  setColorSlot(slotHover, v.toText());
  invalidate();
  return nullptr;
}

CError* CTextView::attrParagraphSelectColor(CAttrValue& v) {
  setColorSlot(slotSelect, v.toText());
  invalidate();
  return nullptr;
}

CError* CTextView::attrParagraphSelectTextColor(CAttrValue& v) {
  setColorSlot(slotSelectText, v.toText());
  invalidate();
  return nullptr;
}

CError* CTextView::attrTextColor(CAttrValue& v) {
  setColorSlot(slotText, v.toText());
  invalidate();
  return nullptr;
}

CError* CTextView::attrTextColor1(CAttrValue& v) {
  setColorSlot(slotText1, v.toText());
  invalidate();
  return nullptr;
}

CError* CTextView::attrTextColor2(CAttrValue& v) {
  setColorSlot(slotText2, v.toText());
  invalidate();
  return nullptr;
}

// ---- diagnostics ---------------------------------------------------------------------------

CError* CTextView::dumpTreeXml(CObject* object, int32_t level, const CStringArray* extraLines) {
  CStringArray lines;
  if (extraLines) lines.assign(*extraLines);
  if (wrapper && (!object || object == this)) wrapper->dumpLayout(lines);
  if (CError* err = CView::dumpTreeXml(object, level, &lines)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CTextView::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("font-name", attrFontNameHandler);
  info.regAttr("is-paragraph-hoverable", attrIsParagraphHoverableHandler);
  info.regAttr("is-paragraph-selectable", attrIsParagraphSelectableHandler);
  info.regAttr("is-text-wrapped", attrIsTextWrappedHandler);
  info.regAttr("line-height-modifier", attrLineHeightModifierHandler);
  info.regAttr("max-text-height", attrMaxTextHeightHandler);
  info.regAttr("paragraph-hover-color", attrParagraphHoverColorHandler);
  info.regAttr("paragraph-select-color", attrParagraphSelectColorHandler);
  info.regAttr("paragraph-select-text-color", attrParagraphSelectTextColorHandler);
  info.regAttr("paragraph-spacing", attrParagraphSpacingHandler);
  info.regAttr("text-alignment", attrTextAlignmentHandler);
  info.regAttr("text-alignment-v", attrTextAlignmentVHandler);
  info.regAttr("text-color", attrTextColorHandler);
  info.regAttr("text-color1", attrTextColor1Handler);
  info.regAttr("text-color2", attrTextColor2Handler);
  info.regAttr("title", attrTitleHandler);
  BVK_REG_EVENT_PARAMS(info, "auto-click", CTextView, onAutoClick);
  BVK_REG_EVENT(info, "cancel-pending-click", CTextView, onCancelPendingClick);
  BVK_REG_EVENT(info, "copy", CTextView, onCopy);
  BVK_REG_EVENT(info, "cursor-timer", CTextView, onCursorTimer);
  BVK_REG_EVENT_PARAMS(info, "editbox-text-changed", CTextView, onEditboxTextChanged);
  BVK_REG_EVENT(info, "editbox-timer", CTextView, onEditboxTimer);
  BVK_REG_EVENT(info, "paste", CTextView, onPaste);
  BVK_REG_EVENT(info, "text-source-update", CTextView, onTextSourceUpdate);
  BVK_REG_EVENT_PARAMS(info, "virtual-keyboard-press", CTextView, onVirtualKeyboardPress);
}

}  // namespace bvk
