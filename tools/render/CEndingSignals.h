// The render tool's ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE): caught,
// unless the caller ignored them, so that the temporaries still open are removed first,
// and held back while its files go in place (CFileGroup) until the tool has said what it
// did.
//
// The first of them is the one the tool ends with: one that comes after it (a SIGTERM
// after Ctrl-C, the SIGPIPE of a write to a closed pipe that the tool goes on to say
// what it did on) is only noted. None of them interrupts the handler of another.
#pragma once

namespace bvk::host {

// Catches the ending signals that the program did not start with ignored: the first
// ends the program as it would have, once the temporaries still open are removed; while
// a CSignalsHeld lives, once it goes. One the caller ignored stays ignored (with SIGPIPE
// ignored, a write to a pipe whose reader went away fails with EPIPE instead). A file
// past the size limit fails its write (and the write says so) instead of ending the
// program.
void catchEndingSignals();

// Holds the ending signals back for its life: the files go in place or are put back
// whole, and the tool says which, before one that came meanwhile ends it. When it goes,
// it writes out what the program printed, then ends it with the first signal that came,
// as the signal would have (the status a caller sees is the signal's).
class CSignalsHeld {
 public:
  CSignalsHeld();
  ~CSignalsHeld();
  CSignalsHeld(const CSignalsHeld&) = delete;
  CSignalsHeld& operator=(const CSignalsHeld&) = delete;
};

}  // namespace bvk::host
