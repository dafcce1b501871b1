#include "OtherApplication.h"

#include <X11/Xlib.h>

namespace clickthrough {

void giveKeyboardTo(void* display, unsigned long window, bool underManager) {
  Display* dpy = static_cast<Display*>(display);
  if (underManager) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // the user's request, through a pager or a task switcher
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
  }
  XSync(dpy, False);
}

}  // namespace clickthrough
