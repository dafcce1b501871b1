// The window renderer: life cycle, scale, geometry and the small event handlers.
#include "UI/Windows/CWindowRenderer.h"

#include <cmath>
#include <cstdio>

#include "Core/Objects/CObjectEvents.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/System/CAppData.h"
#include "Core/System/CLog.h"
#include "Platform/CPlatform.h"
#include "Platform/CPlatformThread.h"
#include "Platform/CPlatformWindowView.h"
#include "UI/Timers/CIntervalTimer.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CWindowScale.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

namespace {

// Two doubles are equal when they differ by no more than their magnitudes allow.
bool rendererEquals(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

// The wrapper's "ui-scale" setting of the local store: 1.0 when absent or no number.
double uiScaleSetting() {
  CString text;
  getAppDataString(text, appDataLocal, CString("ui-scale"), CString("1.0"));
  bool ok = false;
  const double v = parseDouble(text, &ok);
  return ok ? v : 1.0;
}

const CString& tickEvent() {
  static const CString name("tick");
  return name;
}

}  // namespace

CWindowRenderer::CWindowRenderer() : threadLimit(renderThreadLimit(CPlatform::onlineProcessorCount())) {}

CWindowRenderer::~CWindowRenderer() {
  // A renderer destroyed without leaving the tree (a failed build) still closes its
  // window.
  if (platformWindow) platformWindow->detachOwner();
  contentView.reset();
  platformWindow.reset();
}

void CWindowRenderer::logNamed(const char* text) { logTextNoted(text, getFullName()); }

double CWindowRenderer::pixelRatio() const {
  return rootView && rootView->area ? rootView->area->scaleRecord()->backing : 1.0;
}

double CWindowRenderer::invPixelRatio() const {
  return rootView && rootView->area ? rootView->area->scaleRecord()->invBacking : 1.0;
}

// ---- phases -----------------------------------------------------------------------------

CError* CWindowRenderer::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  {
    char line[96];
    const uint64_t now = CPlatformWindowSystem::current().clockNs();
    std::snprintf(line, sizeof line, "Open window on: %.4f s",
                  static_cast<double>(static_cast<int64_t>(now - startTimeNs)) * 1e-9);
    logNamed(line);
  }
  globalSettings.init(this, CString("ui.global-settings"), emptyString, nullptr, emptyString);
  sharedData.init(this, CString("ui.window-shared-data"), emptyString, nullptr, emptyString);
  CWindowSharedData* shared = nullptr;
  if (CError* err = findObjectChecked<CWindowSharedData>(shared, CString("ui.window-shared-data")))
    return BVK_NOTE(err, getFullName());
  openTime = shared->animationTime;
  isPluginVst = getAttrBool("is-plugin-vst") ? 1 : 0;
  isMainWindow = getAttrBool("is-main-window") ? 1 : 0;
  rootView = dynamic_cast<CView*>(parent);
  if (!rootView)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CWindow_init_NoRootView Unable to find root view.");
  if (CError* err = rootView->setAttrString(CString("window"), getFullName(), true)) return BVK_NOTE(err, getFullName());
  if (CError* err = updateScale(true)) return BVK_NOTE(err, getFullName());
  sectorMap = rootView->getTileGrid();
  if (!sectorMap)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CWindow_init_NoSectorMap Unable to find sector map.");
  uniqueName = rootView->getAttrString("unique-name");
  if (CError* err = shared->addWindow(this)) return BVK_NOTE(err, getFullName());
  uint64_t thread = 0;
  CObjectEventBridge* bridge = nullptr;
  if (!findEventBridge(&thread, &bridge) || !bridge || thread != CPlatformThread::currentId())
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.");
  eventBridge = bridge;
  windowX = rootView->getAttrInt("window-x");
  windowY = rootView->getAttrInt("window-y");
  if (CError* err = setAttrDouble(CString("x"), windowX, false)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrDouble(CString("y"), windowY, false)) return BVK_NOTE(err, getFullName());
  isHelperWindow = rootView->getAttrBool("is-helper-window") ? 1 : 0;
  isPopupWindow = rootView->getAttrBool("is-popup-window") ? 1 : 0;
  isLocalPopup = rootView->getAttrBool("is-local-popup") ? 1 : 0;
  if (isPopupWindow) {
    const CString& openerPath = rootView->getAttrString("opener");
    CWindowRenderer* replaced = shared->getPopupWindow();
    replacedPopupPath = replaced ? replaced->getFullName() : CString();
    shared->setPopup(openerPath.isEmpty() ? nullptr : findObject(openerPath), this);
  }
  positionStored = rootView->getAttrBool("is-window-position-stored") ? 1 : 0;
  positionStoredGlobally = rootView->getAttrBool("is-window-position-stored-globally") ? 1 : 0;
  return nullptr;
}

