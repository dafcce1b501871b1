// The off-screen window system: framebuffers, test-defined screens and host parents,
// injected input queued as native events, logs.
#include "Platform/CPlatformWindowOffscreen.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Platform/CMainLoop.h"
#include "Platform/CPlatform.h"

namespace bvk {

namespace {

// Windows and systems by id, so that a posted call finds out whether its target still
// exists. Ids are never reused. Made once and never destroyed, so that it outlives
// every window and system, also the default one destroyed at exit.
struct COffscreenRegistry {
  std::mutex mutex;
  std::map<uint64_t, CPlatformWindowSystemOffscreen*> systems;
  std::map<uint64_t, CPlatformWindowOffscreen*> windows;
  uint64_t nextId = 1;
};

COffscreenRegistry& offscreenRegistry() {
  static COffscreenRegistry* registry = new COffscreenRegistry();
  return *registry;
}

void* idToData(uint64_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }
uint64_t dataToId(void* data) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)); }

CPlatformWindowOffscreen* lookUpWindow(uint64_t id) {
  COffscreenRegistry& r = offscreenRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  auto it = r.windows.find(id);
  return it == r.windows.end() ? nullptr : it->second;
}

bool isEmptyRect(const CPlatformRect& r) { return !(r.width > 0.0) || !(r.height > 0.0); }

CPlatformRect unionRect(const CPlatformRect& a, const CPlatformRect& b) {
  if (isEmptyRect(a)) return b;
  if (isEmptyRect(b)) return a;
  const double x0 = std::min(a.x, b.x);
  const double y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.width, b.x + b.width);
  const double y1 = std::max(a.y + a.height, b.y + b.height);
  return CPlatformRect{x0, y0, x1 - x0, y1 - y0};
}

double overlapArea(const CPlatformRect& a, const CPlatformRect& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0.0 && h > 0.0 ? w * h : 0.0;
}

bool containsPoint(const CPlatformRect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

int32_t toPixels(double points, double scale) {
  const double v = points * scale;
  if (!(v > 0.0)) return 0;
  if (v >= 1e9) return 1000000000;
  return static_cast<int32_t>(std::lround(v));
}

// Serials of lent framebuffers, unique in the process.
uint64_t nextSurfaceSerial() {
  static std::atomic<uint64_t> serial{0};
  return ++serial;
}

uint32_t buttonBit(int32_t button) {
  switch (button) {
    case platformButtonLeft:
      return platformButtonsLeft;
    case platformButtonRight:
      return platformButtonsRight;
    case platformButtonMiddle:
      return platformButtonsMiddle;
    case platformButtonExtra1:
      return platformButtonsExtra1;
    case platformButtonExtra2:
      return platformButtonsExtra2;
    default:
      return 0;
  }
}

int32_t windowLevel(CPlatformWindowKind kind) {
  switch (kind) {
    case CPlatformWindowKind::main:
      return 0;
    case CPlatformWindowKind::floating:
      return 3;
    case CPlatformWindowKind::modal:
      return 8;
    case CPlatformWindowKind::popup:
    case CPlatformWindowKind::helper:
      return 101;
    default:
      return -1;
  }
}

}  // namespace

// ---- window -----------------------------------------------------------------------------

CPlatformWindowOffscreen::CPlatformWindowOffscreen(CPlatformWindowSystemOffscreen* system, uint64_t id,
                                                   const CPlatformWindowParams& params, CPlatformWindowOwner* owner)
    : m_system(system), m_id(id), m_params(params), m_owner(owner) {
  m_frame = CPlatformRect{static_cast<double>(params.frame.x), static_cast<double>(params.frame.y),
                          static_cast<double>(params.frame.width), static_cast<double>(params.frame.height)};
  if (params.kind == CPlatformWindowKind::embedded) {
    m_frame.x = 0.0;
    m_frame.y = 0.0;
    m_params.parentWindow = nullptr;
    m_params.acceptsDrops = false;
  } else {
    m_params.hostParent = 0;
  }
}

