// The process-wide X error handlers of our connections (see CX11Connections.h). This
// unit is compiled on its own, outside the unity build, because the X11 headers define
// many plain-word macros.
#include "Platform/X11/CX11Connections.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace bvk {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<Display*, unsigned long> errors;  // our connections, with their error counts
  XErrorHandler previousError = nullptr;
  XIOErrorHandler previousIOError = nullptr;
  bool installed = false;
  std::vector<Display*> broken;
};

// Never destroyed: the handlers may run during exit, after static destructors.
Registry& registry() {
  static Registry* const r = new Registry();
  return *r;
}

int onError(Display* dpy, XErrorEvent* event) {
  Registry& r = registry();
  XErrorHandler previous;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.errors.find(dpy);
    if (it != r.errors.end()) {
      ++it->second;
      return 0;
    }
    previous = r.previousError;
  }
  return previous ? previous(dpy, event) : 0;
}

int onIOError(Display* dpy) {
  Registry& r = registry();
  XIOErrorHandler previous;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.errors.count(dpy)) return 0;
    previous = r.previousIOError;
  }
  if (previous) return previous(dpy);
  std::_Exit(1);
}

}  // namespace

void CX11Connections::add(Display* dpy) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.errors[dpy] = 0;
  if (!r.installed) {
    r.previousError = XSetErrorHandler(onError);
    r.previousIOError = XSetIOErrorHandler(onIOError);
    r.installed = true;
  }
}

void CX11Connections::remove(Display* dpy) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.errors.erase(dpy);
  if (!r.errors.empty() || !r.installed) return;
  // Restore the earlier handlers only where ours are still the current ones.
  const XErrorHandler current = XSetErrorHandler(r.previousError);
  const XIOErrorHandler currentIO = XSetIOErrorHandler(r.previousIOError);
  if (current == onError && currentIO == onIOError) {
    r.installed = false;
    r.previousError = nullptr;
    r.previousIOError = nullptr;
    return;
  }
  XSetErrorHandler(current);
  XSetIOErrorHandler(currentIO);
}

bool CX11Connections::isOurs(Display* dpy) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.errors.count(dpy) != 0;
}

unsigned long CX11Connections::errorCount(Display* dpy) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.errors.find(dpy);
  return it == r.errors.end() ? 0 : it->second;
}

void CX11Connections::keepBroken(Display* dpy) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.broken.push_back(dpy);
}

bool CX11Connections::handlersInstalled() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.installed;
}

}  // namespace bvk
