// The text view ("ui:textview"): the editor's general view of paragraphs of mark-up
// text, laid out by its own CTextWrapper. One class serves as a static caption of
// several lines, an editable text field with caret and selection, a list whose items
// come from a dynamic list or a value list (with disabled, marked and removable items
// and items that open sub-list popups) and the edit box that a list or a field opens
// over an item.
//
// Where the paragraphs come from, in this order: the "title" attribute; the dynamic
// list or the value list named by "text-source"; else the view's description children
// ("content", "ui:textview-br", "ui:textview-p").
//
// Files: CTextView.cpp (fields, phases, attributes, text size, sources and items),
// CTextViewArea.cpp (area update, automatic height, scrolling, the wheel),
// CTextViewDraw.cpp (draw layers, the two drawing passes), CTextViewKeys.cpp (key
// focus, caret, keys, clipboard, tab groups, the on-screen keyboard),
// CTextViewEdit.cpp (the temporary edit box), CTextViewMouse.cpp (hover, selection,
// list results, sub-list popups, removing items).
//
// Threads: everything on the main thread; prepareDraw runs there too while the window
// prepares a frame, draw on the render threads, which only read the draw records.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"

namespace bvk {

class CDynList;
class CGlobalSettings;
class CImage;
class CImageLayer;
class CValueList;
struct CLayerBlit;

class CTextView : public CView, public CTextWrapperOwner {
 public:
  // Colour slots of the view's colour table (palette colour names).
  enum ColorSlot : int32_t {
    slotHover = 0,
    slotSelect = 1,
    slotSelectText = 2,
    slotText = 3,
    slotText1 = 4,
    slotText2 = 5,
  };
  // Key codes of "key-press".
  enum KeyCode : int32_t {
    keyEscape = 0xE001,
    keyBackspace = 0xE004,
    keyTab = 0xE005,
    keyEnter = 0xE006,
  };
  // One visible glyph of a line as the drawing pass blits it.
  struct CGlyphDraw {
    double x0, x1;     // left and right edge, window pixels
    int32_t px, py;    // pixel position of the image
    CLayerBlit* layers[8];
    int32_t layerCount;
  };
  // One visible line.
  struct CLineDraw {
    double y;          // the line's key in the wrapper's line index
    uint8_t hasRule;
    CArray<CGlyphDraw*> glyphs;
    uint8_t hasSubList;
    int32_t arrowX, arrowY;
    CLayerBlit* arrowImage;
  };

  int32_t textLayer = 1;
  CTextWrapper* wrapper = nullptr;
  int32_t caretLayer = -1;
  double disabledParagraphOpacity = 0.0;
  uint8_t doSendSameResult = 0;
  uint8_t doUpdateWhenFocused = 0;
  CColor* hoverColor = nullptr;
  CColor* selectColor = nullptr;
  CColor* selectTextColor = nullptr;
  CLayerBlit* removeGlyphImage = nullptr;
  int32_t removeGlyphRect[4] = {0, 0, 0, 0};  // x, y, width, height (window pixels)
  CTarget<CDynList*> textSource;  // a list object, or a view that is its own list
  CImageLayer* subListArrow = nullptr;
  int32_t listId = 0;
  int32_t listParentId = 0;
  int32_t listParentItem = 0;
  CString editBoxPath;
  int32_t editRequestIndex = -1;
  CObject* editDelayTimer = nullptr;
  int32_t editParagraph = -1;
  double pendingHoverX = 0.0, pendingHoverY = 0.0;
  CString fontPath;
  CTarget<CGlobalSettings*> globalSettings;
  uint8_t layersInUse = 0;
  int32_t hoverLayer = -1;
  uint8_t isAcceptEnter = 0;
  uint8_t isEditboxOnClick = 0;
  uint8_t suppressClickEdit = 0;
  uint8_t isEditboxOnDblClick = 0;
  uint8_t isEditboxOnSingleClick = 0;
  uint8_t hasFocus = 0;
  uint8_t isMousePressed = 0;
  uint8_t showsNoItems = 0;
  uint8_t isRemoveGlyphHovered = 0;
  uint8_t isRemoveGlyphPressed = 0;
  uint8_t isSelectAllOnFocus = 0;
  uint8_t isTextWrapped = 0;
  uint8_t isVirtualKeyboardAllowed = 0;
  double lastTextHeight = 0.0;
  int32_t maxParagraphLength = 0;
  double maxTextHeight = 0.0;
  uint8_t editRequested = 0;
  uint8_t keyboardRequested = 0;
  CString focusText;
  CImage* removeGlyph = nullptr;
  int32_t centreParagraph = -1;
  double centreUntil = 0.0;
  int32_t selectedLayer = -1;
  int32_t selectionLayers[3] = {-1, -1, -1};
  CString separatorChar;
  CString tabGroup;
  CTarget<CValueList*> valueSource;
  CStringArray sourceItems;
  CString title;
  CArray<CLineDraw*> drawLines;

