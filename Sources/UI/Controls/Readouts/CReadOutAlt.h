// The editable read-out ("ui:readout-alt"): a one-line edit box bound to one element
// ("element") of the user-interface parameter child "ui-param" (made from the run-time
// template "ui-param-tag" with the read-out's "bridge", "group-selector" and
// "shared-attribute"). It shows the element's value text ("default-value" when that is
// empty) and, when an edit ends with a changed text, hands the text to the parameter
// as one change gesture and sends "editbox-text-changed" ("text", "paragraph-index" 0,
// "is-cancelled" 0). Without a parameter it is a plain edit box whose "title" is the
// text.
//
// Text: "accept-chars" limits what may be typed, pasted or shown (empty: anything;
// codes from 57344 up never enter), "max-paragraph-length" cuts it. It is drawn glyph
// by glyph with the regular style of "font-name" in the colour named by "text-color"
// (state "Hover" while focused or hovered); a text wider than the box is shown right-
// aligned and, without the focus, cut at the left behind three dots. The caret and the
// selection invert their draw layers.
//
// Editing: a click places the caret (past 60 % of a character it goes after it), a
// double click, Tab or "is-select-all-on-focus" selects everything; keys move, select,
// delete (Ctrl: by words of "word-break-chars"), cut, copy, paste, undo and redo (one
// undo step per word); Return ends the edit with a commit, Escape restores the text
// of the focus and ends it without one. Tab and Shift-Tab move the focus within the
// "tab-group" (a value list of the root view shared by the group's members); an
// on-screen keyboard ("virtual-keyboard-tag") opens on focus when allowed and the
// global "show-virtual-keyboard" is on, its keys arriving as "virtual-keyboard-press".
//
// Main thread, except prepareDraw and draw.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/Readouts/CReadOutBase.h"
#include "UI/Views/CKeyCodes.h"
#include "UI/Views/CView.h"

namespace bvk {

class CFontObject;
class CGlobalSettings;
class CImageLayer;
class CUIParam;
struct CLayerBlit;

class CReadOutAlt : public CReadOutBase<CView>, public CKeyCodes {
 public:
  static constexpr uint32_t lastCharCode = keyFirst - 1;

  // An undo history: records {caret, text} and the index of the current one.
  class CHistory {
   public:
    struct CRecord {
      int32_t caret = -1;
      CString text;
    };
    int32_t index = -1;

    CHistory() = default;
    ~CHistory() { clear(); }
    CHistory(const CHistory&) = delete;
    CHistory& operator=(const CHistory&) = delete;
    int32_t count() const { return records.count; }
    CRecord& operator[](int32_t i) { return *records[i]; }
    void clear();
    // Cuts or grows the history to n records.
    void resize(int32_t n);
    void assign(const CHistory& other);

   private:
    CArray<CRecord*> records;
  };

  struct CGlyph {
    int32_t x = 0, y = 0;
    CLayerBlit* image = nullptr;
  };

  CArray<double> caretStops;
  CRect caretRect;
  int32_t caretLayer = -1;
  uint8_t isCaretShown = 1;
  uint8_t isBlinkSkipped = 0;
  int32_t caret = -1;
  double textTop = 0.0;
  uint8_t isFocusSelectAll = 0;
  CHistory savedHistory;
  CString focusText;
  CFontObject* font = nullptr;
  CTarget<CGlobalSettings*> globalSettings;
  CHistory history;
  CPoolMap<uint32_t, uint8_t> acceptChars;
  uint8_t isFocused = 0;
  uint8_t isHovered = 0;
  uint8_t isMousePressed = 0;
  uint8_t isSelectAllOnFocus = 0;
  uint8_t isVirtualKeyboardAllowed = 0;
  double lastScale = 0.0;
  int32_t maxParagraphLength = -1;
  uint8_t isUndoPending = 0;
  uint8_t isFirstKey = 0;
  uint8_t isKeyboardPending = 0;
  CRect selectionRect;
  int32_t selectionLayer = -1;
  int32_t selectionAnchor = -1;
  int32_t selectionEnd = -1;
  CString tabGroupPath;
  CString editText;
  int32_t textAlignment = -1;
  int32_t textAlignmentV = -1;
  int32_t textLayer = -1;
  double clipLeft = 0.0;
  double textX = 0.0;
  double baselineY = 0.0;
  double scrollX = 0.0;
  double textWidth = 0.0;
  double textHeight = 0.0;
  CUIParam* boundParam = nullptr;
  CString wordBreakChars;
  CArray<CGlyph, 4 * sizeof(CGlyph)> glyphList;
  bool listeningToCursor = false;
  CString cursorTimerPath;

