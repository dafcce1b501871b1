#include "tools/host_editor/CXvfbServer.h"

#include "Platform/CChildProcess.h"
#include "tools/process/CProcessGroupEnd.h"
#include "tools/process/CProcessState.h"
#include "tools/wait_limit/CWaitLimit.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace bvk::host {

namespace {

using Clock = CWaitLimit::Clock;

long long msUntil(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
}

// A wait's slice: 20 ms, or what is left until the time given when that is less.
int sliceUntil(Clock::time_point t) { return static_cast<int>(std::clamp<long long>(msUntil(t), 0, 20)); }

// What a server wrote, in quotes: a byte that prints is itself, another one \xNN; at most
// the first most bytes, "..." after the quotes when there was more.
std::string quoted(const std::string& text, size_t most = 200) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size() && i < most; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out + (text.size() > most ? "\"..." : "\"");
}

// "the limit of one wait, 180 s (TARNO_WAIT_SECONDS)".
std::string limitText() {
  char limit[64];
  std::snprintf(limit, sizeof limit, "%g s", CWaitLimit::seconds());
  return std::string("the limit of one wait, ") + limit + " (TARNO_WAIT_SECONDS)";
}

// What a server wrote on its standard error (the file in memory err), as a failure adds
// it: "; its standard error:" and its lines; "" when it wrote nothing.
std::string standardErrorOf(int err) {
  if (err < 0) return "";
  char text[4096];
  const ssize_t n = ::pread(err, text, sizeof text, 0);
  return n > 0 ? "; its standard error:" + indented(std::string(text, static_cast<size_t>(n)), "    ") : "";
}

// ---- a server's start: its process, its display number, why it failed ----------------

// A server in its start: its process, the read end of its -displayfd pipe, the file in
// memory that holds its standard error (-1: none), and what it wrote on -displayfd.
struct CStarting {
  pid_t pid = -1;
  int readEnd = -1;
  int err = -1;
  std::string line;       // to its line feed, 4,096 bytes at most
  bool complete = false;  // the line feed came
  bool closed = false;    // the pipe's end came
  bool ended = false;     // the server has ended
  std::string trouble;    // why the pipe could not be read (" (its pipe ...)"), else ""

  bool isNumber() const { return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos; }
  // What the server wrote or did wrong so far: a byte that is no digit, the pipe's end,
  // its own end, or a pipe that cannot be read.
  bool isWrong() const { return closed || ended || !trouble.empty() || (!line.empty() && !isNumber()); }
  // Reads what the pipe holds now, to the line feed.
  void readMore() {
    char buffer[256];
    const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      closed = true;
      return;
    }
    for (ssize_t i = 0; i < n && !complete; ++i) {
      if (buffer[i] == '\n')
        complete = true;
      else if (line.size() < 4096)
        line.push_back(buffer[i]);
    }
  }
  // Waits for the pipe to hold something, ms milliseconds at most: it was read (true),
  // or nothing came (false; trouble says when the pipe could not be read).
  bool readWithin(int ms) {
    pollfd p{readEnd, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms);
    if (ready < 0 && errno != EINTR)
      trouble = std::string(" (its pipe could not be read: ") + std::strerror(errno) + ")";
    if (ready <= 0) return false;
    readMore();
    return true;
  }
};