CPlatformWindowOffscreen::~CPlatformWindowOffscreen() {
  {
    COffscreenRegistry& r = offscreenRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.windows.erase(m_id);
  }
  if (m_system) m_system->m_windows.erase(m_id);
  if (m_parent) {
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  for (CPlatformWindowOffscreen* child : m_children) child->m_parent = nullptr;
}

void CPlatformWindowOffscreen::deliver(const CPlatformWindowEvent& event) {
  if (CPlatformWindowOwner* owner = m_owner) owner->onPlatformEvent(this, event);
}

CPlatformRect CPlatformWindowOffscreen::getFrame() {
  if (m_params.kind != CPlatformWindowKind::embedded) return m_frame;
  CPlatformRect r{0.0, 0.0, m_frame.width, m_frame.height};
  if (m_system) {
    auto it = m_system->m_hostParents.find(m_params.hostParent);
    if (it != m_system->m_hostParents.end()) {
      r.x = it->second.frame.x;
      r.y = it->second.frame.y;
    }
  }
  return r;
}

bool CPlatformWindowOffscreen::getScreen(CPlatformScreen& screen) {
  screen = CPlatformScreen();
  if (!m_system) return false;
  const int32_t i = m_system->screenIndexOf(getFrame());
  if (i < 0) {
    screen.backingScale = 0.0;
    return false;
  }
  screen = m_system->m_screens[static_cast<size_t>(i)];
  return true;
}

bool CPlatformWindowOffscreen::updateBacking() {
  double scale = 1.0;
  CPlatformScreen screen;
  if (getScreen(screen) && screen.backingScale > 0.0) scale = screen.backingScale;
  const bool changed = scale != m_scale;
  m_scale = scale;
  const int32_t w = toPixels(m_frame.width, scale);
  const int32_t h = toPixels(m_frame.height, scale);
  if (w != m_pixelWidth || h != m_pixelHeight) {
    // The part both sizes share keeps its pixels; the rest starts at zero.
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u, 0);
    const int32_t rows = std::min(h, m_pixelHeight);
    const size_t rowBytes = static_cast<size_t>(std::min(w, m_pixelWidth)) * 4u;
    for (int32_t y = 0; y < rows && rowBytes > 0; ++y)
      std::memcpy(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4u,
                  m_pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(m_pixelWidth) * 4u, rowBytes);
    m_pixels.swap(pixels);
    m_surfaceSerial = nextSurfaceSerial();
    m_pixelWidth = w;
    m_pixelHeight = h;
  }
  return changed;
}

void CPlatformWindowOffscreen::moveBy(double dx, double dy) {
  m_frame.x += dx;
  m_frame.y += dy;
  for (CPlatformWindowOffscreen* child : m_children) child->moveBy(dx, dy);
}

void CPlatformWindowOffscreen::setFrame(const CPlatformIntRect& frame) {
  const double w = frame.width > 0 ? static_cast<double>(frame.width) : 0.0;
  const double h = frame.height > 0 ? static_cast<double>(frame.height) : 0.0;
  const bool resized = w != m_frame.width || h != m_frame.height;
  if (m_params.kind != CPlatformWindowKind::embedded) {
    // Child windows move with their parent.
    moveBy(static_cast<double>(frame.x) - m_frame.x, static_cast<double>(frame.y) - m_frame.y);
  }
  m_frame.width = w;
  m_frame.height = h;
  const bool rescaled = updateBacking();
  // The new scale is reported before the paint it calls for.
  if (rescaled && m_system) {
    CPlatformWindowEvent e;
    e.type = CPlatformWindowEvent::backingChanged;
    m_system->enqueue(this, e);
  }
  if (resized || rescaled) invalidate(CPlatformRect{0.0, 0.0, w, h});
}

void CPlatformWindowOffscreen::invalidate(const CPlatformRect& rect) {
  if (isEmptyRect(rect)) return;
  m_dirty = unionRect(m_dirty, rect);
  if (m_paintPosted) return;
  m_paintPosted = true;
  CMainLoop::post(paintProc, idToData(m_id));
}

