// The clipboard's X11 backend on a private Xvfb server, checked against plain Xlib
// clients on their own connections; the process's X error handlers; the system
// clipboard that the window system registers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Core/System/CSystem.h"
#include "Core/Text/CString.h"
#include "Platform/CClipboard.h"
#include "Platform/X11/CClipboardX11.h"
#include "Platform/X11/CX11Connections.h"
#include "support/Environment.h"
#include "support/XvfbServer.h"

using bvk::CClipboard;
using bvk::CString;
using bvk::CSystem;

#if defined(__SANITIZE_THREAD__)
#define TARNO_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARNO_TEST_TSAN 1
#endif
#endif
#if defined(TARNO_TEST_TSAN)
// When the server vanishes while the clipboard's thread is in XPending, libX11's own
// recovery from the lost connection unlocks a mutex of libX11's that the thread does
// not hold (reported inside XPending, in the runs where the thread is there at that
// moment). Only that report is left out; races and lock order are still checked.
extern "C" const char* __tsan_default_suppressions() { return "mutex:XPending\n"; }
#endif

namespace {

std::vector<uint32_t> codes(const CString& s) {
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < s.length(); ++i) out.push_back(s.charAt(i));
  return out;
}

}  // namespace

namespace {

using tarnotest::XvfbServer;

// Waits on a plain Xlib connection for an event that the predicate accepts.
template <class Pred>
bool waitEvent(Display* dpy, XEvent& ev, Pred pred, int timeoutMs = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (XPending(dpy) > 0) {
      XNextEvent(dpy, &ev);
      if (pred(ev)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left));
  }
}

// A second client that pastes: asks the CLIPBOARD owner for one target.
class XPaster {
 public:
  explicit XPaster(const std::string& display) {
    dpy = XOpenDisplay(display.c_str());
    if (!dpy) return;
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    prop = XInternAtom(dpy, "PASTED", False);
  }
  ~XPaster() {
    if (dpy) XCloseDisplay(dpy);
  }
  // The data and its type; false when the owner refused or did not answer.
  bool paste(const char* targetName, std::string& data, std::string& type) {
    const Atom target = XInternAtom(dpy, targetName, False);
    XConvertSelection(dpy, clipboard, target, prop, win, CurrentTime);
    XEvent ev;
    if (!waitEvent(dpy, ev, [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == win; }))
      return false;
    if (ev.xselection.property == None) return false;
    Atom actual;
    int format;
    unsigned long items, after;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(dpy, win, prop, 0, 1 << 24, True, AnyPropertyType, &actual, &format, &items, &after,
                           &bytes) != Success)
      return false;
    const size_t unit = format == 32 ? sizeof(long) : 1;
    data.assign(reinterpret_cast<const char*>(bytes), items * unit);
    char* name = XGetAtomName(dpy, actual);
    type = name ? name : "";
    if (name) XFree(name);
    if (bytes) XFree(bytes);
    return true;
  }
  std::vector<std::string> targets() {
    std::string data, type;
    std::vector<std::string> out;
    if (!paste("TARGETS", data, type) || type != "ATOM") return out;
    for (size_t i = 0; i + sizeof(Atom) <= data.size(); i += sizeof(Atom)) {
      Atom a;
      std::memcpy(&a, data.data() + i, sizeof a);
      char* name = XGetAtomName(dpy, a);
      out.push_back(name ? name : "");
      if (name) XFree(name);
    }
    return out;
  }
  Display* dpy = nullptr;
  Window win = 0;
  Atom clipboard = 0, prop = 0;
};

