// What another application does on the click-through's display that the editor harness
// does not offer: taking the keyboard. Its own source, outside the program's unity
// batches, so that Xlib's macros reach no case.
#pragma once

namespace clickthrough {

// The window (another application's, on the harness's connection, a Display*) takes the
// keyboard: under a window manager as the user gives it one (_NET_ACTIVE_WINDOW from a
// pager or a task switcher), else by setting the input focus itself.
void takeKeyboard(void* display, unsigned long window, bool underManager);

}  // namespace clickthrough