void CPlatformWindowOffscreen::paintProc(void* data) {
  CPlatformWindowOffscreen* w = lookUpWindow(dataToId(data));
  if (!w) return;
  w->m_paintPosted = false;
  CPlatformWindowEvent e;
  e.type = CPlatformWindowEvent::paint;
  e.rect = w->m_dirty;
  w->m_dirty = CPlatformRect();
  if (!w->m_owner) return;
  ++w->m_paintCount;
  w->deliver(e);
}

void CPlatformWindowOffscreen::present(const uint8_t* pixels, int32_t stride, const CPlatformIntRect& pixelRect,
                                       const CPlatformIntRect& clip) {
  if (!pixels || pixelRect.width <= 0 || pixelRect.height <= 0 || clip.width <= 0 || clip.height <= 0) return;
  // The block, the clip and the framebuffer, intersected (64-bit edges: no overflow).
  const int64_t x0 = std::max<int64_t>({pixelRect.x, clip.x, 0});
  const int64_t y0 = std::max<int64_t>({pixelRect.y, clip.y, 0});
  const int64_t x1 = std::min<int64_t>({int64_t(pixelRect.x) + pixelRect.width, int64_t(clip.x) + clip.width,
                                        int64_t(m_pixelWidth)});
  const int64_t y1 = std::min<int64_t>({int64_t(pixelRect.y) + pixelRect.height, int64_t(clip.y) + clip.height,
                                        int64_t(m_pixelHeight)});
  if (x1 <= x0 || y1 <= y0) return;
  const size_t rowBytes = static_cast<size_t>(x1 - x0) * 4u;
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* src = pixels + (y - pixelRect.y) * static_cast<int64_t>(stride) + (x0 - pixelRect.x) * 4;
    uint8_t* dst = m_pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(m_pixelWidth) + static_cast<size_t>(x0)) * 4u;
    std::memcpy(dst, src, rowBytes);
  }
  m_presentLog.push_back(CPlatformIntRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                          static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)});
}

bool CPlatformWindowOffscreen::lendSurface(CPlatformSurface& surface) {
  surface = CPlatformSurface();
  if (!m_lendsSurface || m_pixelWidth < 1 || m_pixelHeight < 1) return false;
  surface.pixels = m_pixels.data();
  surface.stride = getStride();
  surface.width = m_pixelWidth;
  surface.height = m_pixelHeight;
  surface.serial = m_surfaceSerial;
  return true;
}

void CPlatformWindowOffscreen::presentSurface(const CPlatformIntRect& rect) {
  // The pixels are there already: only the part inside the framebuffer is logged.
  const int64_t x0 = std::max<int64_t>(rect.x, 0);
  const int64_t y0 = std::max<int64_t>(rect.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(rect.x) + rect.width, m_pixelWidth);
  const int64_t y1 = std::min<int64_t>(int64_t(rect.y) + rect.height, m_pixelHeight);
  if (x1 <= x0 || y1 <= y0) return;
  m_presentLog.push_back(CPlatformIntRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                          static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)});
}

uint32_t CPlatformWindowOffscreen::pixelAt(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= m_pixelWidth || y >= m_pixelHeight) return 0;
  const uint8_t* p = m_pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(m_pixelWidth) + static_cast<size_t>(x)) * 4u;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void CPlatformWindowOffscreen::orderFront() {
  if (m_params.kind == CPlatformWindowKind::embedded) return;
  m_visible = true;
  m_minimized = false;
  if (m_system) m_frontStamp = ++m_system->m_frontCounter;
}

void CPlatformWindowOffscreen::orderOut() {
  if (m_params.kind == CPlatformWindowKind::embedded) return;
  m_visible = false;
}

void CPlatformWindowOffscreen::minimize() {
  // Only the main window has the style that can be minimised.
  if (m_params.kind == CPlatformWindowKind::main) m_minimized = true;
}

void CPlatformWindowOffscreen::takeKeyFocus() {
  if (!m_system) return;
  m_system->m_keyFocusCalls.push_back(m_id);
  // A popup takes the first responder of its own window but never the keyboard.
  if (m_params.kind != CPlatformWindowKind::popup) m_system->m_keyFocus = m_id;
}