// A foreign owner of the CLIPBOARD selection that serves its targets, in the given
// order, from a thread with its own connection.
class XOwner {
 public:
  XOwner(const std::string& display, const std::vector<std::pair<std::string, std::string>>& targets)
      : m_targets(targets) {
    m_thread = std::thread([this, display] { run(display); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_ready.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~XOwner() {
    m_stop.store(true);
    m_thread.join();
  }
  bool ready() const { return m_ready.load() && m_owns.load(); }

 private:
  void run(const std::string& display) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) {
      m_ready.store(true);
      return;
    }
    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom targetsAtom = XInternAtom(dpy, "TARGETS", False);
    XSetSelectionOwner(dpy, clipboard, win, CurrentTime);
    m_owns.store(XGetSelectionOwner(dpy, clipboard) == win);
    m_ready.store(true);
    while (!m_stop.load()) {
      XEvent ev;
      if (!waitEvent(dpy, ev, [](const XEvent& e) { return e.type == SelectionRequest; }, 50)) continue;
      const XSelectionRequestEvent& req = ev.xselectionrequest;
      XEvent reply;
      std::memset(&reply, 0, sizeof reply);
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = req.requestor;
      reply.xselection.selection = req.selection;
      reply.xselection.target = req.target;
      reply.xselection.time = req.time;
      reply.xselection.property = None;
      if (req.target == targetsAtom) {
        std::vector<Atom> atoms{targetsAtom};
        for (const auto& t : m_targets) atoms.push_back(XInternAtom(dpy, t.first.c_str(), False));
        XChangeProperty(dpy, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        reply.xselection.property = req.property;
      } else {
        for (const auto& t : m_targets) {
          if (XInternAtom(dpy, t.first.c_str(), False) != req.target) continue;
          XChangeProperty(dpy, req.requestor, req.property, req.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(t.second.data()), static_cast<int>(t.second.size()));
          reply.xselection.property = req.property;
        }
      }
      XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
      XFlush(dpy);
    }
    XCloseDisplay(dpy);
  }
  std::vector<std::pair<std::string, std::string>> m_targets;
  std::thread m_thread;
  std::atomic<bool> m_ready{false}, m_owns{false}, m_stop{false};
};

class ClipboardX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server.start()) << server.failure();
    backend = bvk::CClipboardX11::open(server.display().c_str());
    ASSERT_NE(backend, nullptr);
    CClipboard::setCurrent(backend);
  }
  void TearDown() override {
    CClipboard::setCurrent(nullptr);
    delete backend;
    server.stop();
  }
  XvfbServer server;
  bvk::CClipboardX11* backend = nullptr;
};

}  // namespace

TEST_F(ClipboardX11Test, CopiedTextIsPastedBackByASecondClient) {
  CString text("caf");
  text.appendCode(0xE9);
  text.appendCode(0x20AC);  // not in Latin-1
  CSystem::setClipboardText(text);
  EXPECT_TRUE(backend->ownsSelection());

  XPaster paster(server.display());
  ASSERT_NE(paster.dpy, nullptr);
  std::string data, type;
  ASSERT_TRUE(paster.paste("UTF8_STRING", data, type));
  EXPECT_EQ(type, "UTF8_STRING");
  EXPECT_EQ(data, "caf\xC3\xA9\xE2\x82\xAC");
  ASSERT_TRUE(paster.paste("STRING", data, type));
  EXPECT_EQ(data, "caf\xE9?");
  const std::vector<std::string> targets = paster.targets();
  EXPECT_NE(std::find(targets.begin(), targets.end(), "UTF8_STRING"), targets.end());
  EXPECT_FALSE(paster.paste("image/png", data, type));

  // Our own text reads back without a round trip through another client.
  CString back;
  CSystem::getClipboardText(back);
  EXPECT_EQ(codes(back), codes(text));

  // The empty text is a real, empty clipboard content.
  CSystem::setClipboardText(CString());
  ASSERT_TRUE(paster.paste("UTF8_STRING", data, type));
  EXPECT_EQ(data, "");
}

TEST_F(ClipboardX11Test, ForeignOwnerIsReadInItsFlavourOrder) {
  CString back("stale");
  CSystem::getClipboardText(back);  // nobody owns the clipboard yet
  EXPECT_TRUE(back.isEmpty());

  CSystem::setClipboardText(CString("ours"));
  ASSERT_TRUE(backend->ownsSelection());
  {
    // STRING (Latin-1) comes before UTF8_STRING in this owner's list.
    XOwner owner(server.display(), {{"image/png", "\x89PNG"}, {"STRING", "d\xE9j\xE0"}, {"UTF8_STRING", "utf8"}});
    ASSERT_TRUE(owner.ready());
    CSystem::getClipboardText(back);
    EXPECT_EQ(codes(back), (std::vector<uint32_t>{'d', 0xE9, 'j', 0xE0}));
    EXPECT_FALSE(backend->ownsSelection());
  }
  {
    XOwner owner(server.display(), {{"UTF8_STRING", "gr\xC3\xBC\xC3\x9F"}, {"STRING", "latin"}});
    ASSERT_TRUE(owner.ready());
    CSystem::getClipboardText(back);
    EXPECT_EQ(codes(back), (std::vector<uint32_t>{'g', 'r', 0xFC, 0xDF}));
  }
}

