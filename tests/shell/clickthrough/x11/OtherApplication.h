// What another application or the user does on the click-through's display that the
// editor harness does not offer: giving a window the keyboard. Its own source, outside
// the program's unity batches, so that Xlib's macros reach no case.
#pragma once

namespace clickthrough {

// The window (another application's, or one of the editor's) gets the keyboard, on the
// harness's connection (a Display*): under a window manager as the user gives it to a
// window (_NET_ACTIVE_WINDOW from a pager or a task switcher), else as an application
// sets the input focus itself.
void giveKeyboardTo(void* display, unsigned long window, bool underManager);

}  // namespace clickthrough