// Starts the server's process (the program at path, the screen given) as the leader of a
// process group of its own: "" when it runs, else why it could not.
std::string spawnServer(const std::string& path, const std::string& screen, CStarting& s) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("Xvfb was not started: no pipe (") + std::strerror(errno) + ")";
  // What the server says on its standard error is kept in a file in memory: the state of
  // a server that hangs reads it through /proc, and a start that fails gives it.
  const int err = ::memfd_create("Xvfb's standard error", MFD_CLOEXEC);
  const std::string fdText = std::to_string(fds[1]);
  // Without GLX: CXvfbServer.h says why.
  const char* argv[] = {"Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                        "-noreset", "-extension", "GLX", nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const std::string why = std::string("Xvfb was not started: no process (") + std::strerror(errno) + ")";
    ::close(fds[0]);
    ::close(fds[1]);
    if (err >= 0) ::close(err);
    return why;
  }
  if (pid == 0) {
    // The server goes with the process that started it, however that ends (a watchdog's
    // abort too).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    // It leads a process group of its own, so that what it starts is ended with it.
    if (::setpgid(0, 0) != 0) ::_exit(126);
    // The write end stays open across exec. The server's input and output go nowhere,
    // its standard error to the file in memory.
    ::fcntl(fds[1], F_SETFD, 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    if (err >= 0) ::dup2(err, 2);
    // And it holds no other descriptor of the process (a pipe another wait of the
    // process waits on the end of, say).
    if (fds[1] > 3) ::close_range(3, static_cast<unsigned>(fds[1]) - 1, 0);
    ::close_range(static_cast<unsigned>(fds[1]) + 1, ~0u, 0);
    ::execv(path.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  // The group is made here too, so that it is there before the child runs: a signal to
  // the group reaches the server however early it comes. (Once the child runs Xvfb this
  // fails, and the child has made the group itself.)
  (void)::setpgid(pid, pid);
  ::close(fds[1]);
  s.pid = pid;
  s.readEnd = fds[0];
  s.err = err;
  return "";
}

// The server writes its display number and a line feed once it is ready (-displayfd):
// that line is read until the time given, a loaded machine starts it late. The read
// stops at anything else: a byte that is no digit, the end of the pipe (the server
// closed it) or of the server before the line feed.
void readDisplayNumber(CStarting& s, Clock::time_point until) {
  while (!s.complete && !s.closed && s.trouble.empty() && (s.line.empty() || s.isNumber())) {
    // The server's end is looked at between reads; what it wrote before is read first
    // (its children may hold the pipe open).
    const bool wasEnded = s.ended;
    s.ended = s.ended || hasEnded(s.pid);
    if (msUntil(until) <= 0) break;
    if (!s.readWithin(wasEnded ? 0 : sliceUntil(until)) && wasEnded) break;
  }
}

// A server that wrote something else than its display number is waited for to end by
// itself until deadline, so that the start says how it ended; what it writes meanwhile
// is read to its line feed. The wait ends at its exit, or at the pipe's end when the
// server is not exiting (it closed the pipe and goes on); true when it reached deadline.
bool awaitEnd(CStarting& s, Clock::time_point deadline) {
  bool reading = !s.complete && !s.closed && s.trouble.empty();
  for (;;) {
    s.ended = s.ended || hasEnded(s.pid);
    if (s.ended && !reading) break;
    if (s.closed && !s.ended && !isExiting(s.pid)) break;
    if (Clock::now() >= deadline) return true;
    if (!reading) {
      std::this_thread::sleep_for(std::chrono::milliseconds(sliceUntil(deadline)));
      continue;
    }
    // (Once it has ended, what the pipe still holds is read without waiting: its
    // children may hold the pipe open.)
    if (!s.readWithin(s.ended ? 0 : sliceUntil(deadline)) && s.ended) break;
    reading = !s.complete && !s.closed && s.trouble.empty();
  }
  return false;
}

// Why a start failed, once the server that wrote something else than its display
// number (a line that is no number, a number that cannot be a display, the pipe's end)
// or that ended has been ended: what it wrote, how it ended (still running stillRan
// seconds after its wrong write, at the limit when atLimit), what it wrote on its
// standard error.
std::string whyFailed(const CStarting& s, const ProcessGroupEnd& ending, double stillRan, bool atLimit) {
  std::string wrote;
  if (s.complete || !s.line.empty())
    wrote = "Xvfb wrote " + quoted(s.line) + (s.complete ? "" : " (and no line feed)") +
            (!s.isNumber() ? " instead"
             : s.complete  ? ", which is no display number (0 to " + std::to_string(CXvfbServer::kLastDisplay) + ")"
                           : "");
  else
    wrote = s.ended ? "Xvfb" : "Xvfb closed -displayfd without writing on it";
  std::string said;
  if (s.ended) {
    said = wrote + s.trouble + (wrote == "Xvfb" ? " " : ", and ") + howEnded(ending.status) +
           (WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 127 ? " (could it be run?)" : "") +
           (ending.killed ? " (what it started: " + ending.what + ")" : "");
  } else if (s.complete && s.isNumber()) {
    said = wrote + ": " + ending.what;  // ended at once
  } else {
    said = wrote + s.trouble + ", and still ran " + CWaitLimit::secondsText(stillRan) + " later" +
           (atLimit ? ", at " + limitText() : "") + ": " + ending.what;
  }
  return said + standardErrorOf(s.err);
}

// The display a line of digits names: false when it cannot be one (over the last, or
// too long to be read as a number).
bool displayOf(const std::string& digits, long& display) {
  if (digits.size() > 9) return false;
  display = std::atol(digits.c_str());
  return display <= CXvfbServer::kLastDisplay;
}

// ---- the server's answer on its display ----------------------------------------------

// The process that listens at the other end of a connected socket (0 when not known).
pid_t listenerOf(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
}

// Whether a process is of the server's group (the server or what it started).
bool isOfGroup(pid_t pid, pid_t server) { return pid > 0 && (pid == server || ::getpgid(pid) == server); }

// A connection to the server on a display, as Xlib makes one (its abstract socket
// "@/tmp/.X11-unix/X<N>" first, else the file of that name), without blocking, with the
// X connection's set-up sent (byte order, protocol 11.0, no authorization): the server
// answers it with a reply. -1 when no one takes a connection there now, or when the one
// that listens is no process of the server's group (foreign then names it).
int connectTo(long display, pid_t server, std::string& foreign) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
  for (const bool abstract : {true, false}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
      const pid_t listener = listenerOf(fd);
      if (!isOfGroup(listener, server)) {
        foreign = listener > 0 ? processName(listener) : "a process that cannot be named";
        ::close(fd);
        return -1;
      }
      static const unsigned char kSetup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      if (::send(fd, kSetup, sizeof kSetup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kSetup)) return fd;
    }
    ::close(fd);
  }
  return -1;
}