TEST_F(ClipboardX11Test, LargeTextTravelsIncrementallyBetweenTwoBackends) {
  std::string big;
  for (int i = 0; big.size() < 1500000; ++i) big += "line " + std::to_string(i) + " \xC3\xA9\n";
  CString text;
  text.setUtf8(big.data(), static_cast<uint32_t>(big.size()));
  CSystem::setClipboardText(text);

  bvk::CClipboardX11* other = bvk::CClipboardX11::open(server.display().c_str());
  ASSERT_NE(other, nullptr);
  other->setTimeout(5000);
  CClipboard::setCurrent(other);
  CString back;
  CSystem::getClipboardText(back);
  CClipboard::setCurrent(backend);
  delete other;
  ASSERT_EQ(back.length(), text.length());
  EXPECT_TRUE(back == text);
}

TEST_F(ClipboardX11Test, LostServerMakesTheClipboardEmptyInsteadOfEndingTheProcess) {
  CSystem::setClipboardText(CString("before"));
  server.stop();
  CString back("x");
  CSystem::getClipboardText(back);
  EXPECT_TRUE(back.isEmpty());
  CSystem::setClipboardText(CString("after"));
  EXPECT_TRUE(backend->isDead());
}

namespace {
int countingErrorHandler(Display*, XErrorEvent*) { return 0; }
int otherLibraryHandler(Display*, XErrorEvent*) { return 0; }
}  // namespace

// Our X error handlers stand only while a connection of ours lives: the handler found
// before the first comes back after the last, unless another library installed its
// own over ours meanwhile (then its handler stays and ours stay in its chain).
TEST(ClipboardX11Handlers, AreRestoredWhenTheLastConnectionGoes) {
  if (!XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
  XvfbServer server;
  ASSERT_TRUE(server.start()) << server.failure();
  const XErrorHandler before = XSetErrorHandler(countingErrorHandler);

  bvk::CClipboardX11* first = bvk::CClipboardX11::open(server.display().c_str());
  bvk::CClipboardX11* second = bvk::CClipboardX11::open(server.display().c_str());
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(bvk::CX11Connections::handlersInstalled());
  delete first;
  EXPECT_TRUE(bvk::CX11Connections::handlersInstalled());
  delete second;
  EXPECT_FALSE(bvk::CX11Connections::handlersInstalled());
  EXPECT_EQ(XSetErrorHandler(countingErrorHandler), countingErrorHandler);

  bvk::CClipboardX11* third = bvk::CClipboardX11::open(server.display().c_str());
  ASSERT_NE(third, nullptr);
  XSetErrorHandler(otherLibraryHandler);
  delete third;
  EXPECT_EQ(XSetErrorHandler(otherLibraryHandler), otherLibraryHandler);
  EXPECT_TRUE(bvk::CX11Connections::handlersInstalled());

  XSetErrorHandler(before);
  server.stop();
}

// The process's default clipboard is the X11 one only once the window system has
// registered it (headless programs never link it and keep the in-memory clipboard).
TEST(ClipboardX11Default, IsTheDisplaysClipboardOnceRegistered) {
  if (!XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
  XvfbServer server;
  ASSERT_TRUE(server.start()) << server.failure();
  const tarnotest::Variable display("DISPLAY", server.display());
  bvk::CClipboardX11::registerAsSystemClipboard();
  auto* x11 = dynamic_cast<bvk::CClipboardX11*>(&CClipboard::current());
  ASSERT_NE(x11, nullptr);
  CSystem::setClipboardText(CString("default"));
  EXPECT_TRUE(x11->ownsSelection());
}
