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

// A window property read with XGetWindowProperty from its start; its data is freed with
// the object.
struct CX11Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;  // items of the format's size
  unsigned long after = 0;  // bytes left unread
  CXFreePtr<unsigned char> data;

  // Reads up to `length` 32-bit units (deleting the property when `remove`); false
  // when the call fails or the property holds no data.
  bool read(Display* dpy, Window window, Atom property, long length, bool remove, Atom requested) {
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(dpy, window, property, 0, length, remove ? True : False, requested,
                                          &type, &format, &count, &after, &raw);
    data.reset(raw);
    return status == Success && data != nullptr;
  }
  template <class T>
  const T* as() const {
    return reinterpret_cast<const T*>(data.get());
  }
};

}  // namespace bvk