// The server's reply to the connection's set-up, as much of it as came: a header of 8
// bytes (byte 0: 0 for a set-up that failed, 1 for one that succeeded, 2 when the server
// asks to authenticate; bytes 6 and 7 the length of what follows in units of 4 bytes, the
// least significant byte first, as the set-up asked), then what follows. Its first byte
// tells a reply from anything else.
struct CSetupReply {
  // How much of an answer that is no reply is read, and quoted.
  static constexpr size_t kQuoted = 64;
  std::string bytes;

  unsigned char byte(size_t i) const { return static_cast<unsigned char>(bytes[i]); }
  // The size of the whole reply, as its header gives it (8 until the header is whole).
  size_t size() const { return bytes.size() < 8 ? 8 : 8 + 4 * (byte(6) | static_cast<size_t>(byte(7)) << 8); }
  // Whether what came may be a reply: nothing yet, or a first byte that is one of the three.
  bool isReply() const { return bytes.empty() || byte(0) <= 2; }
  bool isWhole() const { return bytes.size() >= size(); }
  bool succeeded() const { return isWhole() && byte(0) == 1; }
  // Reads what the connection holds: of a reply, to its end at most; of anything else, what
  // is there already, to kQuoted bytes and one more (which shows there was more). False
  // when it holds nothing now (or a signal came), true when it gave bytes, or its end
  // (closed).
  bool readFrom(int fd, bool& closed) {
    bool gave = false;
    for (;;) {
      const size_t want = isReply() ? size() - bytes.size() : kQuoted + 1 - std::min(bytes.size(), kQuoted + 1);
      if (want == 0) return gave;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, want));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return gave;
      closed = n <= 0;
      if (closed) return true;
      bytes.append(buffer, static_cast<size_t>(n));
      gave = true;
      // (A reply's rest is waited for by the caller, however it comes.)
      if (isReply()) return true;
    }
  }
  // What a whole reply that did not succeed, or bytes that are no reply, say; what came of
  // a reply that is not whole (closed: the server closed the connection then).
  std::string said(bool closed) const {
    if (!isReply()) return "its answer to the connection's set-up was no X reply: " + quoted(bytes, kQuoted);
    if (!isWhole()) {
      const std::string of = bytes.size() < 8 ? "the 8 of its header" : std::to_string(size());
      return std::string(closed ? "it closed the connection before its answer to the set-up was whole: "
                                : "its answer to the connection's set-up was not whole: ") +
             std::to_string(bytes.size()) + " bytes of " + of + ", " + quoted(bytes);
    }
    // The reason: of the length byte 1 gives after a failure, what follows without its
    // padding when the server asks to authenticate.
    std::string reason = bytes.substr(8, byte(0) == 0 ? byte(1) : std::string::npos);
    if (byte(0) == 2) reason.erase(reason.find_last_not_of('\0') + 1);
    return std::string(byte(0) == 0 ? "it refused the connection's set-up" : "it asked the connection to authenticate") +
           (reason.empty() ? "" : ": " + quoted(reason));
  }
};

}  // namespace

std::string CXvfbServer::program() { return CChildProcess::programPath("Xvfb"); }

