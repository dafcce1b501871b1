// The window seam of the platform layer: the native windows of the editor as the
// framework sees them, and the system around them (screens, pointer, cursor, native
// event stepping).
//
// A window is made for an owner (the framework's window object) in one of six kinds:
// a content view embedded into a host's parent window (the plug-in editor), or a
// stand-alone window of its own (main, modal, popup, helper or floating). Everything the
// window system reports about a window reaches its owner through one call,
// CPlatformWindowOwner::onPlatformEvent: paint requests, mouse buttons, moves and the
// wheel, the pointer leaving, keys, focus, dropped files, a changed pixel ratio, and
// the content going away under the owner's feet.
//
// Coordinates
// - Global coordinates are points with the origin at the top-left corner of the main
//   display (screen 0) and y growing downwards. Screens, window frames, the pointer
//   and warps all use them.
// - Inside a window, points and device pixels have their origin at the top-left
//   corner of the content, y downwards. A point is backing scale device pixels.
// Every conversion to a window system's own conventions (a bottom-left origin, the
// height of the main display, a parent window's origin) is the backend's business and
// never shows above this seam.
//
// Threads: every call here, and every event delivered to an owner, happens on the
// main thread of the platform main loop (Platform/CMainLoop.h).
//
// Backends: the off-screen backend (CPlatformWindowOffscreen.h), which the tests drive
// and which serves while no display backend is installed, and the X11 backend
// (CPlatformWindowX11.h), which the plug-in's editor view installs: the embedded kind
// is a plain child window of the host's window id that also carries _XEMBED_INFO (so
// that hosts speaking XEmbed map it too), popups are override-redirect windows that a
// click outside the process's windows deactivates, helper windows are transient for the
// host's top-level window, and a click gives the clicked window the keyboard (the X11
// backend's head says how).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bvk {

class CPlatformWindow;

struct CPlatformRect {
  double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};

struct CPlatformIntRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Device pixels of a window's content lent to whoever draws it (lendSurface): red,
// green, blue and a fourth byte, rows stride bytes apart, top row first.
struct CPlatformSurface {
  uint8_t* pixels = nullptr;
  int32_t stride = 0;
  int32_t width = 0, height = 0;
  // Tells blocks apart: no two blocks a process lends (or lent) share a serial; 0 is
  // none.
  uint64_t serial = 0;
};

// One display of the system.
struct CPlatformScreen {
  CPlatformRect frame;        // the whole screen, global points
  CPlatformRect workArea;     // the part not taken by panels, docks and menu bars
  double backingScale = 1.0;  // device pixels per point
};

// Modifier keys. Command is the framework's "ctrl" (the key of the editing
// shortcuts: Command on one platform, Control on X11); Control is the key that turns
// a left click into a right click where the platform has that habit (the X11 backend
// never reports it: X11 has no such habit).
enum : uint32_t {
  platformModShift = 1u << 0,
  platformModAlt = 1u << 1,
  platformModCommand = 1u << 2,
  platformModControl = 1u << 3,
};

// Mouse buttons held, as a bit set.
enum : uint32_t {
  platformButtonsLeft = 1u << 0,
  platformButtonsRight = 1u << 1,
  platformButtonsMiddle = 1u << 2,
  platformButtonsExtra1 = 1u << 3,  // button 4 held
  platformButtonsExtra2 = 1u << 4,  // button 3 held
};

// Button numbers of mouse events: 0 left, 1 right, 2 middle, 3 and 4 the two extra
// buttons (X11's buttons 8 and 9, "back" and "forward"; the framework reports them as
// "xbutton" 2 and 1); -1 on a move without a button held.
enum : int32_t {
  platformButtonNone = -1,
  platformButtonLeft = 0,
  platformButtonRight = 1,
  platformButtonMiddle = 2,
  platformButtonExtra2 = 3,
  platformButtonExtra1 = 4,
};

// The pointer and keyboard as the system sees them now.
struct CPlatformPointerState {
  double x = 0.0, y = 0.0;  // global points
  uint32_t buttons = 0;     // platformButtons* bits
  uint32_t modifiers = 0;   // platformMod* bits
};

enum class CPlatformWindowKind : int32_t {
  embedded = 0,  // content view in a host's parent window; no window of its own
  main = 1,      // stand-alone main window: normal level, can be minimised
  modal = 2,     // stand-alone window at the modal-panel level
  popup = 3,     // popup window: pop-up menu level, never the key window unless managed
  floating = 4,  // any other stand-alone window: above normal windows
  helper = 5,    // helper window (preset manager, colour editor): pop-up menu level;
                 // takes the keyboard for its text fields; stays above the window it
                 // belongs to (with an embedded editor, the host's top-level window),
                 // not above the windows of other programs
};

