// The X11 clipboard backend (see CClipboardX11.h). This unit is compiled on its own,
// outside the unity build, because the X11 headers define many plain-word macros.
#include "Platform/X11/CClipboardX11.h"

#include "Platform/X11/CX11Connections.h"

#include "Platform/CUtf8.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace bvk {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One outgoing incremental transfer: a requestor reads our text chunk by chunk,
// deleting the property each time to ask for the next one.
struct X11OutgoingTransfer {
  Window requestor = 0;
  Atom property = 0;
  Atom type = 0;
  std::string data;
  size_t offset = 0;
  bool finalSent = false;  // the closing zero-length chunk is written
  SteadyClock::time_point lastActivity;
};

}  // namespace

struct CClipboardX11::Impl {
  Display* dpy = nullptr;
  Window window = 0;
  int xfd = -1;
  int wake[2] = {-1, -1};

  Atom clipboardAtom = 0, targetsAtom = 0, timestampAtom = 0, utf8Atom = 0, textUtf8Atom = 0;
  Atom incrAtom = 0, transferAtom = 0, stampAtom = 0;

  std::thread thread;
  std::atomic<bool> dead{false};
  std::atomic<int32_t> timeoutMs{1000};

  // Request hand-over between a caller and the event thread.
  std::mutex callMutex;  // one caller at a time
  std::mutex jobMutex;
  std::condition_variable jobCond;
  std::function<void()>* job = nullptr;
  bool jobDone = false;
  bool stopRequested = false;

  // Event-thread state.
  bool owning = false;
  Time ownTime = 0;
  std::string ownedText;
  std::vector<X11OutgoingTransfer> outgoing;
  size_t maxChunk = 65536;
  // The view of the last synchronize.
  Window seenOwner = 0;
  std::vector<Atom> seenTargets;
  std::vector<std::string> seenNames;

  // ---- calling side -----------------------------------------------------------------

  // Runs fn on the event thread and waits for it. False when the thread is gone.
  bool run(const std::function<void()>& fn) {
    std::lock_guard<std::mutex> call(callMutex);
    if (dead.load()) return false;
    std::function<void()> copy = fn;
    {
      std::lock_guard<std::mutex> lock(jobMutex);
      if (stopRequested) return false;
      job = &copy;
      jobDone = false;
    }
    const char byte = 1;
    if (::write(wake[1], &byte, 1) != 1) {
      std::lock_guard<std::mutex> lock(jobMutex);
      job = nullptr;
      return false;
    }
    std::unique_lock<std::mutex> lock(jobMutex);
    jobCond.wait(lock, [this] { return jobDone; });
    return true;
  }

  // ---- event thread -------------------------------------------------------------------