void CPlatformWindowOffscreen::flushKeyEvents() {
  if (!m_system) return;
  auto& queue = m_system->m_queue;
  queue.erase(std::remove_if(queue.begin(), queue.end(),
                             [this](const CPlatformWindowSystemOffscreen::CQueued& q) {
                               return q.window == m_id && (q.event.type == CPlatformWindowEvent::keyDown ||
                                                           q.event.type == CPlatformWindowEvent::keyUp);
                             }),
              queue.end());
}

// ---- system -----------------------------------------------------------------------------

CPlatformWindowSystemOffscreen::CPlatformWindowSystemOffscreen() {
  CPlatformScreen screen;
  screen.frame = CPlatformRect{0.0, 0.0, 1920.0, 1080.0};
  screen.workArea = screen.frame;
  m_screens.push_back(screen);
  COffscreenRegistry& r = offscreenRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  m_id = r.nextId++;
  r.systems[m_id] = this;
}

CPlatformWindowSystemOffscreen::~CPlatformWindowSystemOffscreen() {
  {
    COffscreenRegistry& r = offscreenRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.systems.erase(m_id);
  }
  for (auto& entry : m_windows) entry.second->m_system = nullptr;
}

CPlatformWindow* CPlatformWindowSystemOffscreen::createWindow(const CPlatformWindowParams& params,
                                                              CPlatformWindowOwner* owner) {
  if (params.frame.width < 1 || params.frame.height < 1) return nullptr;
  if (params.kind == CPlatformWindowKind::embedded && m_hostParents.find(params.hostParent) == m_hostParents.end())
    return nullptr;
  uint64_t id = 0;
  {
    COffscreenRegistry& r = offscreenRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    id = r.nextId++;
  }
  auto* w = new CPlatformWindowOffscreen(this, id, params, owner);
  {
    COffscreenRegistry& r = offscreenRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.windows[id] = w;
  }
  m_windows[id] = w;
  if (params.kind != CPlatformWindowKind::embedded && params.parentWindow) {
    // Only a live stand-alone window of this system can be a parent.
    w->m_params.parentWindow = nullptr;
    for (auto& entry : m_windows) {
      CPlatformWindowOffscreen* p = entry.second;
      if (p != params.parentWindow || p == w || p->m_params.kind == CPlatformWindowKind::embedded) continue;
      w->m_parent = p;
      w->m_params.parentWindow = p;
      p->m_children.push_back(w);
    }
  }
  w->updateBacking();
  w->orderFront();
  w->invalidate(CPlatformRect{0.0, 0.0, w->m_frame.width, w->m_frame.height});
  return w;
}

void CPlatformWindowSystemOffscreen::warpPointer(double x, double y) {
  m_warps.push_back(CWarp{x, y});
  m_pointer.x = x;
  m_pointer.y = y;
}

void CPlatformWindowSystemOffscreen::setCursorHidden(bool hidden) {
  m_cursorCalls.push_back(hidden);
  m_cursorHidden = hidden;
}

int32_t CPlatformWindowSystemOffscreen::dispatchEvents(bool wait, int32_t count) {
  // Nothing arrives from outside while the caller waits, so waiting finds only what
  // is queued already.
  (void)wait;
  int32_t handled = 0;
  while (handled < count && !m_queue.empty()) {
    CQueued q = std::move(m_queue.front());
    m_queue.pop_front();
    CPlatformWindowOffscreen* w = lookUpWindow(q.window);
    if (!w || !w->m_owner) continue;  // its window went: the event goes with it
    ++handled;
    w->deliver(q.event);
  }
  return handled;
}

void CPlatformWindowSystemOffscreen::dispatchProc(void* data) {
  CPlatformWindowSystemOffscreen* system = nullptr;
  {
    COffscreenRegistry& r = offscreenRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.systems.find(dataToId(data));
    if (it != r.systems.end()) system = it->second;
  }
  if (system) system->dispatchEvents(false, 1);
}

uint64_t CPlatformWindowSystemOffscreen::clockNs() {
  if (m_clockPump) return m_clockBase + m_clockPump->nowNs();
  return CPlatform::monotonicRawNs();
}

void CPlatformWindowSystemOffscreen::followClock(CMainLoopPump* pump) {
  m_clockPump = pump;
  m_clockBase = pump ? CPlatform::monotonicRawNs() - pump->nowNs() : 0;
}

