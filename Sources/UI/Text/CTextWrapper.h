// The paragraph store, line layout and editing model behind every text view.
//
// Paragraphs are kept as mark-up text; each is wrapped into lines of placed glyphs
// and inline images at the owner's window scale (wrapParagraph, CTextWrapperLayout.cpp),
// stacked vertically and optionally centred in the available height (updateLayout,
// CTextWrapper.cpp). The wrapper works lazily: setters and text changes only queue
// paragraphs and set dirty flags; updateLayout does the work when geometry is needed.
//
// The editing model (CTextWrapperEdit.cpp) keeps a caret and a selection as text
// positions, hit-tests points against the lines, moves the caret, inserts and deletes
// across paragraph boundaries, keeps undo snapshots, exchanges text with the
// clipboard ("[BR]" in a paragraph and line ends on the clipboard), and tracks the
// hovered and the selected paragraph of lists. While an editable line without wrapping
// shows its caret, a line wider than the text area scrolls sideways so that the caret
// stays inside the area. Redraw requests go to the owner.
//
// Coordinates are the view's text coordinates in window pixels (the view adds its
// scroll offsets). Main thread only; the view's drawing reads the lines while the
// wrapper is not being changed.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"
#include "Graphics/CRect.h"
#include "UI/Views/CKeyCodes.h"

namespace bvk {

class CError;
class CFont;
class CFontObject;
class CImage;

// What the wrapper needs from the view that owns it. Every text view implements it;
// tests implement it to record the requests.
class CTextWrapperOwner {
 public:
  virtual ~CTextWrapperOwner();
  // The window's user-interface scale at this moment.
  virtual double getTextScale() const = 0;
  // A deferred area update: the view lays out and redraws at the next pass.
  virtual void requestTextAreaUpdate() = 0;
  // A redraw of a rectangle in text coordinates; the view refreshes its highlight
  // layers (caret, selection, hover, selected paragraph) before it takes the request.
  virtual void invalidateTextRect(const CRect& rect) = 0;
  // A redraw of the whole view.
  virtual void invalidateTextView() = 0;
};

// A text position: the caret or one end of the selection.
struct CTextPosition {
  double lineY = -1.0;    // y of the line the position lies on; -1000.0 (or -1.0) for none
  uint32_t index = 0;     // character index within the line's paragraph
  double x = 0.0;         // horizontal position on the line
  double desiredX = 0.0;  // the x that vertical movement tries to keep
};

// The key codes it handles are those of CKeyCodes.
class CTextWrapper : public CKeyCodes {
 public:
  // One placed font glyph or inline image of a line.
  struct CGlyph {
    uint32_t colorMode;    // 0 text colour, 1 text colour 1, 2 text colour 2
    CImage* image;         // glyph image or inline image (not owned)
    int32_t colorIndex;    // index into the paragraph's colorNames, -1 none
    double advance;        // horizontal advance in pixels
    uint8_t useTextColor;  // 1: colorMode's text colour; 0: the palette colour colorIndex names
    uint8_t isCharacter;   // 1 font glyph, 0 inline image
    uint8_t isRule;        // the image is the horizontal rule
    uint8_t isSpace;       // the character is a blank
    uint32_t textIndex;    // index in the laid-out text of the character or the image tag's "["
    double offsetY;        // y of the glyph's origin below the line's content top
  };

  struct CLine {
    CArray<CGlyph, sizeof(CGlyph)> glyphs;  // in reading order
    double totalHeight = 0.0;    // whole pixels, with the line-height modifier
    double contentHeight = 0.0;  // ascent + descent, or a taller inline image
    CLine* next = nullptr;       // across all paragraphs; null for the last
    uint32_t startIndex = 0;     // index in the laid-out text where this line's scan began
    uint32_t paragraphIndex = 0;
    CLine* prev = nullptr;
    double x = 0.0;              // x of the first glyph
    double y = 0.0;              // top of the content box
    double imageOffset = 0.0;    // push-down of the content by a tall inline image
    double width = 0.0;
    double justifyExtra = 0.0;   // extra advance after every blank of a justified line
  };

