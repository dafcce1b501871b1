// The X11 connections of this process's own backends (windows, clipboard), as the
// process-wide X error handlers see them.
//
// Xlib has one error handler and one I/O error handler per process. The first
// connection added installs ours; they count protocol errors on our connections and
// ignore them (a vanished requestor, a window the host destroyed first), answer a
// broken connection of ours by returning (so that the connection's own exit handler
// marks its backend dead instead of ending the process), and hand everything else to
// the handlers installed before ours. When the last connection goes, the earlier
// handlers are restored, unless another library has installed its own over ours since:
// then ours stay in its chain (restoring would drop that library's handlers).
//
// Only sources that include the X11 headers use this header; like them, they are
// compiled outside the unity build.
#pragma once
#include <X11/Xlib.h>

#include <memory>

namespace bvk {

class CX11Connections {
 public:
  // Adds a connection of ours (installing the handlers if none is left), removes it
  // (call after closing it: errors of the close still count as ours).
  static void add(Display* dpy);
  static void remove(Display* dpy);
  // Whether the connection is one of ours.
  static bool isOurs(Display* dpy);
  // Protocol errors the handler has seen on the connection since it was added.
  static unsigned long errorCount(Display* dpy);
  // Keeps a broken connection's memory for the rest of the process: Xlib cannot close
  // it without talking to the server again.
  static void keepBroken(Display* dpy);
  // Whether our handlers are the process's handlers now (for the tests).
  static bool handlersInstalled();
};

// Frees what Xlib allocated for a caller (property data, atom names, child lists, hints).
struct CXFree {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};
template <class T>
using CXFreePtr = std::unique_ptr<T, CXFree>;

}  // namespace bvk