  void loop() {
    // A write to a server that went away must fail, not raise SIGPIPE in the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
      if (!dead.load()) {
        while (XPending(dpy) > 0 && !dead.load()) {
          XEvent ev;
          XNextEvent(dpy, &ev);
          handleEvent(ev);
        }
        XFlush(dpy);
      }
      pruneTransfers();

      pollfd fds[2];
      fds[0].fd = wake[0];
      fds[0].events = POLLIN;
      fds[0].revents = 0;
      fds[1].fd = xfd;
      fds[1].events = POLLIN;
      fds[1].revents = 0;
      const nfds_t n = dead.load() ? 1 : 2;
      const int timeout = outgoing.empty() ? -1 : 1000;
      const int r = ::poll(fds, n, timeout);
      if (r < 0) continue;
      if (n == 2 && fds[1].revents && serverClosed()) dead.store(true);
      if (fds[0].revents & POLLIN) {
        char buf[64];
        (void)::read(wake[0], buf, sizeof buf);
        std::function<void()>* current = nullptr;
        bool stop = false;
        {
          std::lock_guard<std::mutex> lock(jobMutex);
          current = job;
          stop = stopRequested;
        }
        if (current) {
          if (!dead.load()) (*current)();
          if (!dead.load()) XFlush(dpy);
          std::lock_guard<std::mutex> lock(jobMutex);
          job = nullptr;
          jobDone = true;
          jobCond.notify_all();
        }
        if (stop) return;
      }
    }
  }

  // Whether the server closed the connection: seen here first, so that Xlib does not
  // run into the end of the stream itself (its recovery from that is rough).
  bool serverClosed() const {
    char byte;
    const ssize_t n = ::recv(xfd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // Waits for an event that pred accepts, serving all others meanwhile. False on the
  // time-out or when the connection broke.
  bool waitFor(XEvent& out, const std::function<bool(const XEvent&)>& pred) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs.load());
    for (;;) {
      if (dead.load()) return false;
      while (XPending(dpy) > 0) {
        if (dead.load()) return false;
        XNextEvent(dpy, &out);
        if (pred(out)) return true;
        handleEvent(out);
      }
      if (dead.load()) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0) return false;
      pollfd fd;
      fd.fd = xfd;
      fd.events = POLLIN;
      fd.revents = 0;
      const int r = ::poll(&fd, 1, static_cast<int>(left));
      if (r > 0 && fd.revents && serverClosed()) {
        dead.store(true);
        return false;
      }
    }
  }

  // A server time stamp: a zero-length append to our own window's property.
  bool getTimestamp(Time& time) {
    XChangeProperty(dpy, window, stampAtom, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XEvent ev;
    if (!waitFor(ev, [this](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == stampAtom;
        }))
      return false;
    time = ev.xproperty.time;
    return true;
  }

  // Latin-1 form of the owned UTF-8 text ('?' for characters above U+00FF).
  static std::string latin1Of(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    size_t i = 0;
    while (i < utf8.size()) {
      uint32_t c;
      const int32_t n = utf8Decode(bytes + i, utf8.size() - i, c);
      if (n < 0) break;  // cut off at the end
      if (n == 0) {
        ++i;
        continue;
      }
      out.push_back(c < 256 ? static_cast<char>(c) : '?');
      i += static_cast<size_t>(n);
    }
    return out;
  }

  void ownedTargets(std::vector<Atom>& targets) const {
    targets.assign({targetsAtom, timestampAtom, utf8Atom, textUtf8Atom, XA_STRING});
  }

  void handleEvent(const XEvent& ev) {
    switch (ev.type) {
      case SelectionRequest:
        serveRequest(ev.xselectionrequest);
        break;
      case SelectionClear:
        if (ev.xselectionclear.window == window && ev.xselectionclear.selection == clipboardAtom) {
          owning = false;
          ownedText.clear();
        }
        break;
      case PropertyNotify:
        if (ev.xproperty.state == PropertyDelete) continueTransfer(ev.xproperty.window, ev.xproperty.atom);
        break;
      default:
        break;
    }
  }

  void serveRequest(const XSelectionRequestEvent& req) {
    XSelectionEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.type = SelectionNotify;
    reply.display = dpy;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    // An obsolete requestor names no property: the target is the property then.
    Atom property = req.property != None ? req.property : req.target;
    reply.property = None;

    const bool valid = owning && req.selection == clipboardAtom && req.owner == window &&
                       (req.time == CurrentTime || req.time >= ownTime);
    if (valid) {
      if (req.target == targetsAtom) {
        std::vector<Atom> targets;
        ownedTargets(targets);
        XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.data()),
                        static_cast<int>(targets.size()));
        reply.property = property;
      } else if (req.target == timestampAtom) {
        const long stamp = static_cast<long>(ownTime);
        XChangeProperty(dpy, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&stamp), 1);
        reply.property = property;
      } else if (req.target == utf8Atom || req.target == textUtf8Atom || req.target == XA_STRING) {
        const std::string data = req.target == XA_STRING ? latin1Of(ownedText) : ownedText;
        sendData(req.requestor, property, req.target, data);
        reply.property = property;
      }
    }
    XEvent out;
    out.xselection = reply;
    XSendEvent(dpy, req.requestor, False, NoEventMask, &out);
  }

  // Writes the data into the requestor's property, all at once or incrementally.
  void sendData(Window requestor, Atom property, Atom type, const std::string& data) {
    if (data.size() <= maxChunk) {
      XChangeProperty(dpy, requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
      return;
    }
    // Drop an earlier transfer into the same property.
    for (size_t i = 0; i < outgoing.size(); ++i) {
      if (outgoing[i].requestor == requestor && outgoing[i].property == property) {
        outgoing.erase(outgoing.begin() + static_cast<long>(i));
        break;
      }
    }
    X11OutgoingTransfer t;
    t.requestor = requestor;
    t.property = property;
    t.type = type;
    t.data = data;
    t.lastActivity = SteadyClock::now();
    outgoing.push_back(std::move(t));
    XSelectInput(dpy, requestor, PropertyChangeMask);
    const long size = static_cast<long>(data.size());
    XChangeProperty(dpy, requestor, property, incrAtom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
  }

  // The requestor deleted the property: the next chunk, then the closing empty one.
  void continueTransfer(Window requestor, Atom property) {
    for (size_t i = 0; i < outgoing.size(); ++i) {
      X11OutgoingTransfer& t = outgoing[i];
      if (t.requestor != requestor || t.property != property) continue;
      if (t.finalSent) {
        XSelectInput(dpy, requestor, NoEventMask);
        outgoing.erase(outgoing.begin() + static_cast<long>(i));
        return;
      }
      const size_t n = std::min(maxChunk, t.data.size() - t.offset);
      XChangeProperty(dpy, requestor, property, t.type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(t.data.data() + t.offset), static_cast<int>(n));
      t.offset += n;
      if (n == 0) t.finalSent = true;
      t.lastActivity = SteadyClock::now();
      return;
    }
  }

  // Transfers whose requestor stopped reading are dropped after a while.
  void pruneTransfers() {
    const auto now = SteadyClock::now();
    for (size_t i = outgoing.size(); i-- > 0;) {
      if (now - outgoing[i].lastActivity > std::chrono::seconds(5)) {
        if (!dead.load()) XSelectInput(dpy, outgoing[i].requestor, NoEventMask);
        outgoing.erase(outgoing.begin() + static_cast<long>(i));
      }
    }
  }

  // Reads and deletes our transfer property; false when it is missing.
  bool readProperty(Atom& type, int& format, std::string& bytes) {
    bytes.clear();
    long offset = 0;
    for (;;) {
      Atom actualType = None;
      int actualFormat = 0;
      unsigned long items = 0, after = 0;
      unsigned char* raw = nullptr;
      const int status = XGetWindowProperty(dpy, window, transferAtom, offset, 1 << 20, False, AnyPropertyType,
                                            &actualType, &actualFormat, &items, &after, &raw);
      const CXFreePtr<unsigned char> data(raw);
      if (status != Success || actualType == None) return false;
      type = actualType;
      format = actualFormat;
      // 32-bit items come as longs.
      const size_t unit = actualFormat == 32 ? sizeof(long) : actualFormat == 16 ? sizeof(short) : 1;
      if (data && items) bytes.append(reinterpret_cast<const char*>(data.get()), items * unit);
      offset += static_cast<long>(items * static_cast<unsigned long>(actualFormat) / 32);
      if (after == 0) break;
    }
    XDeleteProperty(dpy, window, transferAtom);
    return true;
  }

  // Asks the owner for the selection in the target's form and waits for it; handles
  // incremental answers.
  bool convert(Atom target, std::string& data, Atom* typeOut) {
    data.clear();
    XDeleteProperty(dpy, window, transferAtom);
    XConvertSelection(dpy, clipboardAtom, target, transferAtom, window, CurrentTime);
    XEvent ev;
    if (!waitFor(ev, [this](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == window &&
                 e.xselection.selection == clipboardAtom;
        }))
      return false;
    if (ev.xselection.property == None) return false;
    Atom type = None;
    int format = 0;
    if (!readProperty(type, format, data)) return false;
    if (type == incrAtom) {
      // The deletion above asked for the first chunk; an empty chunk ends the data.
      data.clear();
      for (;;) {
        XEvent pe;
        if (!waitFor(pe, [this](const XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == window &&
                     e.xproperty.atom == transferAtom && e.xproperty.state == PropertyNewValue;
            }))
          return false;
        std::string chunk;
        Atom chunkType = None;
        int chunkFormat = 0;
        if (!readProperty(chunkType, chunkFormat, chunk)) return false;
        if (chunk.empty()) break;
        data += chunk;
      }
    } else if (typeOut) {
      *typeOut = type;
    }
    return true;
  }

  // ---- requests (run on the event thread) ---------------------------------------------

  bool doSynchronize() {
    seenTargets.clear();
    seenNames.clear();
    seenOwner = XGetSelectionOwner(dpy, clipboardAtom);
    if (seenOwner == None) return true;
    if (seenOwner == window && owning) {
      ownedTargets(seenTargets);
    } else {
      std::string bytes;
      Atom type = None;
      if (convert(targetsAtom, bytes, &type) && type == XA_ATOM) {
        const size_t n = bytes.size() / sizeof(Atom);
        for (size_t i = 0; i < n; ++i) {
          Atom a;
          std::memcpy(&a, bytes.data() + i * sizeof(Atom), sizeof(Atom));
          seenTargets.push_back(a);
        }
      } else {
        if (dead.load()) return false;
        seenTargets.assign({utf8Atom, XA_STRING});
      }
    }
    for (Atom a : seenTargets) {
      const CXFreePtr<char> name(a != None ? XGetAtomName(dpy, a) : nullptr);
      seenNames.push_back(name ? name.get() : "");
    }
    return !dead.load();
  }

  static int32_t kindOfTarget(const std::string& name) {
    std::string lower(name);
    for (char& ch : lower)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (name == "UTF8_STRING" || lower == "text/plain;charset=utf-8") return CClipboard::flavorUtf8;
    if (name == "STRING" || lower == "text/plain") return CClipboard::flavorPlain;
    return CClipboard::flavorOther;
  }

  bool doCopy(const Flavor& flavor, std::string& data) {
    if (flavor.index < 0 || flavor.index >= static_cast<int32_t>(seenTargets.size())) return false;
    const Atom target = seenTargets[static_cast<size_t>(flavor.index)];
    if (seenOwner == window) {
      if (!owning) return false;
      if (target == utf8Atom || target == textUtf8Atom) {
        data = ownedText;
        return true;
      }
      if (target == XA_STRING) {
        data = latin1Of(ownedText);
        return true;
      }
      return false;
    }
    return convert(target, data, nullptr);
  }

  bool doSetText(const std::string& text) {
    Time time = 0;
    if (!getTimestamp(time)) return false;
    XSetSelectionOwner(dpy, clipboardAtom, window, time);
    if (XGetSelectionOwner(dpy, clipboardAtom) != window) return false;
    owning = true;
    ownTime = time;
    ownedText = text;
    return true;
  }
};

CClipboardX11* CClipboardX11::open(const char* displayName) {
  Display* dpy = XOpenDisplay(displayName);
  if (!dpy) return nullptr;
  Impl* impl = new Impl();
  impl->dpy = dpy;
  CX11Connections::add(dpy);
  // A broken connection must not end the process: the backend only goes dead.
  XSetIOErrorExitHandler(
      dpy, [](Display*, void* data) { static_cast<Impl*>(data)->dead.store(true); }, impl);

  impl->xfd = ConnectionNumber(dpy);
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes attrs;
  std::memset(&attrs, 0, sizeof attrs);
  attrs.event_mask = PropertyChangeMask;
  impl->window = XCreateWindow(dpy, RootWindow(dpy, screen), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                               CopyFromParent, CWEventMask, &attrs);
  impl->clipboardAtom = XInternAtom(dpy, "CLIPBOARD", False);
  impl->targetsAtom = XInternAtom(dpy, "TARGETS", False);
  impl->timestampAtom = XInternAtom(dpy, "TIMESTAMP", False);
  impl->utf8Atom = XInternAtom(dpy, "UTF8_STRING", False);
  impl->textUtf8Atom = XInternAtom(dpy, "text/plain;charset=utf-8", False);
  impl->incrAtom = XInternAtom(dpy, "INCR", False);
  impl->transferAtom = XInternAtom(dpy, "BVK_CLIPBOARD_TRANSFER", False);
  impl->stampAtom = XInternAtom(dpy, "BVK_CLIPBOARD_STAMP", False);
  // Chunks well below the largest request the server takes.
  long maxRequest = XExtendedMaxRequestSize(dpy);
  if (maxRequest <= 0) maxRequest = XMaxRequestSize(dpy);
  size_t chunk = static_cast<size_t>(maxRequest) * 4 - 1024;
  if (chunk > 262144) chunk = 262144;
  if (chunk < 4096) chunk = 4096;
  impl->maxChunk = chunk;
  XFlush(dpy);

  if (::pipe2(impl->wake, O_CLOEXEC) != 0 || impl->dead.load()) {
    if (impl->wake[0] >= 0) ::close(impl->wake[0]);
    if (impl->wake[1] >= 0) ::close(impl->wake[1]);
    if (!impl->dead.load()) XCloseDisplay(dpy);
    else CX11Connections::keepBroken(dpy);
    CX11Connections::remove(dpy);
    delete impl;
    return nullptr;
  }
  impl->thread = std::thread([impl] { impl->loop(); });
  return new CClipboardX11(impl);
}

void CClipboardX11::registerAsSystemClipboard() {
  CClipboard::setSystemOpener([]() -> std::unique_ptr<CClipboard> {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    return std::unique_ptr<CClipboard>(open(display));
  });
}

CClipboardX11::~CClipboardX11() {
  Impl* impl = m_impl;
  {
    std::lock_guard<std::mutex> call(impl->callMutex);
    std::lock_guard<std::mutex> lock(impl->jobMutex);
    impl->stopRequested = true;
  }
  const char byte = 0;
  (void)::write(impl->wake[1], &byte, 1);
  if (impl->thread.joinable()) impl->thread.join();
  if (!impl->dead.load()) {
    XDestroyWindow(impl->dpy, impl->window);
    XCloseDisplay(impl->dpy);
  } else {
    CX11Connections::keepBroken(impl->dpy);
  }
  CX11Connections::remove(impl->dpy);
  ::close(impl->wake[0]);
  ::close(impl->wake[1]);
  delete impl;
}

bool CClipboardX11::synchronize() {
  bool ok = false;
  if (!m_impl->run([&] { ok = m_impl->doSynchronize(); })) return false;
  return ok;
}

int32_t CClipboardX11::getItemCount() {
  int32_t count = -1;
  if (!m_impl->run([&] { count = m_impl->seenOwner == None ? 0 : 1; })) return -1;
  return count;
}

bool CClipboardX11::getItemFlavors(int32_t item, std::vector<Flavor>& flavors) {
  flavors.clear();
  bool ok = false;
  if (!m_impl->run([&] {
        if (item != 1 || m_impl->seenOwner == None) return;
        for (size_t i = 0; i < m_impl->seenNames.size(); ++i) {
          Flavor f;
          f.type = m_impl->seenNames[i];
          f.kind = Impl::kindOfTarget(f.type);
          f.index = static_cast<int32_t>(i);
          flavors.push_back(f);
        }
        ok = true;
      }))
    return false;
  return ok;
}

bool CClipboardX11::copyFlavorData(int32_t item, const Flavor& flavor, std::string& data) {
  data.clear();
  if (item != 1) return false;
  bool ok = false;
  if (!m_impl->run([&] { ok = m_impl->doCopy(flavor, data); })) return false;
  return ok;
}

bool CClipboardX11::setUtf8Text(const char* bytes, size_t count) {
  const std::string text(bytes ? bytes : "", bytes ? count : 0);
  bool ok = false;
  if (!m_impl->run([&] { ok = m_impl->doSetText(text); })) return false;
  return ok;
}

void CClipboardX11::setTimeout(int32_t ms) { m_impl->timeoutMs.store(ms < 0 ? 0 : ms); }

bool CClipboardX11::ownsSelection() {
  bool owns = false;
  if (!m_impl->run([&] { owns = m_impl->owning && XGetSelectionOwner(m_impl->dpy, m_impl->clipboardAtom) == m_impl->window; }))
    return false;
  return owns;
}

bool CClipboardX11::isDead() { return m_impl->dead.load(); }

}  // namespace bvk