  struct CParagraph {
    CStringArray colorNames;  // palette colours of the inline images, in layout order
    double height = 0.0;
    uint8_t isDisabled = 0;   // the text began with "[N/A]"
    CArray<CLine*> lines;     // owned
    double y = 0.0;
    CString text;             // display text
    CString sourceText;       // the text as last set
  };

  // One undo snapshot: the caret, the ordinal of its line from the first line of the
  // text, and every paragraph's source text in order.
  struct CUndoState {
    CTextPosition caret;
    int32_t lineOrdinal = 0;
    CStringArray texts;
  };

  // Alignment values.
  enum Alignment : uint32_t { alignCentre = 0, alignLeft = 1, alignRight = 2, alignJustify = 3 };


  // The text of a separator item of a list.
  static constexpr const char* separatorText = "[IMG=is.button#HR:Action]";
  // Line y of a position without a line.
  static constexpr double noLineY = -1000.0;
  // The caret's width in pixels.
  static constexpr double caretWidth = 2.0;

  // ---- layout state ---------------------------------------------------------------
  double leftBorder = 0.0, rightBorder = 0.0, topBorder = 0.0, bottomBorder = 0.0;
  CPoolMap<double, CLine*> lineIndex;  // uncentred line tops to lines
  int32_t maxParagraphLength = 0;      // positive: display texts are cut to it
  CTextWrapperOwner* owner = nullptr;
  int32_t markedParagraph = -1;
  CString activeParagraphPrefix;
  double availableHeight = 0.0;
  CParagraph nullParagraph;
  CFont* fonts[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};  // bold, bold italic, italic, regular, superscript
  uint8_t positionsDirty = 0;
  uint8_t allowNoParagraphs = 0;
  uint8_t isPassword = 0;
  uint8_t isTextWrapped = 0;
  // With wrapping: a word wider than the line is broken (after its last '/' that
  // fits, else before the glyph that does not fit) instead of running past the line.
  uint8_t isLongWordBroken = 0;
  // Without wrapping: a line wider than the text area shows its start and three dots
  // ("...") that end inside the area (the display only: the paragraph keeps its text);
  // not while the caret is kept in view, when the whole line scrolls.
  uint8_t isCutWithEllipsis = 0;
  // While an editable text without wrapping shows its caret, a line wider than the text
  // area scrolls: it starts scrollX pixels left of the area's left edge (scrollX at most
  // what shows its end with the caret after it) in place of its alignment, and every
  // move of the caret changes scrollX as little as keeps the caret inside the area. A
  // line that fits keeps its alignment; hiding the caret scrolls back.
  uint8_t isCaretKeptInView = 0;
  double scrollX = 0.0;
  double lastScale = 0.0;
  double lineHeightModifier = 0.0;
  double fontAscent = 0.0;
  double fontDescent = 0.0;
  double fontHeight = 0.0;
  uint8_t layoutDirty = 0;
  double paragraphSpacing = 0.0;
  CArray<CParagraph*> paragraphs;  // owned
  uint32_t alignment = alignCentre;
  uint32_t isTopAligned = 1;
  double textHeight = 0.0;
  double textWidth = 0.0;
  CArray<int32_t> changedParagraphs;
  double width = 0.0;

  // ---- editing state --------------------------------------------------------------
  CTextPosition caret;
  bool isCaretVisible = false;
  bool isBlinkSkip = false;
  CTextPosition selectionStart;
  CTextPosition selectionEnd;
  CRect selectionRects[3];           // first line, middle block, last line
  CPoolMap<uint32_t, uint8_t> acceptedChars;  // empty: every character
  CArray<CUndoState*> undoStates;    // owned
  int32_t undoIndex = -1;
  int32_t hoveredParagraph = -1;
  int32_t selectedParagraph = -1;
  bool isCancelled = false;
  bool isSelectAllPending = false;
  bool isParagraphHoverable = false;
  bool isParagraphSelectable = false;
  bool isReadOnly = false;

