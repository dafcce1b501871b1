// The render tool's ending signals: the first ends it, at once or once the hold ends.
#include "tools/render/CEndingSignals.h"

#include <signal.h>

#include <atomic>
#include <cstdio>

#include "Core/System/CFileReplacement.h"

namespace bvk::host {

namespace {

const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Whether the files are being put in place, and the first ending signal that came: it
// waits until they all are, or all are put back, and the tool has said which.
std::atomic<bool> g_holding{false};
std::atomic<int> g_first{0};

// Ends the program with sig as sig would have, once the temporaries still open are
// removed. Raised in a handler, sig is blocked there (an ending signal's handler blocks
// them all): it ends the program as the handler returns.
void endWith(int sig) {
  CFileReplacement::removeOpenTemporaries();
  signal(sig, SIG_DFL);
  raise(sig);
}

// An ending signal: noted when it is the first; the program ends with the first, unless
// the files are being put in place.
void onSignal(int sig) {
  // Noted before the check: CSignalsHeld looks for it after it stops holding signals,
  // and one that comes between the two finds the first here.
  int first = 0;
  if (!g_first.compare_exchange_strong(first, sig)) sig = first;
  if (g_holding) return;
  endWith(sig);
}

}  // namespace

void catchEndingSignals() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  // A second ending signal waits until the handler of the first has noted it.
  sigemptyset(&sa.sa_mask);
  for (int sig : endingSignals) sigaddset(&sa.sa_mask, sig);
  // A signal held back returns to what it came in: a write of what the tool says
  // goes on rather than fail.
  sa.sa_flags = SA_RESTART;
  for (int sig : endingSignals) {
    // One that the caller ignored stays ignored, as across exec: it meant the tool to go
    // on through it (nohup's SIGHUP; SIGINT and SIGQUIT of a script's background job).
    struct sigaction was {};
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

CSignalsHeld::CSignalsHeld() { g_holding = true; }

CSignalsHeld::~CSignalsHeld() {
  // What the tool said is written out while signals are still held: one that ends it
  // would lose what the stream's buffer holds.
  std::fflush(stdout);
  std::fflush(stderr);
  g_holding = false;
  if (const int sig = g_first.load()) endWith(sig);
}

}  // namespace bvk::host