bool CXvfbServer::start(int width, int height) {
  stop();
  m_failure.clear();
  // A test process that hangs outside the harness's waits is the watchdog's.
  CWaitLimit::watch();
  const CWaitLimit::Step step("the start of Xvfb");
  const auto since = CWaitLimit::Clock::now(), deadline = CWaitLimit::deadline(since);
  const std::string path = program();
  if (path.empty()) {
    m_failure = "Xvfb was not started: there is no Xvfb program on the PATH";
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  for (int attempt = 1;; ++attempt) {
    // A server that gives no display number within the hung time is ended (its state
    // written to the standard error) and another one is started, all within the
    // limit of one wait.
    const auto began = Clock::now();
    const auto hungAt = CWaitLimit::after(began, m_hungSeconds);
    const bool last = hungAt >= deadline;
    std::string said;
    int readEnd = -1;
    const Launch launched = launch(path, screen, last ? deadline : hungAt, deadline, said, readEnd);
    if (launched == Launch::started) break;
    const std::string servers =
        attempt > 1 ? " (server " + std::to_string(attempt) + " of this start, after " + std::to_string(attempt - 1) +
                          " ended when " + (attempt > 2 ? "they" : "it") + " hung)"
                    : "";
    if (launched == Launch::failed) {
      m_failure = CWaitLimit::waited("Xvfb's display number (-displayfd)", since) + servers + ": " + said;
      return false;
    }
    // It hung: launch() gave it the time given, so that the last server reached the
    // limit of one wait.
    const pid_t hung = m_pid;
    m_pid = -1;
    const bool giveUp = last || Clock::now() >= deadline;
    const std::string waited = CWaitLimit::waited("Xvfb's display number (-displayfd)", giveUp ? since : began);
    // gdb may take 20 s, and half of the time left when another server is to start.
    const auto now = Clock::now();
    const auto stateBy = giveUp ? now + std::chrono::seconds(20)
                                : std::min(now + std::chrono::seconds(20), now + (deadline - now) / 2);
    const std::string state =
        processState(hung, stateBy) +
        (said.empty() ? "" : "\n  it wrote " + quoted(said) + " on -displayfd, and no line feed");
    const ProcessGroupEnd ending = endProcessGroup(hung, kEndSeconds);
    ::close(readEnd);
    if (giveUp) {
      m_failure = waited + ", " + limitText() + servers + "; the last server (" + ending.what + ") was " + state;
      return false;
    }
    char hungTime[32];
    std::snprintf(hungTime, sizeof hungTime, "%g s", m_hungSeconds);
    const std::string note = "Xvfb's start: " + waited + " from a server, which is ended; another one is started" +
                             " (the hung time is " + hungTime + "; " + ending.what + "). It was " + state + "\n";
    std::fputs(note.c_str(), stderr);
    std::fflush(stderr);
    CWaitLimit::progress("another Xvfb started after one hung");
  }
  CWaitLimit::progress("Xvfb's display number came");
  const bool answered = awaitAnswer(deadline);
  if (m_err >= 0) ::close(m_err);
  m_err = -1;
  return answered;
}

bool CXvfbServer::awaitAnswer(Clock::time_point deadline) {
  // The server's whole answer to a connection of its own first, read without blocking
  // (Xlib's XOpenDisplay waits for it without a limit), then, when it is a set-up that
  // succeeded, Xlib's connection. Meanwhile the server must run, and the display's socket
  // must be its.
  const CWaitLimit::Step step("an answer from Xvfb on " + m_display);
  const auto ready = Clock::now();
  const long display = std::atol(m_display.c_str() + 1);
  const std::string what = "an answer from Xvfb on " + m_display + " (process " + std::to_string(m_pid) +
                           "), which said it was ready (-displayfd)";
  std::string foreign, answer;
  int fd = -1;
  CSetupReply reply;
  for (;;) {
    if (hasEnded(m_pid)) {
      if (fd >= 0) ::close(fd);
      const ProcessGroupEnd ending = endProcessGroup(m_pid, kEndSeconds);
      m_failure = CWaitLimit::waited(what, ready) + ": it wrote that display number, then " +
                  howEnded(ending.status) + (ending.killed ? " (what it started: " + ending.what + ")" : "") +
                  standardErrorOf(m_err);
      break;
    }
    if (Clock::now() >= deadline) {
      // An answer that began is what the server said last, with what of its rest is
      // there already (it may have come with its first part, and only this process's
      // reads have not taken it yet).
      if (fd >= 0 && !reply.bytes.empty()) {
        bool closed = false;
        while (!closed && reply.isReply() && !reply.isWhole() && reply.readFrom(fd, closed)) {
        }
        if (!reply.succeeded()) answer = reply.said(closed);
      }
      if (fd >= 0) ::close(fd);
      const std::string waited = CWaitLimit::waited(what, ready);
      const std::string state = processState(m_pid, Clock::now() + std::chrono::seconds(20));
      const ProcessGroupEnd ending = endProcessGroup(m_pid, kEndSeconds);
      m_failure = waited + ", " + limitText() +
                  (foreign.empty() ? "" : "; its display's socket was " + foreign + "'s, which is not of its group") +
                  (answer.empty() ? "" : "; " + answer) + "; the server (" + ending.what + ") was " + state;
      break;
    }
    if (fd < 0) {
      fd = connectTo(display, m_pid, foreign);
      reply = CSetupReply();
    }
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(sliceUntil(deadline)));
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, sliceUntil(deadline)) <= 0) continue;  // no answer yet
    // The answer comes in parts: it is read until it is whole (or is no reply).
    bool closed = false;
    if (!reply.readFrom(fd, closed)) continue;
    if (!closed && reply.isReply() && !reply.isWhole()) continue;
    ::close(fd);
    fd = -1;
    if (reply.succeeded()) {
      // A set-up that succeeded: Xlib's connection (a server that answered one set-up
      // answers the next), which must be made to the server's own socket too.
      if (Display* d = XOpenDisplay(m_display.c_str())) {
        const pid_t listener = listenerOf(ConnectionNumber(d));
        XCloseDisplay(d);
        if (isOfGroup(listener, m_pid)) return true;
        foreign = processName(listener);
      } else {
        answer = "it answered, but Xlib's XOpenDisplay failed";
      }
    } else if (!reply.bytes.empty()) {
      // A set-up that failed or asks to authenticate (the server is started with no
      // authorization file), something else than a reply, or an answer cut short: said
      // at the limit, and another connection is made meanwhile.
      answer = reply.said(closed);
    }  // (else it closed the connection without an answer: another one is made)
    std::this_thread::sleep_for(std::chrono::milliseconds(sliceUntil(deadline)));
  }
  m_pid = -1;
  m_display.clear();
  return false;
}

