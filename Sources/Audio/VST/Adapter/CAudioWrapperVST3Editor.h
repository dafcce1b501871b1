// The editor view that a VST 3 host embeds in its own window (Linux: "X11EmbedWindowID",
// the host's parent window id). The view draws nothing itself: attached builds a fresh
// object tree of the user interface from the compiled description "UserInterface.xml"
// with the facts it needs at its root ("IsVST3", "BaseConnectorRootPtr", "ParentWindow"
// (the X window id), "VisualScale", "plugin-tech"), and its main window, the object
// "ui.main-window.window-renderer", embeds itself into the parent window through the
// process's X11 window system. removed destroys the tree.
//
// The host's run loop (Steinberg::Linux::IRunLoop, offered by the plug frame, else the
// one the instance keeps from its host objects) drives the platform main loop while
// the view is attached and watches the X connection's descriptor, whose callback hands
// the pending X events to the windows without ever blocking. Every open editor of the
// process (of any instance, and several of one instance) shares the one X connection,
// the process's adapter of the run loop and one registration of the descriptor; a view
// that is removed lets go of all three, so that a closed editor the host keeps leaves
// nothing registered with the host. A host that offers no run loop gets no editor
// (attached is false and says so in the log).
//
// Sizes: the view's rectangle starts at the core's window size (the window-size
// parameter at the UI scale); onSize hands a new size to the core; checkSizeConstraint
// keeps the description's minimum ("min-window-width", "min-window-height" of the
// project, times the UI scale); a size the plug-in asks for goes to the host through
// IPlugFrame::resizeView. A UI scale chosen in the settings ("ui-scale" of the local
// settings store, the same for every instance) applies to an attached view at once:
// the view asks the host through resizeView for the editor's own size at 100 % times
// that scale (never a size derived from the window's current one) and its user-
// interface tree takes the new scale in place (the X window in the host's window stays,
// and so do the editor's other windows: the change makes and destroys no window).
// Without "use-window-resizing" the editor keeps its own size: whatever size the host
// gives (onSize, also one other than asked for) or keeps (a refused resizeView), the
// editor shows whole in it, at the chosen scale when that fits and else at the largest
// interface size of the Settings window's list that fits (its main window laid out to
// fill the host's window); the chosen scale applies in full once the host's window has
// room for it (when the editor opens again, say).
//
// All calls come from the host's user-interface thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "Core/System/CAppData.h"
#include "Platform/CMainLoop.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace bvk {
class CEditorWindow;
class CObject;
class CPlatformWindowSystemX11;
}  // namespace bvk
class CAudioWrapperVST3;
class CHostRunLoopVST;

class CAudioWrapperVST3Editor : public Steinberg::Vst::EditorView,
                                public Steinberg::IPlugViewContentScaleSupport,
                                public bvk::CHostRunLoop::CFdHandler {
 public:
  CAudioWrapperVST3Editor(CAudioWrapperVST3* wrapper, Steinberg::ViewRect* rect, bvk::CObject* audioRoot,
                          double uiScale);
  ~CAudioWrapperVST3Editor() override;

  // ---- IPlugView ----------------------------------------------------------------------
  Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API removed() SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API onWheel(float distance) SMTG_OVERRIDE;
  // Keys a host hands to the view (a host that keeps the keyboard itself): the press
  // goes to the editor as the key it would have had from its window (see editorKeyCode);
  // kResultTrue when the editor used it, kResultFalse when it is the host's (the host's
  // shortcuts keep working). A release answers as its press did.
  Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                        Steinberg::int16 modifiers) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API canResize() SMTG_OVERRIDE;
  Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) SMTG_OVERRIDE;

  // ---- IPlugViewContentScaleSupport ---------------------------------------------------
  // The UI scale is the plug-in's own setting: false, the factor is not used.
  Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) SMTG_OVERRIDE;

  // ---- FUnknown -----------------------------------------------------------------------
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
  Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return EditorView::addRef(); }
  // Not destroyed once the module's exit handler has run (see CAudioWrapperVST3::release);
  // removed then leaves the tree as it is.
  Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE;

  // The X connection has something to read (or not: the call never blocks).
  void onFdReady(int fd) override;

  // Asks the host for a new size of the view (pixels); false when it refuses.
  bool requestResize(int32_t width, int32_t height);
  // The settings' UI scale, when it differs from the view's: taken by the view and
  // asked of the host (see above). On the host's user-interface thread.
  void applyUIScaleSetting();

  // The editor's key code of a host's key: a virtual key of VST 3 (Steinberg's
  // VirtualKeyCodes) by its table (the editing keys, the keypad's characters), else the
  // character; 0 when it has none.
  static int32_t editorKeyCode(Steinberg::char16 key, Steinberg::int16 keyCode);

  // ---- for tests ------------------------------------------------------------------------
  bvk::CObject* getUIRoot() const { return m_uiRoot; }
  // Attached to a host window (its X connection watched on the host's run loop).
  bool isOpen() const { return m_fdRegistered; }
  bvk::CEditorWindow* getWindow() const { return m_window; }
  double getUIScale() const { return m_uiScale; }

 private:
  // Destroys the user-interface tree and lets go of the window system and the run loop.
  void teardown();
  // The scale at which the editor fits a window of that size: the scale asked for when
  // its size fits, else the largest interface size below it that fits, else the smallest.
  double fitScale(int32_t width, int32_t height) const;
  // The user-interface tree takes the scale in place (nothing when it has it).
  void showScale(double scale);
  // The editor in a host's window of that size: at the scale that fits it (a resizable
  // editor at its scale), its main window filling it.
  void fitToWindow(int32_t width, int32_t height);
  // The settings store saved "ui-scale": applyUIScaleSetting follows on the main loop.
  void onUIScaleSaved();
  using CUIScaleListener = bvk::COwnerUpdateListener<CAudioWrapperVST3Editor, &CAudioWrapperVST3Editor::onUIScaleSaved,
                                                     bvk::CAppDataListener<CAudioWrapperVST3Editor>>;
  static void applyUIScaleProc(void* data);
  // Builds the user-interface tree into the host's parent window at the view's scale
  // (false, nothing left, when it cannot: the error is shown or logged); destroys it.
  bool buildTree(void* parent);
  void destroyTree();

  CAudioWrapperVST3* m_wrapper;
  bvk::CObject* m_audioRoot;  // its address is what "BaseConnectorRootPtr" holds
  bvk::CObject* m_uiRoot = nullptr;
  bvk::CEditorWindow* m_window = nullptr;
  double m_uiScale;     // the scale the editor shows at
  double m_askedScale;  // the settings' scale the view last asked the host's room for
  int m_sizeAnswers = 0;  // onSize calls so far
  bvk::CPlatformWindowSystemX11* m_windowSystem = nullptr;  // acquired while attached
  CHostRunLoopVST* m_hostLoop = nullptr;                    // acquired while attached
  bool m_fdRegistered = false;
  CUIScaleListener m_scaleListener{this};     // listening while attached
  std::atomic<bvk::CThreadId> m_thread{0};    // the host's thread while attached
  std::vector<int32_t> m_usedKeys;            // keys pressed that the editor used
};