void CPlatformWindowSystemOffscreen::setScreens(const std::vector<CPlatformScreen>& screens) {
  m_screens = screens;
  std::vector<CPlatformWindowOffscreen*> windows;
  for (auto& entry : m_windows) windows.push_back(entry.second);
  for (CPlatformWindowOffscreen* w : windows) w->setFrame(CPlatformIntRect{
      static_cast<int32_t>(w->m_frame.x), static_cast<int32_t>(w->m_frame.y),
      static_cast<int32_t>(w->m_frame.width), static_cast<int32_t>(w->m_frame.height)});
}

uint64_t CPlatformWindowSystemOffscreen::addHostParent(const CPlatformRect& frame) {
  const uint64_t handle = m_nextHostParent++;
  m_hostParents[handle].frame = frame;
  return handle;
}

void CPlatformWindowSystemOffscreen::moveHostParent(uint64_t handle, double x, double y) {
  auto it = m_hostParents.find(handle);
  if (it == m_hostParents.end()) return;
  it->second.frame.x = x;
  it->second.frame.y = y;
  std::vector<CPlatformWindowOffscreen*> embedded;
  for (auto& entry : m_windows)
    if (entry.second->m_params.hostParent == handle) embedded.push_back(entry.second);
  for (CPlatformWindowOffscreen* w : embedded) {
    if (w->updateBacking()) {
      CPlatformWindowEvent e;
      e.type = CPlatformWindowEvent::backingChanged;
      enqueue(w, e);
      w->invalidate(CPlatformRect{0.0, 0.0, w->m_frame.width, w->m_frame.height});
    }
  }
}

void CPlatformWindowSystemOffscreen::removeHostParent(uint64_t handle) {
  if (!m_hostParents.erase(handle)) return;
  for (auto& entry : m_windows) {
    if (entry.second->m_params.hostParent != handle) continue;
    CPlatformWindowEvent e;
    e.type = CPlatformWindowEvent::contentGone;
    enqueue(entry.second, e);
  }
}

void CPlatformWindowSystemOffscreen::enqueue(CPlatformWindow* window, const CPlatformWindowEvent& event) {
  auto* w = static_cast<CPlatformWindowOffscreen*>(window);
  if (!w) return;
  CQueued q;
  q.window = w->m_id;
  q.event = event;
  m_queue.push_back(std::move(q));
  CMainLoop::post(dispatchProc, idToData(m_id));
}

void CPlatformWindowSystemOffscreen::inject(CPlatformWindow* window, const CPlatformWindowEvent& event) {
  enqueue(window, event);
}

CPlatformWindowEvent CPlatformWindowSystemOffscreen::pointerEvent(CPlatformWindowEvent::Type type) const {
  CPlatformWindowEvent e;
  e.type = type;
  e.x = m_pointer.x;
  e.y = m_pointer.y;
  e.buttons = m_pointer.buttons;
  e.modifiers = m_pointer.modifiers;
  return e;
}

void CPlatformWindowSystemOffscreen::mouseEvent(CPlatformWindow* window, CPlatformWindowEvent::Type type,
                                                int32_t button, double x, double y, int32_t clickCount) {
  m_pointer.x = x;
  m_pointer.y = y;
  if (type == CPlatformWindowEvent::mouseDown) m_pointer.buttons |= buttonBit(button);
  if (type == CPlatformWindowEvent::mouseUp) m_pointer.buttons &= ~buttonBit(button);
  CPlatformWindowEvent e = pointerEvent(type);
  e.button = button;
  e.clickCount = clickCount;
  enqueue(window, e);
}

void CPlatformWindowSystemOffscreen::injectMouseDown(CPlatformWindow* window, int32_t button, double x, double y,
                                                     int32_t clickCount) {
  mouseEvent(window, CPlatformWindowEvent::mouseDown, button, x, y, clickCount);
}

void CPlatformWindowSystemOffscreen::injectMouseUp(CPlatformWindow* window, int32_t button, double x, double y) {
  mouseEvent(window, CPlatformWindowEvent::mouseUp, button, x, y, 0);
}

