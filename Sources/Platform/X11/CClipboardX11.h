// The clipboard over the X11 CLIPBOARD selection.
//
// The backend keeps its own connection to the display and a small hidden window, the
// selection's owner while the text written last belongs to us. X11 has no clipboard
// store: the owner must answer every other client's request for as long as it owns
// the selection. Since the framework's main loop knows nothing of X11, the backend
// runs its own event thread, the only thread that touches the connection:
//   - it answers SelectionRequest events for the owned text (targets TARGETS,
//     TIMESTAMP, UTF8_STRING, "text/plain;charset=utf-8" and STRING, the latter as
//     Latin-1 with '?' for characters above U+00FF), large texts incrementally (INCR);
//   - it drops the owned text on SelectionClear (another client took the clipboard);
//   - it runs the callers' requests one at a time: a calling thread posts its request
//     through a pipe and waits until the event thread has carried it out. Requests
//     that wait for another client's answer keep serving events meanwhile and give up
//     after the time-out.
// One item is seen: the selection's owner offers its targets in its own order (the
// flavours); UTF8_STRING and "text/plain;charset=utf-8" are UTF-8 text, STRING and
// "text/plain" plain byte text, everything else no text. An owner that does not
// answer TARGETS is taken to offer UTF8_STRING, then STRING.
//
// Errors of the protocol (a requestor window that vanished, ...) are ignored for this
// connection; a broken connection (the server went away) marks the backend dead,
// after which it reports the clipboard as unreachable instead of ending the process.
// The owned text is lost when the backend is destroyed.
#pragma once
#include <cstdint>

#include "Platform/CClipboard.h"

namespace bvk {

class CClipboardX11 : public CClipboard {
 public:
  // Connects to the display (null: the one DISPLAY names), creates the window and
  // starts the event thread. Null when the display cannot be opened.
  static CClipboardX11* open(const char* displayName);
  // Makes the clipboard of the display DISPLAY names the process's system clipboard
  // (CClipboard::setSystemOpener); the X11 window system does so when it opens.
  static void registerAsSystemClipboard();
  // Stops the event thread, then closes the window and the connection.
  ~CClipboardX11() override;

  bool synchronize() override;
  int32_t getItemCount() override;
  bool getItemFlavors(int32_t item, std::vector<Flavor>& flavors) override;
  bool copyFlavorData(int32_t item, const Flavor& flavor, std::string& data) override;
  bool setUtf8Text(const char* bytes, size_t count) override;

  // How long a request waits for another client's answer (milliseconds, default 1000).
  void setTimeout(int32_t ms);
  // Whether this backend owns the CLIPBOARD selection now.
  bool ownsSelection();
  // Whether the connection broke.
  bool isDead();

  struct Impl;

 private:
  explicit CClipboardX11(Impl* impl) : m_impl(impl) {}
  Impl* m_impl;
};

}  // namespace bvk
