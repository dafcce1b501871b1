// The base class of every visual object of the user-interface description ("ui:view"
// and all controls). It ends the chain of the view bases (placement, states, input
// events) and adds what a view needs to appear in a window: the window's shared data
// and palette, the render tile grid (root view only), the draw layers, the colour
// table, the image set, the drawing and rendering operations and the tree dump.
//
// A root view (no parent view) is the content of a window; every other view finds its
// window through the root view's "window" attribute.
//
// Threads. Views are built, laid out and receive events on the main thread. Once per
// paint the window prepares every view it is going to draw, still on the main thread
// (prepareForPaint: the colour banks of the view's state are selected and its colour
// table refreshed, then prepareDraw); then its render threads call render for each
// view of each tile, which only reads the view (colours through the bank that the
// draw context carries) and writes the tile's bitmaps.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CMemPtr.h"
#include "Graphics/CRect.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Views/CViewBaseCtlEvents.h"
#include "UI/Views/CWindowMember.h"

namespace bvk {

class CColor;
class CImage;
class CImageLayer;
class CImageSet;
class CPlatformWindow;
class CRenderTileGrid;
class CViewColorTable;
class CViewPalette;
class CViewWindowServices;
class CWindowRenderer;
class CWindowSharedData;
struct CDrawContext;
struct CHIDInfo;
struct CLayerBlit;

// A pixel rectangle of a view, window pixels. Layer 0 is the view's clip rectangle,
// layer 1 its total rectangle clipped to layer 0 (both set by every area update);
// layers from 2 on belong to controls and are clipped to layer 0.
struct CViewDrawLayer {
  bool opaqueValid = false;  // layer 1: the opaque rectangle is set
  int32_t mainLayer = -1;    // -1 for layer 0, else 0
  CIntRect opaque;           // layer 1: what the opaque border declares opaque
  CIntRect rect;             // clipped to the main layer
  CIntRect unclipped;
};

// One image-set frame prepared for drawing: its size at the window's total scale and
// one prepared record per image layer (records of the window's request pool, valid
// for the frame in which they were requested).
struct CImageDrawItem {
  int32_t width = 0, height = 0;
  CArray<CLayerBlit*> layers;
  int32_t count = 0;  // 0: nothing to draw
};

class CView : public CViewBase, public CWindowMember {
 public:
  using CLayerArray = CArray<CViewDrawLayer, 8 * sizeof(CViewDrawLayer)>;

  bool debugArea = false;                        // "debug-area": layer 1 drawn inverted
  CViewWindowServices* windowServices = nullptr; // "ui.window-shared-data"
  CMemPtr<CRenderTileGrid> tileGrid;             // a root view's; null on the others
  CLayerArray drawLayers;
  CViewColorTable* colorTable = nullptr;         // own, or another view's ("shared-color")
  double gradientStartTime = 0.0;
  CImageSet* imageSet = nullptr;                 // of the object named by "image-set"
  bool autoRatioX = false, autoRatioY = false;   // "is-auto-ratio-x", "is-auto-ratio-y"
  bool sharedColor = false;
  bool drawnDisabled = false;                    // set when prepared for a paint
  bool gradientAnimated = false;                 // "is-gradient-animated"
  bool drawable = false;                         // result of the last prepareDraw
  bool viewAreaUpdatesWanted = false;            // "request-view-area-updates" was run
  bool windowDraggable = false;                  // "is-window-draggable" (root view)
  CRect lastClip, lastTotal;                     // rectangles of the last area update
  CView* parentView = nullptr;
  CView* rootView = nullptr;
  // Popups (CViewPopup.cpp): the open local popup window (full name; empty for none),
  // whether it is open, and, on the root view of a top-level window, the global
  // popups by tag (tag -> the popup window's full name).
  CString localPopupPath;
  bool localPopupOpen = false;
  CPoolStringMap<CString> popupWindowsByTag;
  // Preparation: the paint in which the view was prepared and the colour banks its
  // draws use (the state's bank, and the banks of a cross-fade's two states).
  uint32_t preparedPaint = 0;
  bool prepared = false;
  int32_t paintBank = 0, paintBankFrom = 0, paintBankTo = 0;

  CView();
  ~CView() override;

  // ---- phases (CView.cpp) ---------------------------------------------------------
  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* postInit() override;
  [[nodiscard]] CError* initChilds() override;
  void detachFromParent() override;