struct CPlatformWindowParams {
  CPlatformWindowKind kind = CPlatformWindowKind::floating;
  // Embedded only: the host's parent window (an X11 window id; the off-screen
  // backend's host parents). The content is placed at (0, 0) of it.
  uint64_t hostParent = 0;
  // Stand-alone only: the window this one stays above and moves with (a child
  // window); null for none. A helper window may name an embedded window: it then
  // stays above the host's top-level window that holds it.
  CPlatformWindow* parentWindow = nullptr;
  // Popups only: the window of the same editor that takes the keyboard for a popup the
  // user clicks where the popup cannot have it itself (a window manager does not let a
  // window it does not manage keep it): the top window of the popup's chain; the keys
  // reach the popup through the framework's key focus. Null for none.
  CPlatformWindow* keyboardWindow = nullptr;
  // Popups only: a window of its own (a title bar; text fields, Escape) rather than a
  // pop-up list. It takes the keyboard at a click as a helper window does, whatever the
  // host does with keys: a window manager manages it, transient for the window it
  // belongs to (or the host's top-level window) and above no other program's windows,
  // and gives it the keyboard. It stays a popup for the rest (a press outside every
  // window of the system deactivates it).
  bool managed = false;
  // The content rectangle in global points; an embedded window uses only the size.
  CPlatformIntRect frame;
  // Stand-alone only: dropped files are accepted (embedded windows never accept).
  bool acceptsDrops = false;
};

// What a window reports to its owner.
struct CPlatformWindowEvent {
  enum Type : int32_t {
    paint = 0,           // rect: the part of the content to draw, points of the content
    mouseDown = 1,       // button, clickCount, position, buttons, modifiers
    mouseUp = 2,         // button, position, buttons, modifiers
    mouseMove = 3,       // button (the one dragging, or none), position, buttons, modifiers
    mouseWheel = 4,      // wheelDelta, position, buttons, modifiers
    mouseExit = 5,       // the pointer left the content
    keyDown = 6,         // keyCode, modifiers
    keyUp = 7,           // keyCode, modifiers
    drop = 8,            // paths, position, modifiers
    focusIn = 9,         // the window became the keyboard's window
    focusOut = 10,       // the window stopped being the keyboard's window; for a popup,
                         // managed or not: it is deactivated (a press outside the windows)
    backingChanged = 11, // the backing scale changed (the window moved to another screen)
    contentGone = 12,    // the host or the system destroyed the content; the window is dead
    viewableChanged = 13,  // embedded: the content became viewable or stopped being (the host
                           // mapped or unmapped its window or one around it): viewable
  };

  Type type = paint;
  CPlatformRect rect;
  int32_t button = platformButtonNone;
  int32_t clickCount = 0;
  double x = 0.0, y = 0.0;  // the pointer, global points
  uint32_t buttons = 0;     // buttons held once the event happened
  uint32_t modifiers = 0;
  double wheelDelta = 0.0;  // vertical wheel movement; positive is away from the user
  bool viewable = true;     // viewableChanged: whether the content can be seen now
  // The framework's key code: a character (below 0xE000) or one of the special keys
  // 0xE001 escape, 0xE002 insert, 0xE003 forward delete, 0xE004 backspace, 0xE005 tab,
  // 0xE006 return or enter, 0xE007 home, 0xE008 end, 0xE009 page up, 0xE00A page down,
  // 0xE00B left, 0xE00C right, 0xE00D up, 0xE00E down; 0 when the key has none. Each
  // backend maps its own key table to these.
  int32_t keyCode = 0;
  std::vector<std::string> paths;  // dropped files, UTF-8, in the order of the drag
};

// The receiver of a window's events: the framework's window object.
class CPlatformWindowOwner {
 public:
  virtual void onPlatformEvent(CPlatformWindow* window, const CPlatformWindowEvent& event) = 0;

 protected:
  ~CPlatformWindowOwner() = default;
};

class CPlatformWindow {
 public:
  CPlatformWindow() = default;
  CPlatformWindow(const CPlatformWindow&) = delete;
  CPlatformWindow& operator=(const CPlatformWindow&) = delete;
  // Closes a stand-alone window, or takes an embedded content out of its host parent.
  // Nothing is delivered to the owner any more, not even events already queued.
  virtual ~CPlatformWindow();

  virtual CPlatformWindowKind getKind() const = 0;
  // Stops every delivery to the owner (the owner is going away first); the window
  // stays as it is until it is destroyed.
  virtual void detachOwner() = 0;