  CReadOutAlt() = default;
  ~CReadOutAlt() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;
  void detachFromParent() override;
  [[nodiscard]] CError* onBlur(CAttrMap& params) override;
  [[nodiscard]] CError* onFocus(CAttrMap& params) override;
  [[nodiscard]] CError* onKeyPress(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseEnter(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseExit(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseMove(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePress(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override { return onAreaUpdated(total, clip); }
  [[nodiscard]] CError* updateCompactSize() override { return updateTextSize(); }
  [[nodiscard]] virtual CError* onAreaUpdated(const CRect& total, const CRect& clip);
  bool prepareDraw() override;
  void draw(CDrawContext& context) override;

  // ---- the parameter ---------------------------------------------------------------
  void performRegisterUIParam(CUIParam* param) override;
  [[nodiscard]] CError* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t elementCount) override;
  [[nodiscard]] CError* updateEnabledState() override;
  [[nodiscard]] virtual CError* attrFontName(CAttrValue& value);
  [[nodiscard]] virtual CError* attrTextAlignment(CAttrValue& value);
  [[nodiscard]] virtual CError* attrTextAlignmentV(CAttrValue& value);
  [[nodiscard]] virtual CError* attrTextColor(CAttrValue& value);
  [[nodiscard]] virtual CError* attrTitle(CAttrValue& value);
  [[nodiscard]] virtual CError* onCopy();
  [[nodiscard]] virtual CError* onCursorTimer();
  [[nodiscard]] virtual CError* onPaste();
  [[nodiscard]] virtual CError* onVirtualKeyboardPress(CAttrMap& params);
  [[nodiscard]] virtual CError* updateTextSize();

  [[nodiscard]] CError* setEditText(const CString& text);
  void commitText();
  void setAcceptChars(const CString& text);
  bool isCharAccepted(uint32_t code) const;
  CString filterText(const CString& text) const;
  // The element's value text ("default-value" when empty).
  CString currentValueText(bool withDefault);

  // ---- layout and drawing ----------------------------------------------------------
  void layoutText();
  void updateCaret(bool force);
  void updateSelection();
  void setCaret(int32_t c, int32_t anchor, int32_t end, bool keepScroll);
  int32_t findCaretIndex(bool withScroll, double x) const;
  double getCaretX(int32_t i, bool withScroll) const;
  // The inner box (view-relative): left, top, width, height.
  CRect innerBox() const;
  // The glyph layer of a code, or the substitute (then substitute is set), or null.
  CImageLayer* glyphOf(uint32_t code, bool* substitute) const;

  // ---- editing -----------------------------------------------------------------------
  [[nodiscard]] CError* endEditing();
  void pushUndoState();
  [[nodiscard]] CError* stepHistory(int32_t d);
  int32_t findWordStart(int32_t p, int32_t d) const;
  [[nodiscard]] CError* insertText(const CString& t);
  bool hasSelection() const { return selectionAnchor >= 0 && selectionEnd >= 0 && selectionAnchor != selectionEnd; }
  int32_t textLength() const { return editText.length(); }

  // ---- tab groups and the on-screen keyboard ----------------------------------------
  [[nodiscard]] CError* joinTabGroup();
  void leaveTabGroup();
  [[nodiscard]] CError* moveTabFocus(bool backwards);
  // The tab group's list name for a group ("." and "#" become "--").
  static CString tabGroupListName(const CString& group);
  // The key code of an on-screen key label (caps: the caps button's state); -1 none.
  static int32_t virtualKeyCode(const CString& label, bool capsOn);

  BVK_ATTR_HANDLER(CReadOutAlt, attrElement)
  BVK_ATTR_HANDLER(CReadOutAlt, attrFontName)
  BVK_ATTR_HANDLER(CReadOutAlt, attrTextAlignment)
  BVK_ATTR_HANDLER(CReadOutAlt, attrTextAlignmentV)
  BVK_ATTR_HANDLER(CReadOutAlt, attrTextColor)
  BVK_ATTR_HANDLER(CReadOutAlt, attrTitle)
  static void regAttrs(CObjectClassInfo& info);

 protected:
  CUIParam* boundUIParam() const override { return boundParam; }

 private:
  // Caret and selection clamped to the text; a changed caret shows at once.
  void placeCaret(int32_t c, int32_t anchor, int32_t end);
  int32_t clampIndex(int32_t i) const;
  [[nodiscard]] CError* openKeyboard();
  bool keyboardWanted();
};

}  // namespace bvk