  explicit CTextWrapper(CTextWrapperOwner* owner);
  ~CTextWrapper();
  CTextWrapper(const CTextWrapper&) = delete;
  CTextWrapper& operator=(const CTextWrapper&) = delete;

  // ---- paragraphs (CTextWrapper.cpp) ------------------------------------------------
  int32_t paragraphCount() const { return paragraphs.count; }
  // The paragraph at the index, or nullParagraph when out of range.
  CParagraph& paragraphAt(int32_t index);
  const CParagraph& paragraphAt(int32_t index) const;
  int32_t addParagraph(const CString& text);
  void insertParagraph(int32_t index, const CString& text);
  void removeParagraph(int32_t index);
  void setParagraphText(int32_t index, const CString& text);
  bool updateParagraphText(int32_t index, const CString& text);
  void clear();
  // Removes paragraphs from the end until at most count remain. The count is taken
  // once after bringing the layout up to date, so a wrapper that adds its empty
  // paragraph at every layout cannot keep the loop going.
  void truncateParagraphs(int32_t count);
  void setMarkedParagraph(int32_t index);
  [[nodiscard]] CError* setFontObject(CFontObject* fontObject);
  void setLayoutDirty() { layoutDirty = 1; }

  void setWidth(double value);
  void setAvailableHeight(double value);
  void setTextWrapped(bool value);
  void setAlignment(uint32_t value);
  void setTopAligned(uint32_t value);
  void setLineHeightModifier(double value);
  void setParagraphSpacing(double value);

  void updateLayout();
  void getTextSize(double& outWidth, double& outHeight);
  void dumpLayout(CStringArray& out);
  void clearLines(CParagraph& paragraph);

  // ---- line layout (CTextWrapperLayout.cpp) ------------------------------------------
  void wrapParagraph(int32_t index);

  // ---- caret (CTextWrapperEdit.cpp) ----------------------------------------------------
  void beginEdit(bool focused, bool selectAllOnFocus);
  void hideCaret();
  void blinkCaret();
  void refreshCaret();
  void invalidateCaretAt(const CTextPosition& position);
  // Scrolls a line wider than the text area (isCaretKeptInView) so that the position
  // (the caret, or the moving end of a dragged selection) lies inside the area, and
  // moves the caret and the selection with their lines.
  void scrollToPosition(const CTextPosition& position);
  // The width of the text area: the width less the left and right borders.
  double areaWidth() const { return width - leftBorder - rightBorder; }

  // ---- positions ----------------------------------------------------------------------
  CLine* findLine(double y, bool includeSeparators);
  void placeCaretAt(const CLine* line, CTextPosition& out, bool redraw, bool updateDesired, double x);
  void setPosition(int32_t paragraph, int32_t index, CTextPosition& out, bool redraw, bool updateDesired,
                   bool preferPrevious);
  void normalizePosition(int32_t& paragraph, int32_t& index) const;
  void orderPositions(int32_t& paragraphA, int32_t& indexA, int32_t& paragraphB, int32_t& indexB) const;
  CLine* moveLines(CLine* line, int32_t count);
  int32_t wordStep(const CTextPosition& position, int32_t direction);
  static bool isSamePosition(const CTextPosition& a, const CTextPosition& b);
  // The line a position lies on (findLine of its line y with separators), or null.
  CLine* lineOf(const CTextPosition& position);
  // The paragraph of a position's line, or -1 without a line.
  int32_t paragraphOf(const CTextPosition& position);

  // ---- selection ----------------------------------------------------------------------
  void collapseSelection(bool redraw);
  void extendSelection(const CTextPosition& position);
  void selectAll(bool moveCaret);
  void updateSelectionRects();
  void invalidateSelection();
  bool hasSelection() const;