  // ---- window access --------------------------------------------------------------
  // The object named by the root view's "window" attribute, or null.
  CObject* getWindowObject() override;
  double getAnimationTime() override;
  void invalidateViewTiles(const CRect& rect, CViewBasePlacement* view) override;
  // After a layout pass: when this view is the one under the pointer, it becomes the
  // shared mouse view (its "mouse-enter" and the others' "mouse-exit" follow).
  [[nodiscard]] CError* updateMouseOver() override;
  // One "render" subscription serves the gradient animation and state cross-fades
  // (handler "gradient-timer").
  void updateFrameTicks() override;
  // The root view's tile grid, or null.
  CRenderTileGrid* getTileGrid() const { return rootView ? rootView->tileGrid.get() : nullptr; }
  // Whether the view edits text (the text view): a right press does not move the key
  // focus to it, and the auto-click goes only to it.
  virtual bool isTextView() const { return false; }

  // ---- pointer and window access (CViewPointer.cpp) -------------------------------
  // The window renderer named by the root view's "window", or null.
  CWindowRenderer* getWindow();
  // The window shared data ("ui.window-shared-data"), or null.
  CWindowSharedData* getSharedData();
  // The pointer state of the window shared data, or null.
  CHIDInfo* getHIDInfo();
  // The pointer in window pixels ((-1, -1) and false without an open window). Without
  // test: whether the pointer lies in the window. With test: p relative to the clip
  // (clipped) or total rectangle, and whether it lies inside it (0.01 pixels of slack).
  bool getMousePos(CPoint& p, bool clipped, bool test);
  // Moves the pointer to a point in window pixels, relative to the view's total
  // rectangle, or in screen points (through the window's "move-mouse-cursor").
  void moveMouseCursor(const CPoint& p);
  void moveMouseCursorTo(const CPoint& p);
  void moveMouseCursorScreen(const CPoint& p);
  // A wheel event the view does not use goes to its vertical scroll bar, if any.
  [[nodiscard]] CError* forwardMouseWheel(CAttrMap& params);
  // Hides (false) or shows (true) the mouse cursor, balanced over all windows.
  void showCursor(bool show);
  // The root view of the top-level window above the view's window, or null.
  CView* getTopWindowRootView();
  // The window's screen position (points), refreshed; (0, 0) when it is not open.
  CPoint getWindowPosition();
  // The platform's extra window scale (1.0 without an open window).
  double getNativeScale();
  CPlatformWindow* getNativeWindow();
  bool isMouseInWindow();
  // Subscribes the view to its window's "render" with the handler.
  void listenWindowRender(const CString& handler);

  // ---- colours --------------------------------------------------------------------
  // Main thread: refresh, then the colour of an index in the current bank.
  CColor* getColor(int32_t index);
  // Drawing: the colour of an index, or of a slot, in the context's bank.
  CColor* getColor(const CDrawContext& context, int32_t index) const;
  CColor* getSlotColor(const CDrawContext& context, int32_t slot) const;

  // ---- preparation and drawing ----------------------------------------------------
  // The window's entry point, once per view and paint, on the main thread: selects the
  // colour banks of the view's state, refreshes its colour table and runs prepareDraw,
  // keeping the result (a second call in the same paint only returns it).
  bool prepareForPaint(uint32_t paint);
  // Prepares what the next draw needs (image frames); false: nothing to draw.
  virtual bool prepareDraw();
  // Paints the view into the context (render threads; base: nothing).
  virtual void draw(CDrawContext& context);
  // Paints the view straight onto the context's target at the opacity, when that gives
  // what draw into a copy of the target blended back at the opacity would; false, with
  // nothing drawn, to go through the copy (base: always).
  virtual bool drawBlended(CDrawContext& context, double opacity);
  // Paints the view into a tile: translucency, cross-fade and colour bank around draw.
  void render(CDrawContext& context);
  // The area's new rectangles (layout pass).
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
  // Sends "update-scroller" to the view's listeners.
  [[nodiscard]] CError* requestScrollerUpdate();

  // ---- draw layers and drawing operations (CViewDraw.cpp) -------------------------
  int32_t addDrawLayer();
  void setDrawLayerRect(int32_t index, const CRect& rect);
  void clearDrawLayerRect(int32_t index);
  static CIntRect snapRect(const CRect& rect);
  static int32_t snap(double v);
  void fillLayerRect(CDrawContext& context, int32_t layer, const CColor* color, uint32_t paletteIndex);
  // fillLayerRect for drawBlended: the fill blended at the opacity in one pass, or false.
  bool fillLayerRectBlended(CDrawContext& context, int32_t layer, const CColor* color, uint32_t paletteIndex,
                            double opacity);
  // The colour the fills draw for color: the disabled colour for a view drawn disabled.
  const CColor* fillColor(const CColor* color) const;
  // What the fills of a layer draw: its rectangle in the context and the colour
  // (fillColor); null when nothing is drawn.
  const CColor* layerFill(CDrawContext& context, int32_t layer, const CColor* color, CIntRect& rect) const;
  void invertLayerRect(CDrawContext& context, int32_t layer);
  void drawLine(CDrawContext& context, const CIntPoint& p1, const CIntPoint& p2, const CColor* color,
                uint32_t paletteIndex, double opacity);