void CPlatformWindowSystemOffscreen::injectMouseMove(CPlatformWindow* window, double x, double y) {
  int32_t button = platformButtonNone;
  if (m_pointer.buttons & platformButtonsLeft)
    button = platformButtonLeft;
  else if (m_pointer.buttons & platformButtonsRight)
    button = platformButtonRight;
  mouseEvent(window, CPlatformWindowEvent::mouseMove, button, x, y, 0);
}

void CPlatformWindowSystemOffscreen::injectWheel(CPlatformWindow* window, double delta) {
  CPlatformWindowEvent e = pointerEvent(CPlatformWindowEvent::mouseWheel);
  e.wheelDelta = delta;
  enqueue(window, e);
}

void CPlatformWindowSystemOffscreen::injectMouseExit(CPlatformWindow* window) {
  enqueue(window, pointerEvent(CPlatformWindowEvent::mouseExit));
}

void CPlatformWindowSystemOffscreen::injectKey(CPlatformWindow* window, int32_t keyCode, bool down) {
  CPlatformWindowEvent e = pointerEvent(down ? CPlatformWindowEvent::keyDown : CPlatformWindowEvent::keyUp);
  e.keyCode = keyCode;
  enqueue(window, e);
}

bool CPlatformWindowSystemOffscreen::injectDrop(CPlatformWindow* window, const std::vector<std::string>& paths,
                                                double x, double y) {
  auto* w = static_cast<CPlatformWindowOffscreen*>(window);
  if (!w || !w->m_params.acceptsDrops || paths.empty()) return false;
  m_pointer.x = x;
  m_pointer.y = y;
  CPlatformWindowEvent e = pointerEvent(CPlatformWindowEvent::drop);
  e.paths = paths;
  enqueue(window, e);
  return true;
}

void CPlatformWindowSystemOffscreen::injectFocus(CPlatformWindow* window, bool in) {
  CPlatformWindowEvent e;
  e.type = in ? CPlatformWindowEvent::focusIn : CPlatformWindowEvent::focusOut;
  enqueue(window, e);
}

void CPlatformWindowSystemOffscreen::clearLogs() {
  m_warps.clear();
  m_cursorCalls.clear();
  m_keyFocusCalls.clear();
}

CPlatformWindowOffscreen* CPlatformWindowSystemOffscreen::getKeyFocusWindow() const { return findWindow(m_keyFocus); }

CPlatformWindowOffscreen* CPlatformWindowSystemOffscreen::findWindow(uint64_t id) const {
  auto it = m_windows.find(id);
  return it == m_windows.end() ? nullptr : it->second;
}

std::vector<CPlatformWindowOffscreen*> CPlatformWindowSystemOffscreen::getStackingOrder() const {
  std::vector<CPlatformWindowOffscreen*> order;
  for (auto& entry : m_windows) {
    CPlatformWindowOffscreen* w = entry.second;
    if (w->m_params.kind != CPlatformWindowKind::embedded && w->m_visible && !w->m_minimized) order.push_back(w);
  }
  std::sort(order.begin(), order.end(), [](CPlatformWindowOffscreen* a, CPlatformWindowOffscreen* b) {
    const int32_t la = windowLevel(a->m_params.kind);
    const int32_t lb = windowLevel(b->m_params.kind);
    return la != lb ? la < lb : a->m_frontStamp < b->m_frontStamp;
  });
  return order;
}

int32_t CPlatformWindowSystemOffscreen::screenIndexOf(const CPlatformRect& rect) const {
  int32_t best = -1;
  double bestArea = 0.0;
  for (size_t i = 0; i < m_screens.size(); ++i) {
    const double a = overlapArea(rect, m_screens[i].frame);
    if (a > bestArea) {
      bestArea = a;
      best = static_cast<int32_t>(i);
    }
  }
  if (best < 0 && isEmptyRect(rect)) {
    for (size_t i = 0; i < m_screens.size(); ++i)
      if (containsPoint(m_screens[i].frame, rect.x, rect.y)) return static_cast<int32_t>(i);
  }
  return best;
}

}  // namespace bvk