  CTextView() = default;
  ~CTextView() override;

  // ---- phases (CTextView.cpp) -------------------------------------------------------
  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  void detachFromParent() override;
  bool isTextView() const override { return true; }

  // ---- the wrapper's owner ------------------------------------------------------------
  double getTextScale() const override { return windowScale(); }
  void requestTextAreaUpdate() override { queueAreaUpdate(); }
  void invalidateTextRect(const CRect& rect) override;
  void invalidateTextView() override;

  // ---- text size and changes ----------------------------------------------------------
  // Reports the text's size as compact size, updates the scroll ratios, places the
  // caret again and, while the start-up centring runs, centres the selected paragraph.
  [[nodiscard]] virtual CError* updateTextSize();
  // Sends "text-changed" to the listeners.
  [[nodiscard]] virtual CError* onTextChanged();
  // The window's scale (1.0 before the view has an area).
  double windowScale() const;
  // The display text of a paragraph (the empty text out of range).
  const CString& paragraphText(int32_t index) const;
  int32_t paragraphCount() const;
  bool isReadOnly() const;
  // The view's window object (named by the root view's "window"), or null.
  CObject* windowObject();

  // ---- sources and items --------------------------------------------------------------
  // Reads the text source and brings the paragraphs in step.
  [[nodiscard]] CError* updateTextSource();
  // Keeps the selected paragraph in range, with "selected-paragraph-changed" when asked.
  [[nodiscard]] CError* updateSelection(bool notify);

  // ---- area and scrolling (CTextViewArea.cpp) -----------------------------------------
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
  [[nodiscard]] virtual CError* onAreaUpdated(const CRect& total, const CRect& clip);
  [[nodiscard]] CError* updateCompactSize() override;
  [[nodiscard]] CError* updateScrollRatios();
  // Scrolls so that centreParagraph stands in the middle; with a non-zero flag a
  // paragraph at the top is left alone.
  [[nodiscard]] CError* scrollToParagraph(double flag);
  // The vertical scroll bar (".scroller-v.bar") of a scrollable view, or null.
  CView* findScrollBar();
  // Queues the view's area for an area update, or for a resize.
  void queueAreaUpdate();
  void queueAreaResize();

  // ---- drawing (CTextViewDraw.cpp) ----------------------------------------------------
  void updateDrawLayers();
  bool prepareDraw() override;
  void draw(CDrawContext& context) override;
  void updateRemoveGlyphRect(bool prepare);
  void clearDrawLines();

  // ---- keys and focus (CTextViewKeys.cpp) ---------------------------------------------
  [[nodiscard]] CError* onFocus(CAttrMap& params) override;
  [[nodiscard]] CError* onBlur(CAttrMap& params) override;
  [[nodiscard]] CError* onKeyPress(CAttrMap& params) override;
  [[nodiscard]] CError* changeKeyFocus(const CString& path, bool tab);
  // A list's keys: Up, Down, Page Up, Page Down, Home and End move the selected
  // paragraph (past disabled ones), scroll it into view and send
  // "selected-paragraph-changed"; handled tells whether the key was one of them.
  [[nodiscard]] CError* stepSelection(int32_t keycode, bool& handled);
  [[nodiscard]] CError* focusNextInTabGroup(bool backwards);
  [[nodiscard]] CError* openVirtualKeyboard();

  // ---- edit box (CTextViewEdit.cpp) ---------------------------------------------------
  [[nodiscard]] CError* beginEdit(int32_t index, bool check);
  [[nodiscard]] CError* openEditBox();
  void closeEditBox();