  // ---- image frames (CViewImage.cpp) ----------------------------------------------
  // The image a frame number resolves to (with the range of the view's state or its
  // "image-set-range" when useRange is set), or null.
  CImage* resolveFrame(int32_t frame, bool useRange) const;
  void getAlignedImageCoords(int32_t frame, bool useRange, int32_t alignH, int32_t alignV, int32_t layer,
                             CIntPoint& out);
  void requestImageFrame(CImageDrawItem& item, int32_t frame, bool useRange, bool absolute, const CColor* colorOverride,
                         double opacity);
  void requestPreparedImage(CLayerBlit*& out, CImageLayer* layer, const CColor* color, bool disabledText,
                            bool absolute, double opacity);
  void drawImageFrame(CDrawContext& context, const CImageDrawItem& item, const CIntPoint& position, int32_t layer,
                      bool repeatX, bool repeatY);
  void getImageSetFrameColor(int32_t frame, bool useRange, CColor*& color, int32_t& meanValue);
  void getImageSetFrameSize(int32_t frame, bool useRange, double& width, double& height, bool scaled) const;

  // ---- diagnostics (CViewDump.cpp) ------------------------------------------------
  // Writes the subtree of the object (the view when null) to the log.
  [[nodiscard]] virtual CError* dumpTreeXml(CObject* object, int32_t level, const CStringArray* extraLines);

  // ---- attributes and events ------------------------------------------------------
  [[nodiscard]] virtual CError* attrColor(CAttrValue& v);
  [[nodiscard]] virtual CError* attrDebugArea(CAttrValue& v);
  [[nodiscard]] virtual CError* attrImageSet(CAttrValue& v);
  [[nodiscard]] virtual CError* attrImageSetRange(CAttrValue& v);
  [[nodiscard]] virtual CError* attrIsGradientAnimated(CAttrValue& v);
  [[nodiscard]] virtual CError* onDynamicPaletteUpdated();
  [[nodiscard]] virtual CError* onGradientTimer();
  [[nodiscard]] virtual CError* onRequestViewAreaUpdates();
  // ---- popups and window commands (CViewPopup.cpp) --------------------------------
  // "popup-toggle": closes the popup of the tag ("popup-tag") when one is open, else
  // (or also, with "is-popup-toggle-always-create") opens a new one below the view or
  // at manual coordinates, through the window shared data's opener.
  [[nodiscard]] virtual CError* onPopupToggle(CAttrMap& params);
  // "popup-created" ("is-local-popup", "window", "window-tag"): records the popup (the
  // view's own local popup, or the top-level root view's popup of the tag), then runs
  // the view's commands of the event.
  [[nodiscard]] virtual CError* onPopupCreated(CAttrMap& params);
  // "popup-result": the view's commands, the "popup-result-target" (with "source" set
  // to the view), then the window's "popup-close". A result that comes back to the
  // view that sent it is logged and dropped.
  [[nodiscard]] virtual CError* onPopupResult(CAttrMap& params);
  // "popup-closed": the view's commands of the event.
  [[nodiscard]] virtual CError* onPopupClosed();
  // Shows the error (its first line, every line while a log file is written) in the
  // error-message popup and consumes it; false when there was none.
  bool showError(CError* error, const CString& title, bool copyButton);
  // Opens the popup named by "win-error-message-tag" with the text; never fails (its
  // own error goes to the log).
  void showErrorPopup(const CString& text, const CString& title, bool copyButton);
  // "close-window", "minimize-window": passed to the view's window.
  [[nodiscard]] virtual CError* onCloseWindow();
  [[nodiscard]] virtual CError* onMinimizeWindow();
  // "pre-close-window" ("queue-id", "window-closer"): the view agrees at once.
  [[nodiscard]] virtual CError* onPreCloseWindow(CAttrMap& params);
  // Answers a close queue: "confirm-close-window" or "deny-close-window" with
  // "queue-id" and "window" on the closer, directly or through its event bridge.
  [[nodiscard]] CError* answerCloseRequest(CAttrMap& params, bool confirm, bool bridged);

  BVK_ATTR_HANDLER(CView, attrColor)
  BVK_ATTR_HANDLER(CView, attrDebugArea)
  BVK_ATTR_HANDLER(CView, attrImageSet)
  BVK_ATTR_HANDLER(CView, attrImageSetRange)
  BVK_ATTR_HANDLER(CView, attrIsGradientAnimated)
  static void regAttrs(CObjectClassInfo& info);

 protected:
  // Clips a layer rectangle to the main layer.
  void clipToMainLayer(CViewDrawLayer& layer) const;
  // The frame size of a layer at a scale.
  static void frameSize(const CImageLayer& layer, double scale, int32_t& width, int32_t& height);
};

}  // namespace bvk