CError* CWindowRenderer::postInit() {
  if (CError* err = CObject::postInit()) return BVK_NOTE(err, getFullName());
  if (isMainWindow) {
    if (CWindowSharedData* shared = sharedData.resolve()) shared->setMainWindow(this);
  }
  return nullptr;
}

CError* CWindowRenderer::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  if (rootView && rootView->getAttrDouble("auto-click-timeout") > 0.0) {
    if (CError* err = findObjectChecked<CUpdateTimer>(autoClickTimer, CString(".auto-click-timer")))
      return BVK_NOTE(err, getFullName());
  }
  if (isPopupWindow) {
    if (CError* err = findObjectChecked<CUpdateTimer>(deactivateTimer, CString(".deactivate-timer")))
      return BVK_NOTE(err, getFullName());
  }
  if (CError* err = findObjectChecked<CUpdateTimer>(renderTimer, CString(".render-timer")))
    return BVK_NOTE(err, getFullName());
  if (CError* err = findObjectChecked<CIntervalTimer>(updateActualPosTimer, CString(".update-actual-pos-timer")))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- scale and geometry -------------------------------------------------------------------

CError* CWindowRenderer::updateScale(bool initial) {
  if (!rootView || !rootView->area) return nullptr;
  const double visual = CWindowScale::visualScale(root ? root->getAttrDouble("VisualScale") : 0.0, uiScaleSetting());
  const bool hasContent = platformWindow != nullptr;
  const double backing =
      CWindowScale::backingRatio(initial, hasContent, hasContent ? platformWindow->getBackingScale() : 1.0);
  CWindowSharedData* shared = sharedData.resolve();
  CWindowRenderer* retinaSource = shared ? shared->getMainWindow() : nullptr;
  if (!retinaSource && isMainWindow) retinaSource = this;
  const bool retina = retinaSource && retinaSource->getAttrBool("is-retina-mode");
  CViewScaleRecord* record = rootView->area->scaleRecord();
  CWindowScale scale;
  scale.pixelRatio = record->backing;
  scale.invPixelRatio = record->invBacking;
  scale.totalScale = record->total;
  scale.invTotalScale = record->invTotal;
  if (!scale.update(visual, backing, retina, initial)) return nullptr;
  record->backing = scale.pixelRatio;
  record->invBacking = scale.invPixelRatio;
  record->total = scale.totalScale;
  record->invTotal = scale.invTotalScale;
  rootView->area->setScale(scale.totalScale, scale.pixelRatio);
  if (initial) return nullptr;
  // The window takes another size under a resting pointer.
  if (shared) shared->followPointerSoon();
  if (CError* err = restoreWindowPosition()) return BVK_NOTE(err, getFullName());
  if (CError* err = rootView->updateLayout()) return BVK_NOTE(err, getFullName());
  if (CError* err = updateGeometry()) return BVK_NOTE(err, getFullName());
  rootView->invalidate();
  return nullptr;
}

