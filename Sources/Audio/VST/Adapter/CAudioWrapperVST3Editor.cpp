// The VST 3 editor view: the user-interface tree in the host's window.
#include "Audio/VST/Adapter/CAudioWrapperVST3Editor.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "Audio/Plugin/CEditorWindow.h"
#include "Audio/VST/Adapter/CAudioWrapperVST3.h"
#include "Audio/VST/CHostRunLoopVST.h"
#include "Audio/VST/CVst3Module.h"
#include "Core/Objects/CObject.h"
#include "Core/Startup/CApplication.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/System/CSystem.h"
#include "Platform/CPlatformThread.h"
#include "Platform/X11/CPlatformWindowX11.h"
#include "pluginterfaces/gui/iplugview.h"

using namespace Steinberg;

namespace {

// The settings item the views follow, and the views attached now (a call posted for a
// view finds out whether it is still there).
const bvk::CString& uiScaleItem() {
  static const bvk::CString* const name = new bvk::CString("ui-scale");
  return *name;
}
std::mutex attachedViewsMutex;
std::set<CAudioWrapperVST3Editor*>& attachedViews() {
  static auto* const views = new std::set<CAudioWrapperVST3Editor*>();
  return *views;
}

bool sameScale(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

// The interface sizes the Settings window offers, smallest first: a host that gives the
// editor less room than the chosen size asks for gets the largest of them that fits.
constexpr double kInterfaceScales[] = {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75};

}  // namespace

CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(CAudioWrapperVST3* wrapper, ViewRect* rect, bvk::CObject* audioRoot,
                                                 double uiScale)
    : EditorView(wrapper, rect), m_wrapper(wrapper), m_audioRoot(audioRoot), m_uiScale(uiScale), m_askedScale(uiScale) {
  m_wrapper->addEditor(this);
}

CAudioWrapperVST3Editor::~CAudioWrapperVST3Editor() {
  teardown();
  m_wrapper->removeEditor(this);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::queryInterface(const TUID iid, void** obj) {
  if (FUnknownPrivate::iidEqual(iid, IPlugViewContentScaleSupport::iid)) {
    addRef();
    *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    return kResultOk;
  }
  if (FUnknownPrivate::iidEqual(iid, IPlugView::iid)) {
    addRef();
    *obj = static_cast<IPlugView*>(this);
    return kResultOk;
  }
  return EditorView::queryInterface(iid, obj);
}

uint32 PLUGIN_API CAudioWrapperVST3Editor::release() {
  if (bvk::vst3ModuleExited()) {
    const int32 left = FUnknownPrivate::atomicAdd(refCount, -1);
    return left > 0 ? static_cast<uint32>(left) : 0;
  }
  return EditorView::release();
}

tresult PLUGIN_API CAudioWrapperVST3Editor::isPlatformTypeSupported(FIDString type) {
  return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::attached(void* parent, FIDString type) {
  if (m_uiRoot) return kResultFalse;
  // The editor lives on the host's run loop, its plug frame's (else the one the instance
  // keeps), while it is attached: without one there is no editor.
  Linux::IRunLoop* runLoop = CHostRunLoopVST::findRunLoop(plugFrame);
  if (!runLoop && m_wrapper->getHostRunLoop()) {
    runLoop = m_wrapper->getHostRunLoop()->runLoop();
    runLoop->addRef();
  }
  m_hostLoop = CHostRunLoopVST::acquireShared(runLoop);
  if (runLoop) runLoop->release();
  if (!m_hostLoop) {
    bvk::logText("The host offers no run loop (Linux IRunLoop): the editor cannot open.", true);
    return kResultFalse;
  }
  m_windowSystem = bvk::CPlatformWindowSystemX11::acquireShared();
  if (!m_windowSystem) {
    bvk::logText("Unable to open the X display: the editor cannot open.", true);
    teardown();
    return kResultFalse;
  }
  // Every open editor of the process watches the one X connection; the run loop keeps
  // one registration of it for them all.
  const int fd = m_windowSystem->getEventDescriptor();
  m_fdRegistered = fd >= 0 && m_hostLoop->registerFdHandler(this, fd);
  if (!m_fdRegistered) {
    bvk::logText("The host's run loop refused the X connection: the editor cannot open.", true);
    teardown();
    return kResultFalse;
  }
  EditorView::attached(parent, type);
  // A host that gave the view less room than its size before attaching it sees it
  // whole at a size that fits.
  if (!m_wrapper->useWindowResizing) m_uiScale = fitScale(rect.getWidth(), rect.getHeight());
  if (!buildTree(parent)) {
    teardown();
    return kResultFalse;
  }
  m_thread = bvk::CPlatformThread::currentId();
  {
    std::lock_guard<std::mutex> guard(attachedViewsMutex);
    attachedViews().insert(this);
  }
  if (bvk::appDataLocal) m_scaleListener.listen(bvk::appDataLocal, &uiScaleItem());
  return kResultTrue;
}

bool CAudioWrapperVST3Editor::buildTree(void* parent) {
  bvk::CObject* root = nullptr;
  if (!bvk::application) {
    bvk::CSystem::showErrorMessage(BVK_ERR(nullptr, "@bvkstr_CAudioWrapperVST3Editor_attached_NoApp No application object created."));
    return false;
  }
  if (bvk::CError* err = bvk::application->initRootObject(root, bvk::CString())) {
    bvk::CSystem::showErrorMessage(err);
    return false;
  }
  m_uiRoot = root;
  bvk::CError::logAndDestroy(root->setAttrInt(bvk::CString("IsVST3"), 1, true));
  bvk::CError::logAndDestroy(root->setAttrPointer(bvk::CString("BaseConnectorRootPtr"), &m_audioRoot, true));
  bvk::CError::logAndDestroy(root->setAttrPointer(bvk::CString("ParentWindow"), parent, true));
  bvk::CError::logAndDestroy(root->setAttrDouble(bvk::CString("VisualScale"), m_uiScale, true));
  bvk::CError::logAndDestroy(root->setAttrString(bvk::CString("plugin-tech"), bvk::CString("VST3 PlugIn Technology by Steinberg"), true));
  if (bvk::CError* err = root->loadXMLData(bvk::CString("UserInterface.xml"), true)) {
    bvk::CSystem::showErrorMessage(err);
    destroyTree();
    return false;
  }
  bvk::CObject* renderer = root->findObject(bvk::CString("ui.main-window.window-renderer"));
  m_window = dynamic_cast<bvk::CEditorWindow*>(renderer);
  if (!m_window) {
    destroyTree();
    return false;
  }
  return true;
}

void CAudioWrapperVST3Editor::destroyTree() {
  m_window = nullptr;
  if (m_uiRoot) {
    bvk::CObject::destroyTree(m_uiRoot);
    m_uiRoot = nullptr;
  }
}

tresult PLUGIN_API CAudioWrapperVST3Editor::removed() {
  // After the module's exit handler the tree stays as it is (see release).
  if (bvk::vst3ModuleExited()) return EditorView::removed();
  teardown();
  return EditorView::removed();
}

void CAudioWrapperVST3Editor::teardown() {
  m_scaleListener.setNotifier(nullptr, 0);
  {
    std::lock_guard<std::mutex> guard(attachedViewsMutex);
    attachedViews().erase(this);
  }
  m_thread = 0;
  destroyTree();
  if (m_fdRegistered) {
    m_hostLoop->unregisterFdHandler(this);
    m_fdRegistered = false;
  }
  if (m_windowSystem) {
    bvk::CPlatformWindowSystemX11::releaseShared();
    m_windowSystem = nullptr;
  }
  // A closed editor leaves nothing on the host's run loop (unless the instance keeps
  // that loop for itself).
  if (m_hostLoop) {
    m_hostLoop->releaseShared();
    m_hostLoop = nullptr;
  }
}

void CAudioWrapperVST3Editor::onFdReady(int) {
  if (m_windowSystem) m_windowSystem->dispatchEvents(false, 4096);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onWheel(float distance) {
  if (m_window) m_window->injectMouseWheel(distance < 0.0f);
  return kResultTrue;
}

namespace {

// VST 3's virtual keys (Steinberg's VirtualKeyCodes) and key modifiers.
enum : int16 {
  vkBack = 1, vkTab = 2, vkReturn = 4, vkEscape = 6, vkSpace = 7, vkNext = 8, vkEnd = 9, vkHome = 10, vkLeft = 11,
  vkUp = 12, vkRight = 13, vkDown = 14, vkPageUp = 15, vkPageDown = 16, vkEnter = 19, vkInsert = 21, vkDelete = 22,
  vkNumpad0 = 24, vkNumpad9 = 33, vkMultiply = 34, vkAdd = 35, vkSubtract = 37, vkDecimal = 38, vkDivide = 39,
  vkEquals = 69,
};
enum : int16 { vstShiftKey = 1 << 0, vstAlternateKey = 1 << 1, vstCommandKey = 1 << 2, vstControlKey = 1 << 3 };

struct VirtualKey {
  int16 vst;
  int32_t editor;
};
constexpr VirtualKey kVirtualKeys[] = {
    {vkBack, 0xE004},     {vkTab, 0xE005},      {vkReturn, 0xE006},   {vkEnter, 0xE006},   {vkEscape, 0xE001},
    {vkSpace, ' '},       {vkNext, 0xE00A},     {vkEnd, 0xE008},      {vkHome, 0xE007},    {vkLeft, 0xE00B},
    {vkUp, 0xE00D},       {vkRight, 0xE00C},    {vkDown, 0xE00E},     {vkPageUp, 0xE009},  {vkPageDown, 0xE00A},
    {vkInsert, 0xE002},   {vkDelete, 0xE003},   {vkMultiply, '*'},    {vkAdd, '+'},        {vkSubtract, '-'},
    {vkDecimal, '.'},     {vkDivide, '/'},      {vkEquals, '='},
};

}  // namespace

int32_t CAudioWrapperVST3Editor::editorKeyCode(char16 key, int16 keyCode) {
  if (keyCode >= vkNumpad0 && keyCode <= vkNumpad9) return '0' + (keyCode - vkNumpad0);
  for (const VirtualKey& k : kVirtualKeys)
    if (k.vst == keyCode) return k.editor;
  // A character: its own code, unless it is a control character or one of the
  // private-use codes the editor keeps for its special keys.
  const int32_t c = static_cast<int32_t>(key);
  if (c < 0x20 || c == 0x7F || (c >= 0xE000 && c <= 0xF8FF)) return 0;
  return c;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onKeyDown(char16 key, int16 keyCode, int16 modifiers) {
  const int32_t code = editorKeyCode(key, keyCode);
  // Control is the key of the editing shortcuts here, whichever of the two a host names.
  const bool used = m_window && code != 0 &&
                    m_window->injectKey(code, (modifiers & vstShiftKey) != 0, (modifiers & vstAlternateKey) != 0,
                                        (modifiers & (vstCommandKey | vstControlKey)) != 0);
  if (!used) return kResultFalse;
  // A host that sends no releases leaves no more than a few presses behind.
  if (m_usedKeys.size() >= 16) m_usedKeys.erase(m_usedKeys.begin());
  m_usedKeys.push_back(code);
  return kResultTrue;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onKeyUp(char16 key, int16 keyCode, int16) {
  const int32_t code = editorKeyCode(key, keyCode);
  for (size_t i = 0; i < m_usedKeys.size(); ++i) {
    if (m_usedKeys[i] != code) continue;
    m_usedKeys.erase(m_usedKeys.begin() + static_cast<long>(i));
    return kResultTrue;
  }
  return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onSize(ViewRect* newSize) {
  ++m_sizeAnswers;
  if (!newSize) return EditorView::onSize(newSize);
  const int32_t width = newSize->right - newSize->left, height = newSize->bottom - newSize->top;
  m_wrapper->setWindowSize(width, height);
  const tresult result = EditorView::onSize(newSize);
  fitToWindow(width, height);
  return result;
}

void CAudioWrapperVST3Editor::fitToWindow(int32_t width, int32_t height) {
  // The editor shows at the chosen interface size when that fits the host's window, else
  // at the largest one that does (a resizable editor's size follows the window at its
  // scale), and its main window fills the host's window (design units: pixels / scale):
  // the next frame lays it out and fits the window to it.
  const double scale = m_wrapper->useWindowResizing ? m_uiScale : fitScale(width, height);
  bvk::CObject* view = m_uiRoot ? m_uiRoot->findObject(bvk::CString("ui.main-window")) : nullptr;
  if (view && width > 0 && height > 0 && scale > 0.0) {
    bvk::CError::logAndDestroy(view->setAttrDouble(bvk::CString("width"), width / scale, true));
    bvk::CError::logAndDestroy(view->setAttrDouble(bvk::CString("height"), height / scale, true));
  }
  showScale(scale);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::canResize() {
  return m_wrapper->useWindowResizing ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::checkSizeConstraint(ViewRect* rect) {
  int32_t minWidth = 0, minHeight = 0;
  if (!rect || !m_wrapper->getMinWindowSize(minWidth, minHeight)) return kResultFalse;
  if (rect->right - rect->left < minWidth) rect->right = rect->left + minWidth;
  if (rect->bottom - rect->top < minHeight) rect->bottom = rect->top + minHeight;
  return kResultTrue;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::setContentScaleFactor(ScaleFactor) { return kResultFalse; }

// ---- the UI scale of the settings -------------------------------------------------------------

// On the thread that saved the item (the host's, from the Settings window of any
// instance): the view follows once that call is over, from the main loop.
void CAudioWrapperVST3Editor::onUIScaleSaved() { bvk::CMainLoop::post(applyUIScaleProc, this); }

void CAudioWrapperVST3Editor::applyUIScaleProc(void* data) {
  auto* view = static_cast<CAudioWrapperVST3Editor*>(data);
  {
    // Only a view still attached, and only on its host's thread (with no editor open the
    // main loop runs on a thread of its own).
    std::lock_guard<std::mutex> guard(attachedViewsMutex);
    if (!attachedViews().count(view) || view->m_thread.load() != bvk::CPlatformThread::currentId()) return;
  }
  view->applyUIScaleSetting();
}

void CAudioWrapperVST3Editor::applyUIScaleSetting() {
  if (!m_uiRoot || !plugFrame) return;
  const double scale = bvk::CAudioWrapper::getUIScale();
  if (sameScale(scale, m_askedScale)) return;
  // The size asked for is the editor's own size at 100 % times the new scale, whatever
  // size the host's window has now.
  const double oldAsked = m_askedScale, oldShown = m_uiScale, oldCoreScale = m_wrapper->uiScale;
  const int32_t oldWidth = m_wrapper->windowWidth, oldHeight = m_wrapper->windowHeight;
  m_askedScale = scale;
  m_wrapper->updateWindowSize();
  const int32_t width = m_wrapper->windowWidth, height = m_wrapper->windowHeight;
  ViewRect r(0, 0, width, height);
  // A resizable editor's size follows the window: the size a host answers with onSize,
  // at once or later, is one of the new scale.
  const bool resizable = m_wrapper->useWindowResizing;
  if (resizable) m_uiScale = scale;
  const int answers = m_sizeAnswers;
  const tresult result = plugFrame->resizeView(this, &r);
  const bool taken = result == kResultOk || result == kResultTrue;
  if (!m_uiRoot) return;
  if (resizable) {
    if (!taken) {
      // Refused: the editor keeps its scale and size until it opens again.
      m_askedScale = oldAsked;
      m_uiScale = oldShown;
      m_wrapper->uiScale = oldCoreScale;
      m_wrapper->windowWidth = oldWidth;
      m_wrapper->windowHeight = oldHeight;
      return;
    }
    m_uiScale = oldShown;
    showScale(scale);
    return;
  }
  // onSize during the call showed the editor at the size given. A host that takes the
  // size gives it later: the editor shows at the new scale now. A host that refuses
  // keeps its window's size: the editor shows whole in it.
  if (m_sizeAnswers != answers) return;
  if (taken)
    fitToWindow(width, height);
  else
    fitToWindow(rect.getWidth(), rect.getHeight());
}

double CAudioWrapperVST3Editor::fitScale(int32_t width, int32_t height) const {
  int32_t w = 0, h = 0;
  m_wrapper->windowSizeAt(m_askedScale, w, h);
  if (w <= width && h <= height) return m_askedScale;
  double fit = kInterfaceScales[0];
  for (const double s : kInterfaceScales) {
    if (s >= m_askedScale) break;
    m_wrapper->windowSizeAt(s, w, h);
    if (w <= width && h <= height) fit = s;
  }
  return fit;
}

void CAudioWrapperVST3Editor::showScale(double scale) {
  if (sameScale(scale, m_uiScale)) return;
  m_uiScale = scale;
  if (!m_uiRoot) return;
  // The user interface takes the new scale in place: the host holds on to the X window it
  // embeds, and some hosts (a GtkSocket) let go of their own window when the first child
  // embedded in it goes, so no window is made or destroyed for a size change. The
  // editor's windows, its secondary ones too, lay themselves out and draw again.
  if (!m_window || !m_window->applyVisualScale(m_uiScale))
    bvk::logText("The editor could not take the new interface size.", true);
}

bool CAudioWrapperVST3Editor::requestResize(int32_t width, int32_t height) {
  if (!plugFrame) return false;
  ViewRect r(0, 0, width, height);
  const tresult result = plugFrame->resizeView(this, &r);
  return result == kResultOk || result == kResultTrue;
}