  // ---- geometry -------------------------------------------------------------------
  // Moves and sizes the content (global points); an embedded window takes only the
  // size. A change of size asks for a paint of the whole content.
  virtual void setFrame(const CPlatformIntRect& frame) = 0;
  // The content rectangle on the screen as it is now (global points), also for an
  // embedded window, wherever its host shows it.
  virtual CPlatformRect getFrame() = 0;
  // The screen that holds the window (the one with the largest part of it); false,
  // with a zero screen, when the window lies on none.
  virtual bool getScreen(CPlatformScreen& screen) = 0;
  // Device pixels per point of the window's content; 1.0 while it lies on no screen.
  virtual double getBackingScale() = 0;

  // ---- drawing --------------------------------------------------------------------
  // Asks for a paint of a part of the content (points of the content); requests
  // coalesce, and the paint event comes later from the main loop.
  virtual void invalidate(const CPlatformRect& rect) = 0;
  // Copies pixels to the window: a block of pixelRect.width x pixelRect.height pixels
  // (red, green, blue, a fourth byte; rows stride bytes apart, top row first) that
  // lies at pixelRect in the content's device pixels. Only the part inside clip
  // (device pixels of the content) is copied. The pixels are not kept.
  virtual void present(const uint8_t* pixels, int32_t stride, const CPlatformIntRect& pixelRect,
                       const CPlatformIntRect& clip) = 0;
  // The window's own pixels of the content, where it keeps them in memory of this
  // process in present's byte order (the off-screen framebuffer), for drawing straight
  // into them: nothing is copied, and presentSurface shows what was drawn. The block
  // and what is drawn into it stay while the serial does; a resize or a new backing
  // scale may give a new block (new serial, contents not kept), and the block goes with
  // the window. False, the default, when the window has no such memory: its pixels go
  // out by present.
  virtual bool lendSurface(CPlatformSurface& surface) {
    surface = CPlatformSurface();
    return false;
  }
  // Shows the part rect (device pixels of the content) of the lent block as it is now.
  virtual void presentSurface(const CPlatformIntRect& rect) { (void)rect; }

  // ---- stand-alone windows (embedded windows ignore these) ------------------------
  // Shows the window above the others of its level.
  virtual void orderFront() = 0;
  // Hides the window.
  virtual void orderOut() = 0;
  virtual void minimize() = 0;

  // Gives the content the keyboard (it becomes the first responder of its window, or
  // takes the input focus from the host).
  virtual void takeKeyFocus() = 0;
  // The key just delivered (keyDown) is not the content's: an embedded window that took
  // the keyboard from its host at a click hands it on to the host, so that the host's
  // shortcuts keep working (the X11 backend; by default nothing happens).
  virtual void returnKeyToHost() {}
  // Drops the repeats of the key just handled that still wait in the native queue
  // (the off-screen backend drops every queued key event of the window; the X11
  // backend only those of the same key, so that keys typed after it are kept).
  virtual void flushKeyEvents() = 0;
};

class CPlatformWindowSystem {
 public:
  CPlatformWindowSystem() = default;
  CPlatformWindowSystem(const CPlatformWindowSystem&) = delete;
  CPlatformWindowSystem& operator=(const CPlatformWindowSystem&) = delete;
  virtual ~CPlatformWindowSystem();

  // A new window for the owner, shown at once; null when it cannot be made (an
  // embedded window without a valid host parent, a size below 1 x 1).
  virtual CPlatformWindow* createWindow(const CPlatformWindowParams& params, CPlatformWindowOwner* owner) = 0;

  // The screens, the main display first; its top-left corner is the origin.
  virtual void getScreens(std::vector<CPlatformScreen>& screens) = 0;
  virtual CPlatformPointerState getPointerState() = 0;
  // Moves the pointer without reporting a move.
  virtual void warpPointer(double x, double y) = 0;
  // Hides or shows the mouse cursor (not counted: one show undoes any hides).
  virtual void setCursorHidden(bool hidden) = 0;

  // Hands native input events to their windows' owners, at most count of them; with
  // wait the first one is waited for. Returns how many were handled (0 when wait
  // found none).
  virtual int32_t dispatchEvents(bool wait, int32_t count) = 0;
  // The descriptor that becomes readable when native events arrive (a host run loop
  // watches it and then calls dispatchEvents without waiting); -1 when events arrive
  // through the main loop itself.
  virtual int getEventDescriptor() { return -1; }

  // The user interface's clock in nanoseconds: the monotonic raw clock, which any
  // thread may read (a test backend may run it virtually, read on the main thread).
  virtual uint64_t clockNs();

  // The process's window system, never null: the installed one (setCurrent), else
  // the process's off-screen system (until a display backend is added).
  static CPlatformWindowSystem& current();
  // Installs a window system for the process (not owned); null goes back to the
  // default. Returns the one installed before (null when the default was in use).
  static CPlatformWindowSystem* setCurrent(CPlatformWindowSystem* system);
};

}  // namespace bvk