  // ---- mouse (CTextViewMouse.cpp) -----------------------------------------------------
  [[nodiscard]] CError* onMouseEnter(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseExit(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseTopExit(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseMove(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePress(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseReleaseR(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseWheel(CAttrMap& params) override;
  [[nodiscard]] CError* openSubListPopup(int32_t index, bool& opened);
  void updateRemoveGlyphHover(double x, double y);
  // Ends a click's request for the edit box, if one waits: its timer goes, and the
  // windows no longer hold it as their pending click.
  void dropClickEdit();
  [[nodiscard]] CError* removeHoveredItem(double x, double y);
  // The hovered paragraph, -1 when none or beyond the paragraphs.
  int32_t hoveredParagraph() const;

  // ---- diagnostics ------------------------------------------------------------------
  [[nodiscard]] CError* dumpTreeXml(CObject* object, int32_t level, const CStringArray* extraLines) override;

  // ---- attributes and events ------------------------------------------------------------
  [[nodiscard]] virtual CError* attrFontName(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsParagraphHoverable(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsParagraphSelectable(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsTextWrapped(CAttrValue& v);
  [[nodiscard]] virtual CError* attrLineHeightModifier(CAttrValue& v);
  [[nodiscard]] virtual CError* attrMaxTextHeight(CAttrValue& v);
  [[nodiscard]] virtual CError* attrParagraphHoverColor(CAttrValue& v);
  [[nodiscard]] virtual CError* attrParagraphSelectColor(CAttrValue& v);
  [[nodiscard]] virtual CError* attrParagraphSelectTextColor(CAttrValue& v);
  [[nodiscard]] virtual CError* attrParagraphSpacing(CAttrValue& v);
  [[nodiscard]] virtual CError* attrTextAlignment(CAttrValue& v);
  [[nodiscard]] virtual CError* attrTextAlignmentV(CAttrValue& v);
  [[nodiscard]] virtual CError* attrTextColor(CAttrValue& v);
  [[nodiscard]] virtual CError* attrTextColor1(CAttrValue& v);
  [[nodiscard]] virtual CError* attrTextColor2(CAttrValue& v);
  [[nodiscard]] virtual CError* attrTitle(CAttrValue& v);
  [[nodiscard]] virtual CError* onAutoClick(CAttrMap& params);
  // "cancel-pending-click": the windows end the click's request for the edit box.
  [[nodiscard]] virtual CError* onCancelPendingClick();
  [[nodiscard]] virtual CError* onCopy();
  [[nodiscard]] virtual CError* onCursorTimer();
  [[nodiscard]] virtual CError* onEditboxTextChanged(CAttrMap& params);
  [[nodiscard]] virtual CError* onEditboxTimer();
  [[nodiscard]] virtual CError* onPaste();
  [[nodiscard]] virtual CError* onTextSourceUpdate();
  [[nodiscard]] virtual CError* onVirtualKeyboardPress(CAttrMap& params);

  BVK_ATTR_HANDLER(CTextView, attrFontName)
  BVK_ATTR_HANDLER(CTextView, attrIsParagraphHoverable)
  BVK_ATTR_HANDLER(CTextView, attrIsParagraphSelectable)
  BVK_ATTR_HANDLER(CTextView, attrIsTextWrapped)
  BVK_ATTR_HANDLER(CTextView, attrLineHeightModifier)
  BVK_ATTR_HANDLER(CTextView, attrMaxTextHeight)
  BVK_ATTR_HANDLER(CTextView, attrParagraphHoverColor)
  BVK_ATTR_HANDLER(CTextView, attrParagraphSelectColor)
  BVK_ATTR_HANDLER(CTextView, attrParagraphSelectTextColor)
  BVK_ATTR_HANDLER(CTextView, attrParagraphSpacing)
  BVK_ATTR_HANDLER(CTextView, attrTextAlignment)
  BVK_ATTR_HANDLER(CTextView, attrTextAlignmentV)
  BVK_ATTR_HANDLER(CTextView, attrTextColor)
  BVK_ATTR_HANDLER(CTextView, attrTextColor1)
  BVK_ATTR_HANDLER(CTextView, attrTextColor2)
  BVK_ATTR_HANDLER(CTextView, attrTitle)
  static void regAttrs(CObjectClassInfo& info);

 private:
  void setColorSlot(int32_t slot, const CString& name);
  [[nodiscard]] CError* joinTabGroup();
  [[nodiscard]] CError* sendListResult(CObject* target, int32_t index);
};

}  // namespace bvk