CError* CWindowRenderer::attrIsRetinaMode(CAttrValue& value) {
  if (!rootView) return nullptr;  // applied with the description's attributes: init scales
  CWindowSharedData* shared = sharedData.resolve();
  if (shared && shared->getMainWindow() == this) {
    const int32_t flag = value.toBool() ? 1 : 0;
    static const CString name("is-retina-mode");
    for (int32_t i = 0; i < shared->windowList.count; ++i) {
      CWindowRenderer* w = dynamic_cast<CWindowRenderer*>(findObject(*shared->windowList[i]));
      if (!w || w == this) continue;
      if (CError* err = w->setAttrInt(name, flag, true)) return BVK_NOTE(err, getFullName());
    }
  }
  if (CError* err = updateScale(false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::attrXY(CAttrValue&) {
  positionX = getAttrInt("x");
  positionY = getAttrInt("y");
  if (CError* err = updateGeometry()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CWindowRenderer* CWindowRenderer::findParentWindow() {
  if (!rootView) return nullptr;
  CView* top = rootView->rootView ? rootView->rootView : rootView;
  CView* opener = dynamic_cast<CView*>(top->parent);
  return opener ? dynamic_cast<CWindowRenderer*>(opener->getWindowObject()) : nullptr;
}

CWindowRenderer* CWindowRenderer::findTopWindow() {
  CWindowRenderer* w = this;
  // A chain is short; the limit only guards against a cycle of broken links.
  for (int32_t i = 0; i < 1024; ++i) {
    CWindowRenderer* p = w->findParentWindow();
    if (!p || p == w) break;
    w = p;
  }
  return w;
}

CError* CWindowRenderer::updateGeometry() {
  if (initState < 3 || !rootView || !rootView->area || !sectorMap) return nullptr;
  const CRect& area = rootView->area->totalRect();
  if (area.width < 1.0 || area.height < 1.0) return nullptr;
  sectorMap->layout(rootView, area.width, area.height, pixelRatio());
  if (!embedded) {
    if (placedByUser && rootView->getAttrBool("is-window-centered-at-parent") && findParentWindow()) {
      // Where the user dragged it.
    } else if (centreAtParent()) {
      if (CError* err = setAttrDouble(CString("x"), positionX, false)) return BVK_NOTE(err, getFullName());
      if (CError* err = setAttrDouble(CString("y"), positionY, false)) return BVK_NOTE(err, getFullName());
    } else if (rootView->getAttrBool("is-window-alignment-auto")) {
      if (CError* err = alignWindow()) return BVK_NOTE(err, getFullName());
    } else {
      if (CError* err = flipPopupAboveOpener()) return BVK_NOTE(err, getFullName());
    }
  }
  if (!nativeOpen) return nullptr;
  if (paintCount == 0) return applyWindowFrame();
  switch (frameChange()) {
    case FrameChange::position:
      return applyWindowFrame();
    case FrameChange::size:
      frameChangePending = 1;
      return nullptr;
    case FrameChange::none:
      break;
  }
  return nullptr;
}

bool CWindowRenderer::centreAtParent() {
  CWindowRenderer* parentWindow = findParentWindow();
  if (!parentWindow || !parentWindow->rootView || !parentWindow->rootView->area || !rootView || !rootView->area ||
      !rootView->getAttrBool("is-window-centered-at-parent"))
    return false;
  CError::logAndDestroy(parentWindow->updateActualPos(true));
  const CRect& area = rootView->area->totalRect();
  const CRect& parentArea = parentWindow->rootView->area->totalRect();
  const double inv = parentWindow->invPixelRatio();
  positionX = parentWindow->actualX + (parentArea.width * inv - area.width * invPixelRatio()) * 0.5;
  positionY = parentWindow->actualY + (parentArea.height * inv - area.height * invPixelRatio()) * 0.5;
  keepOnScreen(positionX, positionY, area.width * invPixelRatio(), area.height * invPixelRatio());
  return true;
}

CWindowRenderer::FrameChange CWindowRenderer::frameChange() const {
  const CPlatformIntRect wanted = getWindowIntRect();
  if (wanted.width != appliedFrame.width || wanted.height != appliedFrame.height) return FrameChange::size;
  if (wanted.x != appliedFrame.x || wanted.y != appliedFrame.y) return FrameChange::position;
  return FrameChange::none;
}

void CWindowRenderer::keepOnScreen(double& x, double& y, double width, double height) {
  CRect a, b;
  if (!getScreenRects(a, b) || width > a.width || height > a.height) return;
  x = std::max(std::min(a.x + a.width - width, x), a.x);
  y = std::max(std::min(a.y + a.height - height, y), a.y);
}

CError* CWindowRenderer::constrainToScreen() { return constrainTo(false); }

CError* CWindowRenderer::pullOnScreen() { return constrainTo(true); }

CError* CWindowRenderer::constrainTo(bool whole) {
  if (embedded) return nullptr;
  CRect a, b;
  if (!getScreenRects(a, b)) return nullptr;
  if (!(b.width <= 0.8 * a.width && b.height <= 0.8 * a.height && b.width >= 1.0 && b.height >= 1.0)) return nullptr;
  const double twoThirds = 2.0 / 3.0;
  if (!whole && b.y >= a.y && b.x + b.width - (a.x + a.width) <= twoThirds * b.width &&
      b.y + b.height - (a.y + a.height) <= twoThirds * b.height && b.x - a.x >= -twoThirds * b.width)
    return nullptr;
  double x = b.x, y = b.y;
  keepOnScreen(x, y, b.width, b.height);
  if (rendererEquals(x, b.x) && rendererEquals(y, b.y)) return nullptr;
  if (CError* err = setAttrDouble(CString("x"), x, false)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrDouble(CString("y"), y, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::realizeWindow() {
  if (initState < 3 || !rootView || !rootView->area || !sectorMap) return nullptr;
  const CRect& area = rootView->area->totalRect();
  if (area.width < 1.0 || area.height < 1.0) return nullptr;
  if (nativeOpen) return updateGeometry();
  CWindowSharedData* shared = sharedData.resolve();
  if (isPopupWindow && shared) {
    if (CError* err = shared->setFocusView(nullptr, false)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = alignWindow()) return BVK_NOTE(err, getFullName());
  // A window centred at its parent opens there, not only once its size changes.
  if (!embedded && centreAtParent()) {
    if (CError* err = setPosition(true, true, false)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = restoreWindowPosition()) return BVK_NOTE(err, getFullName());
  sectorMap->layout(rootView, area.width, area.height, pixelRatio());
  appliedFrame = getWindowIntRect();
  if (CError* err = createNativeWindow()) return BVK_NOTE(err, getFullName());
  if (!embedded)
    if (CError* err = noteActualPos()) return BVK_NOTE(err, getFullName());
  struct {
    CObject* timer;
    const char* handler;
  } const timers[] = {{autoClickTimer, "auto-click-timer"},
                      {deactivateTimer, "deactivate-timer"},
                      {renderTimer, "render-timer"},
                      {updateActualPosTimer, "update-actual-pos-timer"}};
  for (const auto& t : timers)
    if (t.timer) listenObject(t.timer->getFullName(), tickEvent(), CString(t.handler));
  nativeOpen = 1;
  return nullptr;
}

CError* CWindowRenderer::updateActualPos(bool refreshOnly) {
  if (platformWindow) {
    const CPlatformRect frame = platformWindow->getFrame();
    actualX = frame.x;
    actualY = frame.y;
  }
  if (refreshOnly) return nullptr;
  positionX = actualX;
  positionY = actualY;
  if (CError* err = setAttrDouble(CString("actual-x"), actualX, false)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrDouble(CString("actual-y"), actualY, false)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrDouble(CString("x"), positionX, false)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrDouble(CString("y"), positionY, false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::noteActualPos() {
  if (!platformWindow) return nullptr;
  const CPlatformRect frame = platformWindow->getFrame();
  actualX = frame.x;
  actualY = frame.y;
  if (CError* err = setAttrDouble(CString("actual-x"), actualX, false)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrDouble(CString("actual-y"), actualY, false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

const double* CWindowRenderer::getActualPos() {
  CError::logAndDestroy(updateActualPos(true));
  return &actualX;
}

void CWindowRenderer::getScreenRect(CRect& out) {
  getActualPos();
  out = CRect(actualX, actualY, 0.0, 0.0);
  if (rootView && rootView->area) {
    out.width = rootView->area->totalRect().width * invPixelRatio();
    out.height = rootView->area->totalRect().height * invPixelRatio();
  }
}

// ---- small event handlers -------------------------------------------------------------

CError* CWindowRenderer::onActivateWindow() {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared || !rootView) return nullptr;
  CWindowRenderer* popup = shared->getPopupWindow();
  CView* popupView = shared->getPopupView();
  if (!popup || !popupView || !rootView->isSelfOrDescendantOf(popupView->getFullName())) return nullptr;
  if (CError* err = popup->setAttrInt(CString("popup-deactivated"), 0, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onChangeKeyFocus(CAttrMap& params) {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared) return nullptr;
  CView* view = nullptr;
  if (CAttrValue* path = params.findValue("key-focus-view")) {
    const CString& text = path->toText();
    if (!text.isEmpty()) view = dynamic_cast<CView*>(findObject(text));
  }
  CAttrValue* tab = params.findValue("is-tab");
  if (CError* err = shared->setFocusView(view, tab && tab->toBool())) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onCloseApp() {
  CWindowSharedData* shared = sharedData.resolve();
  CWindowRenderer* main = shared ? shared->getMainWindow() : nullptr;
  if (!main || main->embedded) return nullptr;
  // The main window closes through its renderer (its root view has no such event).
  if (CError* err = main->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onCloseWindow() {
  CWindowSharedData* shared = nullptr;
  if (CError* err = findObjectChecked<CWindowSharedData>(shared, CString("ui.window-shared-data")))
    return BVK_NOTE(err, getFullName());
  if (CError* err = shared->closeWindowTree(this)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onConstrainWindow() {
  if (CError* err = constrainToScreen()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onContentReady() {
  if (CError* err = realizeWindow()) return BVK_NOTE(err, getFullName());
  if (!embedded && platformWindow) platformWindow->orderFront();
  // A window the editor opens shows whole; one the user drags may hang off the screen
  // (constrainToScreen, on "constrain-window" when a drag ends).
  if (CError* err = pullOnScreen()) return BVK_NOTE(err, getFullName());
  CAttrMap params;
  CWindowSharedData* shared = sharedData.resolve();
  if (CAttrValue* v = params.findOrAdd("x")) v->setDouble(shared ? shared->hidInfo.x : 0.0);
  if (CAttrValue* v = params.findOrAdd("y")) v->setDouble(shared ? shared->hidInfo.y : 0.0);
  if (CError* err = onMouseMove(params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onDeactivateTimer() {
  if (!getAttrBool("popup-deactivated")) return nullptr;
  if (CError* err = runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onDeactivateWindow() {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared || shared->getPopupWindow() != this) return nullptr;
  if (CError* err = setAttrInt(CString("popup-deactivated"), 1, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onFocusLost() {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared) return nullptr;
  if (CError* err = shared->setFocusView(nullptr, false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onMinimizeWindow() {
  if (platformWindow && !embedded) platformWindow->minimize();
  return nullptr;
}

CError* CWindowRenderer::onResetAutoClick() {
  CWindowSharedData* shared = sharedData.resolve();
  autoClickDeadline = (shared ? shared->animationTime : 0.0) + (rootView ? rootView->getAttrDouble("auto-click-timeout") : 0.0);
  return nullptr;
}

CError* CWindowRenderer::onUpdateActualPosTimer() {
  if (CError* err = updateActualPos(true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onUpdatePixelSize() {
  layerPending = 1;
  if (CError* err = updateScale(false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- class information ------------------------------------------------------------------

void CWindowRenderer::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("is-retina-mode", attrIsRetinaModeHandler);
  info.regAttr("x", attrXYHandler);
  info.regAttr("y", attrXYHandler);
  BVK_REG_EVENT(info, "activate-window", CWindowRenderer, onActivateWindow);
  BVK_REG_EVENT(info, "auto-click-timer", CWindowRenderer, onAutoClickTimer);
  BVK_REG_EVENT_PARAMS(info, "change-key-focus", CWindowRenderer, onChangeKeyFocus);
  BVK_REG_EVENT(info, "close-app", CWindowRenderer, onCloseApp);
  BVK_REG_EVENT(info, "close-window", CWindowRenderer, onCloseWindow);
  BVK_REG_EVENT(info, "constrain-window", CWindowRenderer, onConstrainWindow);
  BVK_REG_EVENT(info, "content-ready", CWindowRenderer, onContentReady);
  BVK_REG_EVENT(info, "deactivate-timer", CWindowRenderer, onDeactivateTimer);
  BVK_REG_EVENT(info, "deactivate-window", CWindowRenderer, onDeactivateWindow);
  BVK_REG_EVENT_PARAMS(info, "drop-files", CWindowRenderer, onDropFiles);
  BVK_REG_EVENT(info, "focus-lost", CWindowRenderer, onFocusLost);
  BVK_REG_EVENT_PARAMS(info, "key-press", CWindowRenderer, onKeyPress);
  BVK_REG_EVENT_PARAMS(info, "key-release", CWindowRenderer, onKeyRelease);
  BVK_REG_EVENT(info, "minimize-window", CWindowRenderer, onMinimizeWindow);
  BVK_REG_EVENT_PARAMS(info, "mouse-button", CWindowRenderer, onMouseButton);
  BVK_REG_EVENT(info, "mouse-exit", CWindowRenderer, onMouseExit);
  BVK_REG_EVENT_PARAMS(info, "mouse-move", CWindowRenderer, onMouseMove);
  BVK_REG_EVENT_PARAMS(info, "mouse-wheel", CWindowRenderer, onMouseWheel);
  BVK_REG_EVENT_PARAMS(info, "mouse-xbutton", CWindowRenderer, onMouseXButton);
  BVK_REG_EVENT_PARAMS(info, "move-mouse-cursor", CWindowRenderer, onMoveMouseCursor);
  BVK_REG_EVENT_PARAMS(info, "paint", CWindowRenderer, onPaint);
  BVK_REG_EVENT(info, "perform-close-window", CWindowRenderer, onPerformCloseWindow);
  BVK_REG_EVENT_PARAMS(info, "popup-changed", CWindowRenderer, onPopupChanged);
  BVK_REG_EVENT(info, "popup-close", CWindowRenderer, onPopupClose);
  BVK_REG_EVENT(info, "popup-position-timer", CWindowRenderer, onPopupPositionTimer);
  BVK_REG_EVENT(info, "render-timer", CWindowRenderer, onRenderTimer);
  BVK_REG_EVENT(info, "reset-auto-click", CWindowRenderer, onResetAutoClick);
  BVK_REG_EVENT(info, "update-actual-pos-timer", CWindowRenderer, onUpdateActualPosTimer);
  BVK_REG_EVENT(info, "update-pixel-size", CWindowRenderer, onUpdatePixelSize);
  BVK_REG_EVENT_PARAMS(info, "update-window-bounds", CWindowRenderer, onUpdateWindowBounds);
  BVK_REG_EVENT(info, "update-window-origin", CWindowRenderer, onUpdateWindowOrigin);
  BVK_REG_EVENT_PARAMS(info, "update-window-scale", CWindowRenderer, onUpdateWindowScale);
  BVK_REG_EVENT(info, "wrap-around-mouse-cursor", CWindowRenderer, onWrapAroundMouseCursor);
}

}  // namespace bvk