  // ---- editing ------------------------------------------------------------------------
  void handleKey(int32_t code, bool wordModifier, bool extend, bool& handled);
  bool isCharAccepted(uint32_t code) const;
  void setAcceptedChars(const CString& text);
  void insertChar(uint32_t character, int32_t advance);
  void insertText(const CString& text, bool advance);
  void splitParagraph();
  void deleteRange(int32_t paragraphA, int32_t indexA, int32_t paragraphB, int32_t indexB, int32_t& outParagraph,
                   int32_t& outIndex);
  void deleteChars(const CTextPosition& position, int32_t count);
  void deleteSelection(bool snapshot);

  // ---- clipboard ----------------------------------------------------------------------
  // The selected text as it goes to the clipboard; empty without a selection and for
  // a password text.
  CString selectedText();
  void copy();
  void paste();

  // ---- undo ---------------------------------------------------------------------------
  void pushUndoState();
  void undo();
  void redo();
  void restoreUndoState(const CUndoState& state);
  void resizeUndoStates(int32_t count);

  // ---- lists and mouse ----------------------------------------------------------------
  void mouseMove(bool buttonDown, double x, double y);
  void mousePress(bool doubleClick, double x, double y);
  void mouseRelease(double x, double y);
  bool isParagraphDisabledAt(double x, double y);
  bool selectParagraph(int32_t index);
  void invalidateParagraph(int32_t index);
  // The rectangle of a paragraph: {-4, y, width + 8, height + 1}.
  CRect paragraphRect(int32_t index) const;
  // The caret rectangle of a position: {x, line y, 2, line height}.
  CRect caretRect(const CTextPosition& position);

  // The window scale from the owner (1.0 without one).
  double windowScale() const;

 private:
  void invalidate(const CRect& rect);
  void invalidateAll();
  void freeParagraph(CParagraph* paragraph);
  CUndoState* makeUndoState();

  // The steps of wrapParagraph (CTextWrapperLayout.cpp), over the scan's shared state
  // and what one step of it reads and places.
  struct ParagraphScan;
  struct ScanStep;
  // A line's x for its width by the alignment (0 for a rule's line), or by scrollX for a
  // line wider than the text area while the caret is kept in view.
  void alignLine(CLine& line, double lineWidth, bool isRule, double s) const;
  // Aligns every laid-out line again (after scrollX or isCaretKeptInView changed) and
  // moves the caret and the selection ends with their lines; true when a line moved.
  bool realignLines();
  // The keys' work (handleKey scrolls to the caret after it).
  void applyKey(int32_t code, bool wordModifier, bool extend, bool& handled);
  // A blank: where the line may break, with what to restore when it breaks there.
  void markBreak(ParagraphScan& sc, int32_t i);
  // A "[" that opens a style switch, a forced break or an inline image.
  void readTag(ParagraphScan& sc, ScanStep& st);
  void readImageTag(ParagraphScan& sc, ScanStep& st, const CString& name, int32_t close);
  // The glyph of an ordinary character, and the advance of the glyph or image.
  void measureStep(ParagraphScan& sc, ScanStep& st);
  // Whether the line breaks before what the step places: at the last blank of the line,
  // whose state is restored and from which the scan goes on.
  bool breakBefore(ParagraphScan& sc, ScanStep& st);
  // A line without a blank to break at, when long words are broken.
  bool breakLongWord(ParagraphScan& sc, ScanStep& st);
  void markSlash(ParagraphScan& sc, const ScanStep& st);
  // Cuts the pending glyphs of a line too wide for the text area to what fits with three
  // dots after them, and appends the dots (isCutWithEllipsis).
  void cutWithEllipsis(ParagraphScan& sc);
  // The line so far, aligned (and justified when it broke), and a new empty line.
  void endLine(ParagraphScan& sc, const ScanStep& st, bool broke);
  // The step's glyph or image at the pen.
  void placeStep(ParagraphScan& sc, const ScanStep& st);
};

}  // namespace bvk