CXvfbServer::Launch CXvfbServer::launch(const std::string& path, const std::string& screen, Clock::time_point until,
                                        Clock::time_point deadline, std::string& said, int& readEnd) {
  CStarting s;
  said = spawnServer(path, screen, s);
  if (!said.empty()) return Launch::failed;
  readDisplayNumber(s, until);
  long display = 0;
  if (s.complete && s.isNumber() && displayOf(s.line, display)) {
    // Its display number: whether the server answers there is awaited next.
    ::close(s.readEnd);
    m_pid = s.pid;
    m_err = s.err;
    m_display = ":" + std::to_string(display);
    return Launch::started;
  }
  if (!s.complete && !s.isWrong()) {
    // It hangs: the caller takes its state and ends it. The pipe stays open meanwhile, so
    // that a server that writes its number late is seen as it was (a write to a pipe that
    // no one reads would end it).
    readEnd = s.readEnd;
    if (s.err >= 0) ::close(s.err);
    m_pid = s.pid;
    said = s.line;
    return Launch::hung;
  }
  // A number that cannot be a display is the server's word that it is ready there: it is
  // ended at once. Anything else: the server is waited for to end by itself.
  const auto wrong = Clock::now();
  const bool atLimit = !(s.complete && s.isNumber()) && awaitEnd(s, deadline);
  s.ended = s.ended || hasEnded(s.pid);
  ::close(s.readEnd);
  const double stillRan = CWaitLimit::secondsSince(wrong);
  const ProcessGroupEnd ending = endProcessGroup(s.pid, kEndSeconds);
  said = whyFailed(s, ending, stillRan, atLimit);
  if (s.err >= 0) ::close(s.err);
  return Launch::failed;
}

void CXvfbServer::stop() {
  if (m_pid > 0) {
    const ProcessGroupEnd ending = endProcessGroup(m_pid, kEndSeconds);
    if (ending.killed) {
      const std::string note = "Xvfb's stop: of the server on " + m_display + " (process " + std::to_string(m_pid) +
                               ") and its process group, " + ending.what + ".\n";
      std::fputs(note.c_str(), stderr);
      std::fflush(stderr);
    }
  }
  if (m_err >= 0) ::close(m_err);
  m_err = -1;
  m_pid = -1;
  m_display.clear();
}

}  // namespace bvk::host
