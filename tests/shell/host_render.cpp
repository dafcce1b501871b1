// Rendering through the host library and the render tool: latency compensation and
// tails, audio files and state files, the demo signal, and tarno-render run as a
// program on the test bundles (a render through the unity-gain plug-in returns its
// input exactly).
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/securebits.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CStringUtf8.h"
#include "HostTestSupport.h"
#include "plugin/TestGainPluginIds.h"
#include "plugin/TestSplitPluginIds.h"
#include "support/FileFaults.h"
#include "support/TestFolder.h"
#include "tools/host/CAudioData.h"
#include "tools/host/CHostRender.h"
#include "tools/host/CStateFile.h"
#include "tools/host/CVst3Host.h"

namespace {

using namespace bvk::host;
using tarnotest::fileBytes;
using tarnotest::TempFolder;
using tarnotest::writeBytes;
using bvk::host::test::fails;

struct CRun {
  int status = -1;  // the exit status; -1 when the tool did not exit normally
  int signal = 0;   // the signal that ended it
  long maxRssKb = 0;
  bool renamed = false;  // traced: the tool came to the rename it was stopped at
  std::string out;
  std::string err;
};

// A user namespace the tool runs in, as a user of the host: one of its own in which it is
// 0, which maps 0 to it, as `unshare -r` makes (user: that user; 0: none, the tool runs in
// this process's namespace).
struct CNamespace {
  uid_t user = 0;
  // Further lines of its uid and gid maps, ranges of ids beside 0 as a rootless container
  // maps them ("1 100000 65536"), written by a process that stays root here, as
  // newuidmap(1) writes them (empty: 0 alone).
  std::string ranges;
  // No map is written, as `unshare -U` leaves them: every id shows as the overflow id
  // (65534) there, the user's own too.
  bool unmapped = false;
  // The uid and gid the tool takes there, its groups cleared, as a rootless container's
  // program that runs as nobody (65534) does (0: it stays 0).
  uid_t inside = 0;
  // /proc is hidden from the tool (a tmpfs on it that holds nothing the tool reads, in a
  // mount namespace of its own), as in a namespace without /proc: no map can be read.
  bool withoutProc = false;
};

// How the tool is run: its file size limit (0: none), a text on its standard error at
// which it is sent a signal (empty: never), and a folder that is a file system of its
// own of smallFolderBytes (a tmpfs in a mount namespace of the run's own: empty, none).
// What that folder holds when the tool has ended is copied to the folder of the same
// name with ".seen" added; the run's status is 125 when no such file system can be made.
struct CRunOptions {
  rlim_t fileSizeLimit = 0;
  std::string terminateAt;
  int terminateWith = SIGTERM;  // the signal sent at terminateAt
  std::string smallFolder;
  size_t smallFolderBytes = 0;
  // Run as root, the tool has no capabilities: permission bits bind it as any user
  // (status 125 when that cannot be done).
  bool boundByPermissions = false;
  // Done once actAt is on the tool's standard error, while the tool runs on.
  std::string actAt;
  std::function<void()> action;
  // Traced from its start (ptrace), the tool is stopped as it returns from the rename(2)
  // that puts the file of this name in place (its temporary ".NAME.part-..." renamed over
  // it; empty: not traced). There afterRename is done, the tool is sent signalAtRename
  // (0: none), which it takes as it goes on from that rename, and thenSignal (0: none),
  // and it is let go. With thenRenameOf, it is sent thenSignal only once it has been
  // followed on (the first signal taken) to the rename that puts the file of that name
  // in place, and let go there.
  std::string renameOf;
  std::function<void()> afterRename;
  int signalAtRename = 0;
  std::string thenRenameOf;
  int thenSignal = 0;
  // Its standard output to a pipe that this process reads, not to a file. (A render
  // prints a few lines: the pipe holds them until the tool has ended.) With pipeClosed
  // the pipe's read end is closed before the tool writes to it, as a reader that went
  // away does: a write to it raises SIGPIPE.
  bool outToPipe = false;
  bool pipeClosed = false;
  // Every link(2) and linkat(2) of the tool fails with this error number (0: none), as
  // on a file system that makes no hard links (status 125 when that cannot be done).
  int linkFails = 0;
  // A signal the tool starts with ignored (0: none), set so before its exec as nohup or a
  // shell's background job sets it.
  int ignoredSignal = 0;
  // A standard descriptor (0, 1 or 2) the tool starts with closed (-1: none), as `<&-`,
  // `>&-` or `2>&-` leave it.
  int closedDescriptor = -1;
  // Its standard output to this file instead of one of its folder's (empty: none).
  std::string outTo;
  // Run as a user of the host in a user namespace of its own (status 125 when that cannot
  // be done here, or the user cannot reach the run's folder).
  CNamespace ns;
};

std::string readText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Copies the files of a folder, the hidden ones too, into another.
bool copyFolder(const std::string& from, const std::string& to) {
  DIR* d = opendir(from.c_str());
  if (!d) return false;
  bool ok = true;
  while (dirent* e = readdir(d)) {
    if (e->d_type != DT_REG) continue;
    std::ifstream in(from + "/" + e->d_name, std::ios::binary);
    std::ofstream out(to + "/" + e->d_name, std::ios::binary);
    out << in.rdbuf();
    ok = ok && out.good();
  }
  closedir(d);
  return ok;
}

// Writes a text to a file of /proc (a map of a user namespace); whether it took it whole.
bool writeProcFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && whole;
}

// Mounts a tmpfs of the given size on folder, in a mount namespace of this process's own
// (and a user namespace, where that is what lets it mount).
bool mountSmallFolder(const std::string& folder, size_t bytes) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string size = "size=" + std::to_string(bytes);
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

// A text in a traced process's memory that ends at its first zero byte (empty when it
// cannot be read, or runs past PATH_MAX).
std::string tracedText(pid_t pid, uint64_t address) {
  std::string text;
  while (text.size() < PATH_MAX) {
    errno = 0;
    const long word = ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(address + text.size()), nullptr);
    if (errno != 0) return std::string();
    char bytes[sizeof word];
    std::memcpy(bytes, &word, sizeof word);
    for (char c : bytes) {
      if (c == 0) return text;
      text += c;
    }
  }
  return std::string();
}

// Whether a traced process that is stopped at a system call's entry renames the
// temporary of the file named name (".NAME.part-...", in whatever folder).
bool entersRenameOf(pid_t pid, const __ptrace_syscall_info& info, const std::string& name) {
  if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return false;
  uint64_t from = 0;
  const auto nr = static_cast<long>(info.entry.nr);
  if (nr == SYS_renameat || nr == SYS_renameat2) from = info.entry.args[1];
#ifdef SYS_rename
  if (nr == SYS_rename) from = info.entry.args[0];
#endif
  if (!from) return false;
  const std::string path = tracedText(pid, from);
  return path.find("/." + name + ".part-") != std::string::npos;
}

// Makes every link(2) and linkat(2) of this process, and of the programs it runs, fail
// with error (a seccomp filter, which the system applies before anything else of the
// call); false where no filter can be set. A tracer could make them fail too, but a
// traced program's leak check cannot run as it ends.
bool failLinks(int error) {
#if defined(__x86_64__)
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_link, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  (void)error;
  return false;
#endif
}

// Follows a tool that stopped at its start under PTRACE_TRACEME from system call to
// system call until it returns from the rename of options.renameOf's temporary; there
// does options.afterRename, sends the tool options.signalAtRename and
// options.thenSignal, or that one only at options.thenRenameOf's rename, and lets it go.
// False (with the status it ended with) when it ended before it came there.
bool stopAtRename(pid_t pid, const CRunOptions& options, int& status) {
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
  const intptr_t traced = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(traced)) != 0) {
    ADD_FAILURE() << "the tool cannot be traced: " << std::strerror(errno);
    kill(pid, SIGKILL);
    return false;
  }
  int pass = 0;  // a signal the tool was stopped for, passed on
  bool renaming = false;
  bool first = true;  // at the first rename to stop at, not at thenRenameOf's
  while (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass))) == 0 &&
         waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    pass = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // An exec (of the sanitizer's own, say) goes on; any other signal is the tool's.
      if (status >> 16 != PTRACE_EVENT_EXEC) pass = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) break;
    if (!renaming) {
      renaming = entersRenameOf(pid, info, first ? options.renameOf : options.thenRenameOf);
      continue;
    }
    if (info.op != PTRACE_SYSCALL_INFO_EXIT) break;
    renaming = false;
    if (first) {
      if (options.afterRename) options.afterRename();
      if (options.signalAtRename) syscall(SYS_tgkill, pid, pid, options.signalAtRename);
      first = false;
      if (!options.thenRenameOf.empty()) continue;
    }
    if (options.thenSignal) syscall(SYS_tgkill, pid, pid, options.thenSignal);
    return ptrace(PTRACE_DETACH, pid, nullptr, nullptr) == 0;
  }
  if (WIFSTOPPED(status)) {
    ADD_FAILURE() << "the tool could not be followed to its rename: " << std::strerror(errno);
    kill(pid, SIGKILL);
  }
  return false;
}

// Hides /proc from this process and what it starts, the tool at program: a tmpfs on it, in a
// mount namespace of its own (made in its user namespace, in which it has root's
// capabilities). The tmpfs holds only what the address sanitizer reads there as the tool
// starts, before the C library is set up, and has from nowhere else: the process's
// environment, its options among it (with them, no look for leaks at the end, which it
// cannot make without /proc), and the program's path (without it, it warns on standard
// error). Nothing that the tool reads itself: no map of a namespace, no overflow id.
bool hideProc(const char* program) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("none", "/proc", "tmpfs", 0, "size=64k") != 0 || mkdir("/proc/self", 0755) != 0 ||
      symlink(program, "/proc/self/exe") != 0)
    return false;
  std::string text;
  for (char** e = environ; *e; ++e) text.append(*e).push_back('\0');
  const int fd = open("/proc/self/environ", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
  if (fd < 0) return false;
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && whole;
}

// Makes this process user ns.user (all its groups dropped, its group uid too) in a user
// namespace of its own in which it is 0, as `unshare -r` does, and which maps the further
// ranges of ids too (a line each; empty: none), or which maps nothing (ns.unmapped, as
// `unshare -U` leaves it); there it hides /proc (ns.withoutProc) and takes the uid and gid
// ns.inside (with ranges that map it). False when that cannot be done here (unprivileged
// user namespaces off). The ranges are written by a child that this process makes while
// it is still root, as only a process with root's capabilities outside the namespace may
// map ids other than its user's.
bool enterUserNamespace(const CNamespace& ns) {
  const std::string map = "0 " + std::to_string(ns.user) + " 1" + (ns.ranges.empty() ? "" : "\n" + ns.ranges);
  int toWriter[2] = {-1, -1}, fromWriter[2] = {-1, -1};
  pid_t writer = -1;
  if (!ns.ranges.empty()) {
    if (pipe2(toWriter, O_CLOEXEC) != 0 || pipe2(fromWriter, O_CLOEXEC) != 0) return false;
    writer = fork();
    if (writer < 0) return false;
    if (writer == 0) {
      // Once the namespace is there: its maps, then a word back.
      close(toWriter[1]);
      close(fromWriter[0]);
      char made = 0;
      const std::string proc = "/proc/" + std::to_string(getppid());
      const bool mapped = read(toWriter[0], &made, 1) == 1 && made == 'n' &&
                          writeProcFile(proc + "/uid_map", map) && writeProcFile(proc + "/gid_map", map);
      _exit(mapped && write(fromWriter[1], "m", 1) == 1 ? 0 : 1);
    }
    close(toWriter[0]);
    close(fromWriter[1]);
  }
  // A process that changed its uid cannot write its own maps unless it may be dumped.
  bool entered = setgroups(0, nullptr) == 0 && setresgid(ns.user, ns.user, ns.user) == 0 &&
                 setresuid(ns.user, ns.user, ns.user) == 0 && prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0 &&
                 unshare(CLONE_NEWUSER) == 0;
  if (ns.ranges.empty()) {
    entered = entered && (ns.unmapped || (writeProcFile("/proc/self/setgroups", "deny") &&
                                          writeProcFile("/proc/self/uid_map", map) &&
                                          writeProcFile("/proc/self/gid_map", map)));
  } else {
    char mapped = 0;
    entered = write(toWriter[1], entered ? "n" : "x", 1) == 1 && entered && read(fromWriter[0], &mapped, 1) == 1 &&
              mapped == 'm';
    close(toWriter[1]);
    close(fromWriter[0]);
    int status = 0;
    entered = (waitpid(writer, &status, 0) == writer || errno == ECHILD) && entered;  // (SIGCHLD ignored)
  }
  // /proc is hidden while this process is still 0 there, which may mount.
  return entered && (!ns.withoutProc || hideProc(TARNO_RENDER_TOOL)) &&
         (!ns.inside || (setgroups(0, nullptr) == 0 && setresgid(ns.inside, ns.inside, ns.inside) == 0 &&
                         setresuid(ns.inside, ns.inside, ns.inside) == 0));
}

// The ending signals, which the tool catches unless its caller ignored them.
const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Gives each ending signal its default action, unblocked, as a caller that starts the
// tool from a plain shell has it: this program may have started with some ignored (a
// script's background job ignores SIGINT and SIGQUIT, nohup SIGHUP) or blocked, which
// its children would inherit. False when one cannot be set.
bool defaultEndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int sig : endingSignals) {
    if (signal(sig, SIG_DFL) == SIG_ERR) return false;
    sigaddset(&ending, sig);
  }
  return sigprocmask(SIG_UNBLOCK, &ending, nullptr) == 0;
}

// Runs the render tool with the arguments, in folder, standard output and error to
// files; its exit status and its peak resident memory.
CRun runTool(const TempFolder& folder, const std::vector<std::string>& args, const CRunOptions& options = {}) {
  CRun run;
  const std::string outPath = folder.file("stdout.txt"), errPath = folder.file("stderr.txt");
  if (!options.smallFolder.empty()) mkdir((options.smallFolder + ".seen").c_str(), 0755);
  // What an earlier run said is not taken for this one's.
  std::ofstream(errPath, std::ios::trunc).close();
  int pipeFds[2] = {-1, -1};
  if (options.outToPipe && pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  // Without /proc the address sanitizer cannot look for leaks (it reads the threads there):
  // that is off for such a run (hideProc gives it its options).
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string noLeakCheck = (sanitizer && *sanitizer ? std::string(sanitizer) + ":" : "") + "detect_leaks=0";
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string& outFile = options.outTo.empty() ? outPath : options.outTo;
    const int out = options.outToPipe ? pipeFds[1] : open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    // The ending signals as a plain shell gives them, whatever this program started with;
    // the row's own ignored signal is set after.
    if (!defaultEndingSignals()) _exit(127);
    if (options.fileSizeLimit) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (options.boundByPermissions && geteuid() == 0 && prctl(PR_SET_SECUREBITS, SECBIT_NOROOT) != 0) _exit(125);
    if (!options.renameOf.empty() && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    if (options.linkFails && !failLinks(options.linkFails)) _exit(125);
    if (options.ignoredSignal && signal(options.ignoredSignal, SIG_IGN) == SIG_ERR) _exit(127);
    // As that user, the tool reaches the run's folder (not through a TMPDIR that is this
    // user's alone).
    if (options.ns.withoutProc && setenv("ASAN_OPTIONS", noLeakCheck.c_str(), 1) != 0) _exit(127);
    if (options.ns.user && (!enterUserNamespace(options.ns) || access(folder.path().c_str(), X_OK) != 0))
      _exit(125);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TARNO_RENDER_TOOL));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!options.smallFolder.empty()) {
      // The tool runs in a child of this process, which outlives it in the namespace to
      // copy out what the folder holds.
      if (!mountSmallFolder(options.smallFolder, options.smallFolderBytes)) _exit(125);
      const pid_t tool = fork();
      if (tool == 0) {
        execv(TARNO_RENDER_TOOL, argv.data());
        _exit(127);
      }
      int status = 0;
      if (tool < 0 || waitpid(tool, &status, 0) != tool) _exit(127);
      if (!copyFolder(options.smallFolder, options.smallFolder + ".seen")) _exit(127);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (options.closedDescriptor >= 0) close(options.closedDescriptor);
    execv(TARNO_RENDER_TOOL, argv.data());
    _exit(127);
  }
  if (options.outToPipe) {
    close(pipeFds[1]);
    if (pid < 0 || options.pipeClosed) close(pipeFds[0]);
  }
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  bool reaped = false;
  if (!options.renameOf.empty()) {
    run.renamed = stopAtRename(pid, options, status);
    reaped = !run.renamed && !WIFSTOPPED(status);
  }
  const std::string& at = options.action ? options.actAt : options.terminateAt;
  while (!at.empty() && !reaped) {
    reaped = wait4(pid, &status, WNOHANG, &usage) == pid;
    if (!reaped && readText(errPath).find(at) != std::string::npos) {
      if (options.action)
        options.action();
      else
        kill(pid, options.terminateWith);
      break;
    }
    usleep(500);
  }
  if (!reaped) wait4(pid, &status, 0, &usage);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.maxRssKb = usage.ru_maxrss;
  if (options.outToPipe && !options.pipeClosed) {
    char buffer[4096];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        ADD_FAILURE() << "the tool's output could not be read: " << std::strerror(errno);
        break;
      }
      run.out.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
  } else if (!options.outToPipe) {
    run.out = readText(outPath);
  }
  run.err = readText(errPath);
  return run;
}

CAudioData readFile(const std::string& path) {
  CAudioData data;
  EXPECT_OK(readAudioFile(path.c_str(), data));
  return data;
}

TEST(HostRender, LatencyIsCompensatedAndTailsAppended) {
  std::unique_ptr<CPluginInstance> p;
  ASSERT_OK(openVst3Plugin(TARNO_SPLIT_BUNDLE, nullptr, p));
  CAudioData input;
  input.sampleRate = 44100.0;
  input.resize(2, 1000);
  for (int64_t t = 0; t < 1000; ++t) {
    input.channels[0][static_cast<size_t>(t)] = std::sin(0.01 * static_cast<double>(t));
    input.channels[1][static_cast<size_t>(t)] = 0.001 * static_cast<double>(t % 97);
  }
  CRenderJob job;
  job.setup.format = CSampleFormat::float64;
  job.setup.maxBlockSize = 100;
  std::vector<std::pair<int64_t, int64_t>> progress;
  job.progress = [&progress](int64_t done, int64_t total) { progress.emplace_back(done, total); };
  CAudioData out;
  ASSERT_OK(renderAudio(*p, input, job, out));
  EXPECT_FALSE(p->isActive());
  EXPECT_EQ(out.channels, input.channels);
  // Blocks until the input and the latency are through.
  ASSERT_EQ(progress.size(), 11u);
  EXPECT_EQ(progress.back().first, 1000 + int64_t(testSplitLatency));
  EXPECT_EQ(progress.back().second, 1000 + int64_t(testSplitLatency));

  // Uncompensated: the delay stays; a tail continues past the input's end.
  job.compensateLatency = false;
  job.tailFrames = 50;
  ASSERT_OK(renderAudio(*p, input, job, out));
  ASSERT_EQ(out.frames(), 1050);
  for (int64_t t = 0; t < 1050; ++t) {
    const int64_t src = t - int64_t(testSplitLatency);
    const double want = src >= 0 && src < 1000 ? input.channels[1][static_cast<size_t>(src)] : 0.0;
    ASSERT_EQ(out.channels[1][static_cast<size_t>(t)], want) << t;
  }

  // A mono signal feeds both channels of a stereo plug-in.
  CAudioData mono;
  mono.sampleRate = 44100.0;
  mono.channels = {input.channels[0]};
  job.compensateLatency = true;
  job.tailFrames = 0;
  ASSERT_OK(renderAudio(*p, mono, job, out));
  ASSERT_EQ(out.channelCount(), 2);
  EXPECT_EQ(out.channels[0], input.channels[0]);
  EXPECT_EQ(out.channels[1], input.channels[0]);
}

TEST(HostRender, AudioFilesKeepTheirSamples) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  CAudioData data;
  makeDemoSignal(data, 44100.0, 0.5, 2);
  const struct {
    const char* name;
    CFileSampleType type;
    double tolerance;
  } cases[] = {{"a.wav", CFileSampleType::float32, 1e-7},
               {"b.w64", CFileSampleType::float64, 0.0},
               {"c.aiff", CFileSampleType::pcm24, 1.0 / 8388608.0},
               {"d.flac", CFileSampleType::pcm16, 1.0 / 32768.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(writeAudioFile(tmp.file(c.name).c_str(), data, c.type));
    const CAudioData back = readFile(tmp.file(c.name));
    ASSERT_EQ(back.channelCount(), 2);
    ASSERT_EQ(back.frames(), data.frames());
    EXPECT_EQ(back.sampleRate, 44100.0);
    double worst = 0.0;
    for (int c2 = 0; c2 < 2; ++c2)
      for (int64_t t = 0; t < data.frames(); ++t)
        worst = std::max(worst, std::fabs(back.channels[static_cast<size_t>(c2)][static_cast<size_t>(t)] -
                                          data.channels[static_cast<size_t>(c2)][static_cast<size_t>(t)]));
    EXPECT_LE(worst, c.tolerance);
  }
  EXPECT_TRUE(fails(writeAudioFile(tmp.file("e.flac").c_str(), data, CFileSampleType::float32)));
  EXPECT_TRUE(fails(writeAudioFile(tmp.file("f.mp9").c_str(), data, CFileSampleType::float32)));
  EXPECT_TRUE(fails(writeAudioFile(tmp.file("no/such/folder.wav").c_str(), data, CFileSampleType::float32)));
  CAudioData back;
  EXPECT_TRUE(fails(readAudioFile(tmp.file("missing.wav").c_str(), back)));
  EXPECT_TRUE(fails(readAudioFile(__FILE__, back)));
}

// The fmt chunk of a WAVE file as written: its fields, and those of the extensible
// part when there is one.
struct CWaveFormat {
  bool found = false;
  uint16_t tag = 0, channels = 0, bits = 0, extraSize = 0, validBits = 0, subTag = 0;
  uint32_t rate = 0, channelMask = 0;
  bool subGuidTail = false;  // the subformat's last 14 bytes are the standard ones
};

CWaveFormat waveFormatOf(const std::string& path) {
  CWaveFormat f;
  const std::string b = readText(path);
  auto u16 = [&b](size_t at) { return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16; };
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return f;
  for (size_t at = 12; at + 8 <= b.size(); at += 8 + ((u32(at + 4) + 1) & ~1u)) {
    if (b.compare(at, 4, "fmt ") != 0) continue;
    const size_t d = at + 8;
    const uint32_t size = u32(at + 4);
    if (size < 16 || d + size > b.size()) return f;
    f.found = true;
    f.tag = u16(d);
    f.channels = u16(d + 2);
    f.rate = u32(d + 4);
    f.bits = u16(d + 14);
    if (size >= 18) f.extraSize = u16(d + 16);
    if (size >= 40 && f.extraSize >= 22) {
      f.validBits = u16(d + 18);
      f.channelMask = u32(d + 20);
      f.subTag = u16(d + 24);
      static const char tail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
      f.subGuidTail = b.compare(d + 26, 14, std::string(tail, 14)) == 0;
    }
    return f;
  }
  return f;
}

// What sox says of a file on its standard output and error.
std::string soxSays(const std::string& args) {
  std::string out;
  if (FILE* p = popen(("sox " + args + " 2>&1").c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    pclose(p);
  }
  return out;
}

// Floating-point samples and more than two channels take the extensible header with
// the channel mask; 16- and 24-bit mono and stereo the plain one. libsndfile reads the
// same fields back, and sox reads every file without a warning.
TEST(HostRender, WaveFilesHaveTheExtensibleHeaderWhereTheyNeedIt) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const struct {
    const char* type;
    CFileSampleType sampleType;
    uint16_t bits, plainTag, subTag;  // subTag: 1 PCM, 3 IEEE float
  } types[] = {{"16", CFileSampleType::pcm16, 16, 1, 1},
               {"24", CFileSampleType::pcm24, 24, 1, 1},
               {"float", CFileSampleType::float32, 32, 0, 3},
               {"double", CFileSampleType::float64, 64, 0, 3}};
  const struct {
    int32_t channels;
    uint32_t setMask;   // the data's mask (0: the usual one)
    uint32_t wantMask;  // in the header
  } layouts[] = {{1, 0, 0x4}, {2, 0, 0x3}, {8, 0, 0x63F}, {8, waveChannelMaskOf(0xFF), 0xFF}, {6, 0, 0x3F}};
  for (const auto& t : types)
    for (const auto& l : layouts) {
      const std::string name = "x" + std::to_string(l.channels) + "-" + std::to_string(l.setMask) + "-" + t.type + ".wav";
      SCOPED_TRACE(name);
      CAudioData data;
      makeDemoSignal(data, 48000.0, 0.2, 1);
      data.channels.resize(static_cast<size_t>(l.channels), data.channels[0]);
      for (int32_t c = 0; c < l.channels; ++c)
        for (double& v : data.channels[static_cast<size_t>(c)]) v *= 1.0 / (1 + c);
      data.channelMask = l.setMask;
      const std::string path = tmp.file(name.c_str());
      ASSERT_OK(writeAudioFile(path.c_str(), data, t.sampleType));

      const bool extensible = t.plainTag == 0 || l.channels > 2;
      const CWaveFormat f = waveFormatOf(path);
      ASSERT_TRUE(f.found);
      EXPECT_EQ(f.channels, l.channels);
      EXPECT_EQ(f.rate, 48000u);
      EXPECT_EQ(f.bits, t.bits);
      if (extensible) {
        EXPECT_EQ(f.tag, 0xFFFE);
        EXPECT_EQ(f.extraSize, 22);
        EXPECT_EQ(f.validBits, t.bits);
        EXPECT_EQ(f.channelMask, l.wantMask);
        EXPECT_EQ(f.subTag, t.subTag);
        EXPECT_TRUE(f.subGuidTail);
      } else {
        EXPECT_EQ(f.tag, t.plainTag);
      }

      SF_INFO info{};
      SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
      ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
      EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV);
      EXPECT_EQ(info.channels, l.channels);
      if (extensible) {
        std::vector<int> map(static_cast<size_t>(l.channels), -1);
        ASSERT_EQ(sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))),
                  SF_TRUE);
        if (l.channels == 8 && l.wantMask == 0x63F) {
          EXPECT_EQ(map[6], SF_CHANNEL_MAP_SIDE_LEFT);
          EXPECT_EQ(map[7], SF_CHANNEL_MAP_SIDE_RIGHT);
        }
        if (l.wantMask == 0xFF) {
          EXPECT_EQ(map[6], SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER);
        }
      }
      sf_close(file);
      EXPECT_EQ(readFile(path).frames(), data.frames());

      const std::string info1 = soxSays("--i '" + path + "'"), stat = soxSays("'" + path + "' -n stat");
      EXPECT_NE(info1.find("Channels       : " + std::to_string(l.channels)), std::string::npos) << info1;
      EXPECT_EQ(info1.find("WARN"), std::string::npos) << info1;
      EXPECT_NE(stat.find("Samples read"), std::string::npos) << stat;
      EXPECT_EQ(stat.find("WARN"), std::string::npos) << stat;
      EXPECT_EQ(stat.find("FAIL"), std::string::npos) << stat;
    }

  // The render tool's own output: float, extensible, with the stereo mask.
  const std::string demo = tmp.file("demo.wav");
  const CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "0.5", demo});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const std::string& written : {demo, tmp.file("demo-rendered.wav")}) {
    const CWaveFormat f = waveFormatOf(written);
    EXPECT_EQ(f.tag, 0xFFFE) << written;
    EXPECT_EQ(f.subTag, 3) << written;
    EXPECT_EQ(f.channelMask, 0x3u) << written;
    EXPECT_EQ(soxSays("--i '" + written + "'").find("WARN"), std::string::npos) << written;
  }
}

std::vector<std::string> temporaryFiles(const std::string& folder);

// The speaker names Tarnovelite keeps from its host, as a state it saved holds them:
// those of its input bus, then those of its side-chain bus while the side-chain is fed.
std::vector<std::string> speakersInState(const std::string& path) {
  std::vector<std::string> names;
  CPluginState state;
  std::string classId;
  EXPECT_OK(readStateFile(path.c_str(), state, classId));
  bvk::CMemoryReader block(state.component.data(), static_cast<int32_t>(state.component.size()));
  bvk::CByteArray image;
  constexpr uint32_t presetBlockId = 0x73727061u;  // "aprs", the preset in use
  EXPECT_OK(block.readCompressedData(image, presetBlockId));
  bvk::CMemoryReader reader(image.data, image.size);
  bvk::CAudioPreset preset;
  EXPECT_OK(preset.load(reader));
  const bvk::CByteArray* value = preset.values.get(bvk::CString("io-params.in-channel-names"));
  if (!value) return names;
  bvk::CMemoryReader stored(value->data, value->size);
  bvk::CString paramPath;
  bvk::CAudioParamStorage storage;
  storage.setFormat(1, 1, false, false);
  EXPECT_OK(stored.readString(paramPath));
  EXPECT_OK(storage.load(stored));
  for (int32_t k = 0; k < storage.getElementCount(0); ++k) {
    names.push_back(bvk::utf8String(storage.readString(0, k)));
  }
  return names;
}

// A WAVE input's channel mask (without one, the usual layout of its channel count) is
// the layout the tool gives the plug-in, as the speaker names the plug-in keeps show,
// and the output's channel mask; a side-chain's mask likewise. A layout that a plug-in
// does not take is refused before the render in one line, and nothing is written.
TEST(HostRender, ToolGivesThePlugInTheLayoutOfEachFile) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  // A tone of the given channels at the positions of the mask (0: none written).
  auto tone = [&tmp](const std::string& name, int32_t channels, uint32_t mask) {
    CAudioData d;
    d.channelMask = mask;
    d.resize(channels, 4800);
    for (int32_t c = 0; c < channels; ++c)
      for (int64_t t = 0; t < d.frames(); ++t)
        d.channels[static_cast<size_t>(c)][static_cast<size_t>(t)] = 0.3 * std::sin(0.01 * (c + 1) * t);
    const std::string path = tmp.file(name.c_str());
    EXPECT_OK(writeAudioFile(path.c_str(), d, mask ? CFileSampleType::float32 : CFileSampleType::pcm16));
    return path;
  };
  const struct {
    const char* layout;
    int32_t channels;
    uint32_t mask;     // 0: an AIFF file, which has none
    uint32_t keyMask;  // of a two-channel side-chain file; 0: none
    const char* speakers;  // the plug-in's input's, then its side-chain's
    uint32_t outMask;
  } layouts[] = {
      {"3.0", 3, 0x7, 0, "L R C", 0x7},
      {"quad", 4, 0x33, 0, "L R Ls Rs", 0x33},
      {"5.0", 5, 0x37, 0, "L R C Ls Rs", 0x37},
      {"5.1", 6, 0x3F, 0, "L R C Lfe Ls Rs", 0x3F},
      {"5.1 with side channels", 6, 0x60F, 0, "L R C Lfe Ls Rs", 0x60F},
      {"7.1", 8, 0x63F, 0, "L R C Lfe Ls Rs Sl Sr", 0x63F},
      {"7.1 wide", 8, 0xFF, 0, "L R C Lfe Ls Rs Lc Rc", 0xFF},
      {"5 channels without a mask", 5, 0, 0, "L R C Ls Rs", 0x37},
      {"stereo keyed by a back pair", 2, 0x3, 0x30, "L R Ls Rs", 0x3},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.layout);
    const std::string in = tone(std::string(l.layout) + (l.mask ? ".wav" : ".aiff"), l.channels, l.mask);
    const std::string out = tmp.file("out.wav"), state = tmp.file("state.vstpreset");
    std::vector<std::string> args = {"--plugin", TARNO_PRODUCT_BUNDLE, "--save-state", state, in, out};
    if (l.keyMask) args.insert(args.begin() + 2, {"--sidechain", tone("key.wav", 2, l.keyMask)});
    const CRun run = runTool(tmp, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string given;
    for (const std::string& name : speakersInState(state)) given += (given.empty() ? "" : " ") + name;
    EXPECT_EQ(given, l.speakers);
    const CWaveFormat f = waveFormatOf(out);
    EXPECT_EQ(f.channels, l.channels);
    EXPECT_EQ(f.channelMask, l.outMask);
  }

  // The unity-gain plug-in takes mono, stereo and 5.1 main buses and a mono or stereo
  // side-chain.
  const std::string p = "tarno-render: Tarno Test Gain cannot take the ";
  const std::string backPair = tone("back.wav", 2, 0x30), cine60 = tone("cine60.wav", 6, 0x137),
                    stereo = tone("stereo.wav", 2, 0x3);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{backPair}, p + "input " + backPair + " as it is laid out, 2 ch (Ls Rs); it takes stereo (L R).\n"},
      {{cine60}, p + "input " + cine60 + " as it is laid out, 6 ch (L R C Ls Rs S); it takes 5.1 (L R C Lfe Ls Rs).\n"},
      {{"--sidechain", backPair, stereo},
       p + "side-chain " + backPair + " as it is laid out, 2 ch (Ls Rs); it takes stereo (L R).\n"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args.back());
    std::vector<std::string> args = {"--plugin", TARNO_TEST_BUNDLE};
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.push_back(tmp.file("refused.wav"));
    const CRun run = runTool(tmp, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, r.err);
    EXPECT_NE(access(tmp.file("refused.wav").c_str(), F_OK), 0);
  }
  EXPECT_EQ(temporaryFiles(tmp.file("")), std::vector<std::string>());
}

TEST(HostRender, DemoSignalHasTransientsOverASustainedTone) {
  CAudioData a, b;
  makeDemoSignal(a, 48000.0, 6.0, 2);
  makeDemoSignal(b, 48000.0, 6.0, 2);
  EXPECT_EQ(a.channels, b.channels);
  ASSERT_EQ(a.frames(), 288000);
  double peak = 0.0, sum = 0.0;
  for (const auto& ch : a.channels)
    for (double v : ch) {
      peak = std::max(peak, std::fabs(v));
      sum += v * v;
    }
  const double rms = std::sqrt(sum / (2.0 * 288000.0));
  EXPECT_NEAR(20.0 * std::log10(peak), -1.0, 1e-9);
  // Peaky (drums), yet never silent while the chord sounds: 10 ms windows from 1.5 s
  // to 5 s span a wide range of levels without dropping to silence.
  EXPECT_GT(peak / rms, 3.0);
  double loudest = 0.0, quietest = 1e9;
  for (int64_t w = 72000; w + 480 <= 240000; w += 480) {
    double e = 0.0;
    for (int64_t t = w; t < w + 480; ++t) e += a.channels[0][static_cast<size_t>(t)] * a.channels[0][static_cast<size_t>(t)];
    loudest = std::max(loudest, e);
    quietest = std::min(quietest, e);
  }
  EXPECT_GT(10.0 * std::log10(loudest / quietest), 15.0);
  EXPECT_GT(quietest / 480.0, 1e-4);
}

TEST(HostRender, StateFilesRoundTripAndDamagedOnesAreRefused) {
  CPluginState state;
  state.component = {1, 2, 3, 4, 5, 6, 7};
  state.controller = {9, 8};
  const std::string classId = "0123456789ABCDEF0123456789ABCDEF";
  const std::vector<uint8_t> bytes = presetFileBytes(state, classId);
  CPluginState back;
  std::string id;
  ASSERT_OK(parseStateFile(bytes.data(), bytes.size(), back, id));
  EXPECT_EQ(back.component, state.component);
  EXPECT_EQ(back.controller, state.controller);
  EXPECT_EQ(id, classId);

  // Any other bytes are a component state of their own.
  ASSERT_OK(parseStateFile(state.component.data(), state.component.size(), back, id));
  EXPECT_EQ(back.component, state.component);
  EXPECT_TRUE(id.empty());

  // Every truncation of a preset file is refused; every single bit flip is either
  // refused or read within the file's bounds.
  for (size_t n = 4; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(fails(parseStateFile(bytes.data(), n, back, id)));
  }
  for (size_t bit = 32 * 8; bit < bytes.size() * 8; ++bit) {
    std::vector<uint8_t> flipped = bytes;
    flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    if (!fails(parseStateFile(flipped.data(), flipped.size(), back, id))) {
      EXPECT_LE(back.component.size() + back.controller.size(), flipped.size());
    }
  }

  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  ASSERT_OK(writeStateFile(tmp.file("s.vstpreset").c_str(), state, classId));
  ASSERT_OK(readStateFile(tmp.file("s.vstpreset").c_str(), back, id));
  EXPECT_EQ(back.controller, state.controller);
  ASSERT_OK(writeStateFile(tmp.file("s.bin").c_str(), state, classId));
  ASSERT_OK(readStateFile(tmp.file("s.bin").c_str(), back, id));
  EXPECT_EQ(back.component, state.component);
  EXPECT_TRUE(back.controller.empty());
  EXPECT_TRUE(fails(readStateFile(tmp.file("none.bin").c_str(), back, id)));
}

TEST(HostRender, ToolRendersTheDemoThroughTheUnityGainPlugin) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string demo = tmp.file("demo.wav");
  CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "1", demo});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Demo input: " + demo), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(tmp.file("demo-rendered.wav")), std::string::npos) << run.out;
  // Not a terminal and not asked: no progress line.
  EXPECT_EQ(run.err, "");
  const CAudioData input = readFile(demo);
  ASSERT_EQ(input.frames(), 48000);
  EXPECT_EQ(readFile(tmp.file("demo-rendered.wav")).channels, input.channels);

  // 64-bit processing, odd blocks, offline, a 24-bit output: still the input.
  const std::string out24 = tmp.file("out24.wav");
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--format", "64", "--block", "1000", "--offline", "--bits", "24",
                      "--progress", demo, out24});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("\rRendering: 100%"), std::string::npos) << run.err;
  const CAudioData o24 = readFile(out24);
  ASSERT_EQ(o24.frames(), 48000);
  for (int64_t t = 0; t < 48000; ++t)
    ASSERT_NEAR(o24.channels[1][static_cast<size_t>(t)], input.channels[1][static_cast<size_t>(t)], 1.0 / 8388608.0);

  // A latency is compensated and a tail appended.
  const std::string split = tmp.file("split.wav");
  run = runTool(tmp, {"--plugin", TARNO_SPLIT_BUNDLE, "--tail", "0.5", demo, split});
  ASSERT_EQ(run.status, 0) << run.err;
  const CAudioData s = readFile(split);
  ASSERT_EQ(s.frames(), 72000);
  for (int64_t t = 0; t < 48000; ++t) ASSERT_EQ(s.channels[0][static_cast<size_t>(t)], input.channels[0][static_cast<size_t>(t)]);
  EXPECT_EQ(s.channels[0][60000], 0.0);
}

TEST(HostRender, ToolSetsParametersAndLoadsAndSavesState) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string demo = tmp.file("demo.wav");
  CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "0.5", "--quiet", demo});
  ASSERT_EQ(run.status, 0) << run.err;
  const CAudioData input = readFile(demo);

  // By name and the plug-in's text; by id and normalised value; both saved.
  const std::string quiet = tmp.file("quiet.wav"), preset = tmp.file("quiet.vstpreset");
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--param", "gain=-12", "--save-state", preset, demo, quiet});
  ASSERT_EQ(run.status, 0) << run.err;
  const CAudioData q = readFile(quiet);
  const float g = static_cast<float>(std::pow(10.0, -12.0 / 20.0));
  for (int64_t t = 0; t < input.frames(); t += 97)
    ASSERT_EQ(q.channels[0][static_cast<size_t>(t)],
              static_cast<float>(input.channels[0][static_cast<size_t>(t)]) * g);
  const std::string norm = tmp.file("norm.wav");
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--param-norm", "1=0.25", demo, norm});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(norm).channels, q.channels);

  // The saved preset gives the same render.
  const std::string again = tmp.file("again.wav");
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--preset", preset, demo, again});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(again).channels, q.channels);

  // Settings apply in the order given: the last one of a parameter wins.
  const std::string first = tmp.file("first.wav"), last = tmp.file("last.wav");
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--param", "Gain=0", "--param-norm", "1=0.25", demo, first});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(first).channels, q.channels);
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--param-norm", "1=0.25", "--param", "Gain=0", demo, last});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(last).channels, readFile(demo).channels);

  // The listing names the parameters with their values, after the settings.
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--list", "--param", "Gain=-12"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("class \"Tarno Test Gain\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Gain"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("-12"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("tail 441 samples"), std::string::npos) << run.out;

  // Failures: exit 1 with the reason; usage errors: exit 2. Standard output that cannot
  // be written (a full disk) fails the help and the listing too.
  ASSERT_EQ(mkdir(tmp.file("folder.wav").c_str(), 0755), 0);
  const std::string full = "Writing standard output failed: " + std::string(std::strerror(ENOSPC));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
    std::string outTo = "";  // standard output's file (empty: one of the folder's)
  } failures[] = {
      {{"--plugin", tmp.file("None.vst3"), demo}, 1, "No plug-in module"},
      {{"--plugin", TARNO_TEST_BUNDLE, "--param", "Volume=3", demo}, 1, "no parameter \"Volume\""},
      {{"--plugin", TARNO_TEST_BUNDLE, "--param", "Gain=loud", demo}, 1, "does not take \"loud\""},
      {{"--plugin", TARNO_TEST_BUNDLE, "--param", "Gain=6abc", demo}, 1, "does not take \"6abc\""},
      {{"--plugin", TARNO_TEST_BUNDLE, "--param", "Gain=30", demo}, 1, "outside the range of Gain"},
      {{"--plugin", TARNO_TEST_BUNDLE, "--program", "Default", demo}, 1, "has no program list"},
      {{"--plugin", TARNO_TEST_BUNDLE, "--list", "--param", "Gain=30"}, 1, "outside the range of Gain"},
      {{"--plugin", TARNO_TEST_BUNDLE, "--param-norm", "Gain=2", demo}, 1, "0 to 1"},
      {{"--plugin", TARNO_TEST_BUNDLE, "--preset", tmp.file("none.vstpreset"), demo}, 1, "Cannot open"},
      {{"--plugin", TARNO_TEST_BUNDLE, tmp.file("missing.wav")}, 1, "Cannot read"},
      {{"--plugin", TARNO_TEST_BUNDLE, demo, tmp.file("out.mp9")}, 1, "Unknown audio file type"},
      {{"--plugin", TARNO_TEST_BUNDLE, demo, tmp.file("no/such/folder.wav")}, 1, "Cannot write"},
      {{"--plugin", TARNO_TEST_BUNDLE, demo, tmp.file("folder.wav")}, 1, "folder.wav: it is a folder."},
      {{"--plugin", TARNO_TEST_BUNDLE, tmp.file(""), tmp.file("x.wav")}, 1, "Cannot read"},
      {{"--block", "0", demo}, 2, "--block"},
      {{"--program"}, 2, "--program"},
      {{"--frobnicate"}, 2, "unknown option"},
      {{}, 2, "no input file"},
      {{"--help"}, 1, full, "/dev/full"},
      {{"--plugin", TARNO_TEST_BUNDLE, "--list"}, 1, full, "/dev/full"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.says + (f.outTo.empty() ? "" : " (" + f.args.back() + " > " + f.outTo + ")"));
    CRunOptions options;
    options.outTo = f.outTo;
    run = runTool(tmp, f.args, options);
    EXPECT_EQ(run.status, f.status);
    EXPECT_NE(run.err.find(f.says), std::string::npos) << run.err;
    // A failure is one line, a usage error one and the hint; each is a sentence.
    if (f.status == 1) {
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      EXPECT_EQ(run.err.rfind(".\n"), run.err.size() - 2) << run.err;
    } else {
      const std::string hint = ".\nTry tarno-render --help.\n";
      EXPECT_EQ(run.err.find(hint), run.err.size() - hint.size()) << run.err;
    }
  }
}

// The product's list parameters through the tool: an entry by its name or by its number
// as --list shows them gives the same render; other texts get one message each.
TEST(HostRender, ToolTakesListEntriesByNameOrNumberAndSaysWhatItExpects) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string demo = tmp.file("demo.wav");
  CRun run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, "--demo", "--demo-seconds", "0.5", demo});
  ASSERT_EQ(run.status, 0) << run.err;
  run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, "--list"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("(0 Off, 1 Peak, 2 LoShelf, 3 HiShelf, 4 LoPass, 5 HiPass)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(0 Int, 1 Ext)"), std::string::npos) << run.out;

  std::vector<std::vector<std::vector<double>>> renders;
  for (const char* asked : {"SCMode=LoShelf", "SCMode=2", "SCMode=loshelf", "SCMode=LoS"}) {
    SCOPED_TRACE(asked);
    const std::string out = tmp.file("scmode.wav");
    run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, "--param", asked, "--param", "SCGain=12", demo, out});
    ASSERT_EQ(run.status, 0) << run.err;
    renders.push_back(readFile(out).channels);
  }
  // The same render, to within -140 dBFS: the sanitizer build's renders of the product
  // differ from run to run in the last bits of a few samples.
  using Channels = std::vector<std::vector<double>>;
  auto largestDifference = [](const Channels& a, const Channels& b) -> double {
    double worst = a.size() == b.size() ? 0.0 : INFINITY;
    for (size_t c = 0; c < a.size() && c < b.size(); ++c) {
      if (a[c].size() != b[c].size()) return INFINITY;
      for (size_t i = 0; i < a[c].size(); ++i) worst = std::max(worst, std::fabs(a[c][i] - b[c][i]));
    }
    return worst;
  };
  for (size_t k = 1; k < renders.size(); ++k) EXPECT_LT(largestDifference(renders[k], renders[0]), 1e-7) << k;
  const std::string off = tmp.file("off.wav");
  run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, "--param", "SCMode=0", "--param", "SCGain=12", demo, off});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GT(largestDifference(readFile(off).channels, renders[0]), 0.01);

  const struct {
    const char* param;
    const char* says;
  } refused[] = {
      {"SCMode=Shelf", "SCMode does not take \"Shelf\"; expected one of: Off, Peak, LoShelf, HiShelf, LoPass, HiPass"},
      {"SCMode=6", "SCMode does not take \"6\"; expected one of:"},
      {"SCMode=-1", "expected one of:"},
      {"SCMode=2.5", "expected one of:"},
      {"KeySrc=Sidechain", "KeySrc does not take \"Sidechain\"; expected one of: Int, Ext"},
      {"Drive=12,5", "Drive does not take \"12,5\": write the number with a decimal point, as in \"12.5\""},
      {"Output=-3,5 dB", "decimal point"},
      {"Drive=abc", "Drive does not take \"abc\"; expected a number from 0.0 to 48.0 dB."},
      {"Drive=60", "outside the range of Drive"},
      // An ambiguous start names the entries it starts; a unit of another kind, or one
      // not known, says what the parameter takes.
      {"SCMode=Lo", "SCMode does not take \"Lo\": it is the start of LoShelf and LoPass; expected one of: Off, Peak"},
      {"Release=5 Hz", "Release does not take \"5 Hz\" (its unit is ms); expected a number from 5.00 to 5000 ms."},
      {"Release=5 parsecs", "Release does not take \"5 parsecs\"; expected a number from 5.00 to 5000 ms."},
      {"Attack=1 s", "1 s is outside the range of Attack (0.10 ms to 300 ms)."},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.param);
    run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, "--param", r.param, demo, tmp.file("no.wav")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    // One message, on one line, that says what the parameter takes.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_TRUE(run.err.find("expected") != std::string::npos || run.err.find("range of") != std::string::npos ||
                run.err.find("decimal point") != std::string::npos)
        << run.err;
  }
}

// The value a parameter's line of --list shows (after its title, before a list's entries).
std::string listedValue(const std::string& listing, const std::string& title) {
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string id, name;
    if (!(words >> id >> name) || name != title || id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string rest;
    std::getline(words, rest);
    rest = rest.substr(0, rest.find("  ("));
    const size_t a = rest.find_first_not_of(' '), b = rest.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : rest.substr(a, b - a + 1);
  }
  return "(no line for " + title + ")";
}

// Numbers are taken in the units the editor and the user guide show them in: the
// parameter's own unit, or another of its kind, with or without a blank.
TEST(HostRender, ToolTakesNumbersInTheUnitsTheEditorShows) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const struct {
    const char* param;
    const char* title;
    const char* shown;
  } cases[] = {
      {"Release=0.5 s", "Release", "500 ms"},   {"Release=1s", "Release", "1000 ms"},
      {"Release=0.25s", "Release", "250 ms"},   {"Release=250 ms", "Release", "250 ms"},
      {"Release=2.5 S", "Release", "2500 ms"},  {"SCFreq=2 kHz", "SCFreq", "2.00k Hz"},
      {"SCFreq=2kHz", "SCFreq", "2.00k Hz"},    {"SCFreq=2k", "SCFreq", "2.00k Hz"},
      {"SCFreq=1.50k Hz", "SCFreq", "1.50k Hz"}, {"SCFreq=440 Hz", "SCFreq", "440 Hz"},
      {"SCBW=2 octaves", "SCBW", "2.00 oct"},    {"DryMix=50%", "DryMix", "50.0 %"},
      {"Output=\xE2\x88\x92" "6 dB", "Output", "-6.0 dB"}, {"Output=+6dB", "Output", "6.0 dB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    const CRun run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, "--list", "--param", c.param});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listedValue(run.out, c.title), c.shown);
  }
}

// What a file holds, byte for byte.
std::string bytesOf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The temporary files of outputs left in a folder.
std::vector<std::string> temporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strstr(e->d_name, ".part-")) found.push_back(e->d_name);
    closedir(d);
  }
  return found;
}

// A 16-bit stereo WAVE file of frames samples of a tone at 48 kHz, written in blocks.
void writeToneFile(const std::string& path, int64_t frames) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<short> block(2 * 65536);
  for (int64_t pos = 0; pos < frames; pos += 65536) {
    const int64_t n = std::min<int64_t>(65536, frames - pos);
    for (int64_t i = 0; i < n; ++i) {
      block[static_cast<size_t>(2 * i)] = static_cast<short>(12000.0 * std::sin(0.05 * static_cast<double>(pos + i)));
      block[static_cast<size_t>(2 * i + 1)] = static_cast<short>((pos + i) % 2000 - 1000);
    }
    ASSERT_EQ(sf_writef_short(f, block.data(), n), n);
  }
  sf_close(f);
}

// A tool started with standard input, output or error closed (`<&-`, `>&-`, `2>&-`, a
// daemon's child) has /dev/null there before it opens anything: its own files take other
// numbers, so its progress line and its lines go nowhere, and every file it places (the
// demo input, the output, the state file) is byte for byte what a render with all three
// open places. (With standard error closed, the progress line went into the demo input
// once: its temporary took descriptor 2.)
TEST(HostRender, ToolStartedWithAStandardDescriptorClosedPlacesTheSameFiles) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::vector<std::string> names = {"demo.wav", "o.wav", "s.vstpreset"};
  // A render of the demo with its state, into a folder of its own.
  const auto render = [&tmp](const std::string& folder, int closed) {
    CRunOptions options;
    options.closedDescriptor = closed;
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    return runTool(tmp,
                   {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "2", "--param", "Gain=-6", "--progress",
                    "--save-state", folder + "/s.vstpreset", folder + "/demo.wav", folder + "/o.wav"},
                   options);
  };
  const std::string allOpen = tmp.file("open");
  CRun run = render(allOpen, -1);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_NE(run.err.find("\rRendering: 100%"), std::string::npos) << run.err;
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    const std::string folder = tmp.file("closed-" + std::to_string(closed));
    run = render(folder, closed);
    EXPECT_EQ(run.status, 0) << run.err;
    // What goes to the closed one is lost; the others have what they have with all open.
    EXPECT_EQ(run.out.find("Output: ") != std::string::npos, closed != 1) << run.out;
    EXPECT_EQ(run.err.find("\rRendering: 100%") != std::string::npos, closed != 2) << run.err;
    for (const std::string& name : names) {
      const std::vector<uint8_t> placed = fileBytes(folder + "/" + name);
      EXPECT_FALSE(placed.empty()) << name;
      EXPECT_TRUE(placed == fileBytes(allOpen + "/" + name)) << name;
    }
    EXPECT_TRUE(temporaryFiles(folder).empty());
  }
}

// The output and the state file are never a file the render reads (the input, the
// side-chain, the preset) or writes besides, whatever the name it is given by (the same
// name, another path to it, a symbolic or a hard link), nor with --demo the demo input
// it writes; nor a read-only file, nor a state file or an output where none can be
// written: the tool refuses it with one line and leaves every file as it was, the demo
// input too, which with --demo neither a render that cannot start for another reason
// (an output of no known type, a missing plug-in, a setting it does not take) replaces
// nor makes. An output or a state file that is a link to another file is written
// through the link, and the file keeps its permissions.
TEST(HostRender, ToolRefusesToWriteOverAFileItReadsOrWrites) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string demo = tmp.file("demo.wav"), key = tmp.file("key.wav"), out = tmp.file("out.wav"),
                    preset = tmp.file("old.vstpreset");
  CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "0.5", demo, key});
  ASSERT_EQ(run.status, 0) << run.err;
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--param", "Gain=-6", "--save-state", preset, demo, out});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string readOnly = tmp.file("read-only.wav");
  std::ofstream(readOnly) << "kept";
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const std::vector<std::string> kept = {demo, key, out, preset, readOnly};
  std::vector<std::string> keptBytes;
  for (const std::string& f : kept) keptBytes.push_back(bytesOf(f));
  ASSERT_EQ(symlink(demo.c_str(), tmp.file("link.wav").c_str()), 0);
  ASSERT_EQ(link(demo.c_str(), tmp.file("hard.wav").c_str()), 0);
  ASSERT_EQ(link(preset.c_str(), tmp.file("hard.vstpreset").c_str()), 0);
  ASSERT_EQ(mkdir(tmp.file("sub").c_str(), 0755), 0);
  // Places where no state file can be written; the output is not touched either.
  const std::string fifo = tmp.file("fifo.vstpreset"), missing = tmp.file("none/s.vstpreset"),
                    closed = tmp.file("closed/s.vstpreset");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir(tmp.file("closed").c_str(), 0555), 0);

  const std::vector<std::string> gain = {"--plugin", TARNO_TEST_BUNDLE};
  const std::string state = tmp.file("state.vstpreset"), fresh = tmp.file("fresh.wav");
  struct CRefusal {
    std::vector<std::string> args;
    std::string says;
  };
  std::vector<CRefusal> refused = {
      {{demo, demo}, "the output " + demo + " is the input file " + demo + "; name another output."},
      {{demo, tmp.file("./demo.wav")}, "is the input file"},
      {{demo, tmp.file("sub/../demo.wav")}, "is the input file"},
      {{demo, tmp.file("link.wav")}, "is the input file"},
      {{tmp.file("link.wav"), demo}, "is the input file"},
      {{demo, tmp.file("hard.wav")}, "is the input file"},
      {{"--sidechain", key, demo, key}, "is the side-chain file"},
      {{"--demo", tmp.file("new.wav"), tmp.file("sub/../new.wav")}, "is the demo input"},
      {{"--demo", "--sidechain", key, key, tmp.file("dd.wav")},
       "the demo input " + key + " is the side-chain file " + key + "; name another demo input."},
      {{"--demo", "--preset", preset, tmp.file("hard.vstpreset"), out}, "is the preset file"},
      {{"--demo", "--save-state", demo, demo, out}, "the state file " + demo + " is the demo input " + demo},
      {{demo, readOnly}, "Cannot write " + readOnly + ": it is read-only."},
      // With --demo, the output's place is tried before the demo input replaces a file.
      {{"--demo", demo, readOnly}, "Cannot write " + readOnly + ": it is read-only."},
      {{"--demo", demo, tmp.file("closed/out.wav")}, "Cannot write " + tmp.file("closed/out.wav") + ": Permission denied."},
      {{"--save-state", tmp.file("sub"), demo, out}, "Cannot write " + tmp.file("sub") + ": it is a folder."},
      {{"--save-state", "/dev/null", demo, out}, "Cannot write /dev/null: it is not a file."},
      {{"--save-state", fifo, demo, out}, "Cannot write " + fifo + ": it is not a file."},
      {{"--save-state", missing, demo, out}, "Cannot write " + missing + ": the folder does not exist."},
      {{"--save-state", closed, demo, out}, "Cannot write " + closed + ": Permission denied."},
      {{"--preset", preset, demo, preset}, "the output " + preset + " is the preset file " + preset},
      {{"--preset", preset, demo, tmp.file("hard.vstpreset")}, "is the preset file"},
      {{"--save-state", demo, demo, state}, "the state file " + demo + " is the input file " + demo +
                                               "; name another state file."},
      {{"--save-state", tmp.file("hard.wav"), demo, state}, "is the input file"},
      {{"--save-state", tmp.file("link.wav"), demo, state}, "is the input file"},
      {{"--save-state", tmp.file("sub/../demo.wav"), demo, state}, "is the input file"},
      {{"--sidechain", key, "--save-state", key, demo, state}, "is the side-chain file"},
      {{"--preset", preset, "--save-state", preset, demo, state}, "is the preset file"},
      {{"--preset", preset, "--save-state", tmp.file("hard.vstpreset"), demo, state}, "is the preset file"},
      {{"--save-state", out, demo, out}, "the state file " + out + " is the output " + out},
      {{"--save-state", tmp.file("sub/../new.wav"), demo, tmp.file("new.wav")}, "is the output"},
  };
  // With --demo, what the render cannot start with (an output of no known type, a
  // missing plug-in, a value or a program the plug-in does not take) leaves an older demo
  // input as it was, and makes none where there was none. The demo asked for is shorter
  // than the older one: one written in its place would differ.
  const std::string xyz = tmp.file("out.xyz"), none = tmp.file("None.vst3");
  for (const std::string& input : {demo, fresh}) {
    const std::vector<std::string> demoRun = {"--demo", "--demo-seconds", "0.25"};
    const auto with = [&](std::vector<std::string> args) {
      args.insert(args.begin(), demoRun.begin(), demoRun.end());
      return args;
    };
    refused.push_back({with({input, xyz}), "Unknown audio file type of " + xyz + " (use .wav"});
    refused.push_back({with({"--plugin", none, input, out}), "No plug-in module at " + none});
    refused.push_back({with({"--param", "Gain=loud", input, out}), "Gain does not take \"loud\""});
    refused.push_back({with({"--plugin", TARNO_PRODUCT_BUNDLE, "--program", "No Such", input, out}),
                       "Tarnovelite has no program \"No Such\" (its programs are 0 to 18"});
  }
  for (const auto& r : refused) {
    std::string line;
    for (const std::string& a : r.args) line += " " + a;
    SCOPED_TRACE(line);
    std::vector<std::string> args = gain;
    args.insert(args.end(), r.args.begin(), r.args.end());
    // The folder that may not be written binds the tool as any user.
    CRunOptions options;
    options.boundByPermissions = std::any_of(args.begin(), args.end(),
                                             [&](const std::string& a) { return a.rfind(tmp.file("closed/"), 0) == 0; });
    run = runTool(tmp, args, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    for (size_t k = 0; k < kept.size(); ++k) EXPECT_TRUE(bytesOf(kept[k]) == keptBytes[k]) << kept[k];
  }
  struct stat st {};
  EXPECT_NE(stat(tmp.file("new.wav").c_str(), &st), 0);
  EXPECT_NE(stat(fresh.c_str(), &st), 0);
  EXPECT_NE(stat(state.c_str(), &st), 0);
  EXPECT_TRUE(temporaryFiles(tmp.file("")).empty());

  // Through links in another folder to files of their own.
  const std::string real = tmp.file("sub/real.wav"), linked = tmp.file("linked.wav");
  const std::string realState = tmp.file("sub/real.vstpreset"), linkedState = tmp.file("linked.vstpreset");
  for (const std::string* f : {&real, &realState}) {
    std::ofstream(*f) << "an older file";
    ASSERT_EQ(chmod(f->c_str(), 0640), 0);
  }
  ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
  ASSERT_EQ(symlink(realState.c_str(), linkedState.c_str()), 0);
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--preset", preset, "--save-state", linkedState, demo, linked});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const std::string* f : {&linked, &linkedState}) {
    ASSERT_EQ(lstat(f->c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << *f;
  }
  for (const std::string* f : {&real, &realState}) {
    ASSERT_EQ(stat(f->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << *f;
  }
  EXPECT_EQ(readFile(real).channels, readFile(out).channels);
  EXPECT_TRUE(bytesOf(realState) == bytesOf(preset));
  EXPECT_TRUE(temporaryFiles(tmp.file("sub")).empty());
}

// A render that fails (here: the file size limit stops the output's writing) or that is
// stopped by a signal leaves an older output as it was, and no temporary file (one that
// is killed leaves it to the next render); the failure is one line and a non-zero exit.
TEST(HostRender, ToolKeepsTheOldOutputWhenARenderFailsOrIsStopped) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string demo = tmp.file("demo.wav"), tone = tmp.file("tone.wav"), out = tmp.file("out.wav");
  CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "1", "--quiet", demo, out});
  ASSERT_EQ(run.status, 0) << run.err;
  writeToneFile(tone, 1 << 20);
  const std::string old = bytesOf(out);

  CRunOptions limited;
  limited.fileSizeLimit = 64 * 1024;
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--tail", "1", demo, out}, limited);
  EXPECT_EQ(run.status, 1) << "signal " << run.signal;
  EXPECT_NE(run.err.find("Writing " + out + " failed"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_TRUE(bytesOf(out) == old);
  EXPECT_TRUE(temporaryFiles(tmp.file("")).empty());

  // A state file that cannot be written whole (the size limit again, below the
  // product's state and above the small output) leaves the older one as it was, and the
  // older output too.
  const std::string tiny = tmp.file("tiny.wav"), tinyOut = tmp.file("tiny-out.wav"), preset = tmp.file("my.vstpreset");
  CAudioData oneTone;
  oneTone.sampleRate = 48000.0;
  oneTone.resize(1, 100);
  for (int64_t t = 0; t < 100; ++t) oneTone.channels[0][static_cast<size_t>(t)] = 0.5 * std::sin(0.1 * t);
  ASSERT_OK(writeAudioFile(tiny.c_str(), oneTone, CFileSampleType::pcm16));
  run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, "--save-state", preset, tiny, tinyOut});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string oldPreset = bytesOf(preset), oldTinyOut = bytesOf(tinyOut);
  ASSERT_GT(oldPreset.size(), 2048u);
  limited.fileSizeLimit = 2048;
  run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, "--param", "Drive=6", "--save-state", preset, tiny, tinyOut},
                limited);
  EXPECT_EQ(run.status, 1) << "signal " << run.signal;
  EXPECT_NE(run.err.find("Writing " + preset + " failed: File too large"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_TRUE(bytesOf(preset) == oldPreset);
  // The output goes in place with the state or not at all.
  EXPECT_TRUE(bytesOf(tinyOut) == oldTinyOut);
  EXPECT_TRUE(temporaryFiles(tmp.file("")).empty());

  // Stopped once the render runs (one-sample blocks keep it running long enough).
  CRunOptions stopped;
  stopped.terminateAt = "Rendering:";
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--block", "1", "--progress", tone, out}, stopped);
  EXPECT_EQ(run.signal, SIGTERM) << "exit " << run.status << ": " << run.err;
  EXPECT_TRUE(bytesOf(out) == old);
  EXPECT_TRUE(temporaryFiles(tmp.file("")).empty());
  // With --demo the demo input (another length here) goes in place with the output.
  const std::string oldDemo = bytesOf(demo);
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--block", "1", "--progress", "--demo", "--demo-seconds", "2",
                      demo, out},
                stopped);
  EXPECT_EQ(run.signal, SIGTERM) << "exit " << run.status << ": " << run.err;
  EXPECT_TRUE(bytesOf(demo) == oldDemo);
  EXPECT_TRUE(bytesOf(out) == old);
  EXPECT_TRUE(temporaryFiles(tmp.file("")).empty());

  // Killed (SIGKILL), the tool leaves its temporary; the next render of that output
  // takes it away.
  stopped.terminateWith = SIGKILL;
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--block", "1", "--progress", tone, out}, stopped);
  EXPECT_EQ(run.signal, SIGKILL) << "exit " << run.status << ": " << run.err;
  EXPECT_TRUE(bytesOf(out) == old);
  EXPECT_EQ(temporaryFiles(tmp.file("")).size(), 1u);
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, demo, out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(temporaryFiles(tmp.file("")).empty());
}

// What the tool said on its standard error after its progress line (all it said, when it
// wrote none).
std::string afterProgress(const std::string& err) {
  const size_t progress = err.rfind('\r');
  return progress == std::string::npos ? err : err.substr(err.find('\n', progress) + 1);
}

// Texts in one, "; " between them (the rows of a table that cannot run here, say).
std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += (all.empty() ? "" : "; ") + t;
  return all;
}

// Whether the system refuses a hard link to another user's file that the linker may not
// read and write (fs.protected_hardlinks).
bool hardLinksProtected() { return readText("/proc/sys/fs/protected_hardlinks").rfind('1', 0) == 0; }

// The demo input, the output and the state file go in place together once the render is
// done, or none does. A folder that can no longer be written once the render runs (made
// read-only as a user may; the tool is bound by permission bits): the state file's,
// whose temporary is made only after the render, fails the state file before any file
// is replaced; the output's fails the output once the demo input went in place, which is
// put back (or removed, where there was none). Every older file is then as it was, and
// no temporary or kept file stays but the output's temporary that its folder no longer
// lets go, which the tool names. An older file that cannot be kept under a hard link
// (the system refuses a link to another user's file) goes in place after the others,
// so that its failure leaves every file as it was too; and it does not fail a render.
// Two such files (another user's demo input and state file), the second failing (its
// folder made read-only as the first goes in place: the tool is traced), leave the first
// the new one, which the line says, and the others as they were.
TEST(HostRender, ToolPutsItsFilesInPlaceTogetherOrLeavesThemAsTheyWere) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string demo = tmp.file("demo.wav"), sub = tmp.file("sub"), outs = tmp.file("outs");
  const std::string state = sub + "/s.vstpreset", out = outs + "/o.wav";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(outs.c_str(), 0755), 0);
  CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "0.5", "--quiet",
                           "--save-state", state, demo, out});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<uint8_t> oldDemo = fileBytes(demo), oldOut = fileBytes(out), oldState = fileBytes(state);
  const std::string denied = "Permission denied";
  const std::string unkept = "its older file could not be kept: Operation not permitted";
  const struct {
    const char* what;
    std::string closed;  // the folder made read-only (empty: none)
    // When: once the render runs (empty), or as the tool returns from the rename that
    // puts the file of this name in place.
    std::string closedAfterRenameOf;
    bool demoThere, outThere;
    bool othersDemo, othersState;  // the older demo input, state file, is another user's
    std::string failing;  // the file the tool says failed (empty: none)
    std::string said;     // what it says of the others
    bool demoNew;         // the demo input stays the new one
  } cases[] = {
      {"the state file's folder", sub, "", true, true, false, false, state, "", false},
      {"the output's folder", outs, "", true, true, false, false, out, "", false},
      {"the output's folder, a new output", outs, "", true, false, false, false, out,
       "; " + demo + " was put back as it was", false},
      {"the output's folder, a new output and demo input", outs, "", false, false, false, false, out,
       "; " + demo + " was removed (there was none before)", false},
      {"the output's folder, a new output, another user's demo input", outs, "", true, false, true, false, out, "",
       false},
      {"another user's demo input", "", "", true, true, true, false, "", "", false},
      {"the state file's folder as the demo input goes in place, another user's demo input and state file", sub,
       "demo.wav", true, true, true, true, state,
       "; " + demo + " is the new one (" + unkept + "); " + out + " was put back as it was", true},
  };
  std::vector<std::string> notRun;  // the rows that cannot run here, counted skipped after the others
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.othersDemo || c.othersState) && (geteuid() != 0 || !hardLinksProtected())) {
      notRun.push_back(c.what);
      continue;
    }
    unlink(state.c_str());
    unlink(demo.c_str());
    unlink(out.c_str());
    ASSERT_TRUE(writeBytes(state, oldState));
    ASSERT_TRUE(!c.demoThere || writeBytes(demo, oldDemo));
    ASSERT_TRUE(!c.outThere || writeBytes(out, oldOut));
    ASSERT_TRUE(!c.othersDemo || chown(demo.c_str(), 65534, 65534) == 0);
    ASSERT_TRUE(!c.othersState || chown(state.c_str(), 65534, 65534) == 0);
    // A demo of another length and another gain: every file written differs from the
    // older one. One-sample blocks keep the render running until the folder is closed.
    std::vector<std::string> args = {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "1", "--param",
                                     "Gain=-6", "--save-state", state, demo, out};
    CRunOptions options;
    options.boundByPermissions = true;
    bool closed = false;
    if (!c.closedAfterRenameOf.empty()) {
      options.renameOf = c.closedAfterRenameOf;
      options.afterRename = [&] { closed = chmod(c.closed.c_str(), 0555) == 0; };
    } else if (!c.closed.empty()) {
      args[4] = "5";
      args.insert(args.begin() + 2, {"--block", "1", "--progress"});
      options.actAt = "Rendering:";
      options.action = [&] { closed = chmod(c.closed.c_str(), 0555) == 0; };
    }
    run = runTool(tmp, args, options);
    chmod(c.closed.c_str(), 0755);
    if (run.status == 125) GTEST_SKIP() << "the tool cannot be bound by permission bits, or traced, here";
    EXPECT_EQ(closed, !c.closed.empty()) << "the render ended before its folder was made read-only";
    // The temporary of the file that failed stays in its folder, when it was made before
    // the folder was closed: the output's (made before the render), or that of a file
    // whose folder was closed only as the files went in place.
    const std::string& leftIn = c.closed.empty() ? outs : c.closed;
    const bool leavesTemporary = c.closed == outs || !c.closedAfterRenameOf.empty();
    std::vector<std::string> left = temporaryFiles(leftIn);
    if (leavesTemporary && left.size() == 1) {
      left[0] = leftIn + "/" + left[0];
      EXPECT_EQ(unlink(left[0].c_str()), 0);
    }
    if (c.failing.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      struct stat st {};
      ASSERT_EQ(stat(demo.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, geteuid());
      EXPECT_TRUE(fileBytes(demo) != oldDemo && fileBytes(out) != oldOut && fileBytes(state) != oldState);
      EXPECT_TRUE(left.empty());
    } else {
      EXPECT_EQ(run.status, 1);
      ASSERT_EQ(left.size(), leavesTemporary ? 1u : 0u);
      const std::string stays = left.empty() ? "" : "; " + left[0] + " is left behind (it cannot be removed: " + denied + ")";
      const std::string more = c.said + stays;
      // One line after the progress line.
      EXPECT_EQ(afterProgress(run.err), "tarno-render: Writing " + c.failing + " failed: " + denied + more + ".\n");
      struct stat st {};
      if (c.demoNew) {
        ASSERT_EQ(stat(demo.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_TRUE(fileBytes(demo) != oldDemo);
      } else {
        EXPECT_TRUE(c.demoThere ? fileBytes(demo) == oldDemo : stat(demo.c_str(), &st) != 0);
      }
      EXPECT_TRUE(c.outThere ? fileBytes(out) == oldOut : stat(out.c_str(), &st) != 0);
      EXPECT_TRUE(fileBytes(state) == oldState);
    }
    for (const std::string& folder : {tmp.file(""), sub, outs}) EXPECT_TRUE(temporaryFiles(folder).empty()) << folder;
  }
  if (!notRun.empty()) GTEST_SKIP() << "rows not run, which need root and fs.protected_hardlinks: " << joined(notRun);
}

// Whether user uid (its gid the same, no other groups) may reach path as mode asks
// (access(2)'s X_OK, R_OK): asked in a child that takes those ids, as the system checks
// them (every folder above, an ACL), rather than told from the mode bits. The answer comes
// through a pipe, which holds with SIGCHLD ignored.
bool userMay(uid_t uid, const std::string& path, int mode) {
  int answer[2] = {-1, -1};
  if (pipe2(answer, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(answer[0]);
    const bool may = setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0 &&
                     access(path.c_str(), mode) == 0;
    _exit(may && write(answer[1], "y", 1) == 1 ? 0 : 1);
  }
  close(answer[1]);
  char said = 0;
  ssize_t got = -1;
  while (child > 0 && (got = read(answer[0], &said, 1)) < 0 && errno == EINTR) {
  }
  close(answer[0]);
  const bool reaped = child > 0 && (waitpid(child, nullptr, 0) == child || errno == ECHILD);  // (SIGCHLD ignored)
  return reaped && got == 1 && said == 'y';
}

// Why one of users cannot run the tool over files in a folder made under root (empty: each
// can): it must search root, run the tool and read the test bundle's module.
std::string unreachedBy(const std::vector<uid_t>& users, const std::string& root) {
  for (const uid_t u : users) {
    const std::string who = "user " + std::to_string(u) + " cannot ";
    if (!userMay(u, root, X_OK)) return who + "search " + root;
    if (!userMay(u, TARNO_RENDER_TOOL, X_OK)) return who + "run " + TARNO_RENDER_TOOL;
    if (!userMay(u, TARNO_TEST_MODULE, R_OK)) return who + "read " + TARNO_TEST_MODULE;
  }
  return std::string();
}

// The folder that a test's folder is made in, where users reach it: $TMPDIR where each may
// search it, else /tmp (a private TMPDIR, 0700, is its own user's alone). unreached: why
// neither will do (empty: one will), when the folder is $TMPDIR.
std::string rootReachedBy(const std::vector<uid_t>& users, std::string& unreached) {
  const std::string root = tarnotest::tempRoot();
  const std::string fromRoot = unreachedBy(users, root);
  const std::string fromTmp = fromRoot.empty() ? std::string() : unreachedBy(users, "/tmp");
  unreached = fromRoot.empty() || fromTmp.empty() ? std::string() : fromRoot + ", and " + fromTmp;
  return fromRoot.empty() || !fromTmp.empty() ? root : "/tmp";
}

// In a folder with the sticky bit set that is another user's, the tool may write that
// user's file (mode 0666) but not rename over it: such a demo input, output or state file
// (also one an output's link leads to) is refused before anything is written, in one
// line that says why, with exit status 1: nothing rendered (no progress line), every
// file as it was and still that user's, nothing left beside them. The folder's owner,
// the file's owner and root with its capabilities render over it as over any file. (The
// tool runs as root without capabilities, bound by permission bits as another user.)
// A file that another user makes in such a folder while the render runs, where there was
// none, fails the render as its files go in place, in one line after the progress line
// that says why: that file as the other user made it, the others as they were, nothing
// left beside them.
// In a user namespace, as a user of the host in root's folder (as /tmp is), the tool
// agrees with the system's own rename, which compares the host's ids: root of a namespace
// of its own (`unshare -r`, also without /proc, where no map can be read, or a rootless
// container's, which maps a range of ids beside 0) renders over its own file and has the
// capabilities there, but they count only for a file whose owner and group the namespace
// maps, and another user's file of the host is refused. The namespaces map none of that
// user's ids: its file shows as the overflow id (65534) there, as every file of an
// unmapped user does, and so does the caller's own uid where it is unmapped (`unshare -U`,
// which writes no map) or is 65534 of a namespace that maps a range (a rootless
// container's program running as nobody); that user's file is refused there as well,
// however equal the ids look. (Those callers' own files are new: shown as 65534 there
// too, they could not be told from another user's.) The namespace rows' folder is made
// where their users reach it ($TMPDIR, else /tmp); where they cannot run (no user
// namespace of its own can be made here, or no folder is reached), the other rows run
// and the test is counted skipped, with the reason.
TEST(HostRender, ToolRefusesAnotherUsersFileInAStickyFolderBeforeTheRender) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files and folders to another user";
  const uid_t other = 65534, user = 1000;
  const std::string range = "1 100000 65536";
  const uid_t nobodyOfRange = 100000 + 65534 - 1;  // 65534 of the namespace that maps range, on the host
  std::string unreached;  // why the namespace rows' users reach no folder (empty: they do)
  TempFolder tmp("tarno-render", rootReachedBy({user, nobodyOfRange}, unreached));
  ASSERT_TRUE(tmp.ok());
  // The user of the namespace row reaches the files through the test's folder.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  const std::string drop = tmp.file("drop"), link = tmp.file("link.wav");
  const std::string demo = drop + "/demo.wav", out = drop + "/o.wav", state = drop + "/s.vstpreset";
  ASSERT_EQ(mkdir(drop.c_str(), 0755), 0);
  ASSERT_EQ(symlink(out.c_str(), link.c_str()), 0);
  CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "0.5", "--quiet",
                           "--save-state", state, demo, out});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<uint8_t> oldDemo = fileBytes(demo), oldOut = fileBytes(out), oldState = fileBytes(state);
  const std::vector<uint8_t> othersBytes = {'a', 'n', 'o', 't', 'h', 'e', 'r', '\n'};
  const std::string sticky = "another user's file in a folder with the sticky bit set, which only its owner, the "
                             "folder's owner or root may replace";
  const std::string why = sticky + "; name another ";
  const std::string refusedOut = "tarno-render: the output " + out + " is " + why + "output.\n";
  // The tool runs in this process's namespace; as user under `unshare -r`; as root of a
  // namespace that maps a range of ids too, as a rootless container's; as nobody (65534)
  // in it; under `unshare -U`; and under `unshare -r` without /proc.
  const CNamespace none{}, unshareR{user, "", false, 0, false}, ranged{user, range, false, 0, false},
      rangedNobody{user, range, false, 65534, false}, unshareU{user, "", true, 0, false},
      withoutProc{user, "", false, 0, true};
  const struct {
    const char* what;
    std::string others;   // the file that is the other user's (the others are the caller's)
    uid_t folderOwner;
    bool bound;           // the tool runs without root's capabilities
    bool throughLink;     // the output is named by a link to it
    std::string refused;  // the tool's line (empty: it renders)
    bool madeMeanwhile;   // others is made by its user once the render runs
    CNamespace ns;        // the user namespace the tool runs in
    bool callersNew;      // the caller's own files (the demo input, the state file) are new
  } cases[] = {
      {"the output", out, other, true, false, refusedOut, false, none, false},
      {"the output through a link", out, other, true, true,
       "tarno-render: the output " + link + " is a link to " + out + ", " + why + "output.\n", false, none, false},
      {"the state file", state, other, true, false,
       "tarno-render: the state file " + state + " is " + why + "state file.\n", false, none, false},
      {"the demo input", demo, other, true, false,
       "tarno-render: the demo input " + demo + " is " + why + "demo input.\n", false, none, false},
      {"the output, in the caller's own folder", out, 0, true, false, "", false, none, false},
      {"none: the caller's own files", "", other, true, false, "", false, none, false},
      {"the output, root with its capabilities", out, other, false, false, "", false, none, false},
      {"the output, a user under unshare -r in root's folder", out, 0, false, false, refusedOut, false, unshareR,
       false},
      {"none: a user under unshare -r in root's folder, its own files", "", 0, false, false, "", false, unshareR,
       false},
      {"the output, root of a namespace that maps a range of ids", out, 0, false, false, refusedOut, false, ranged,
       false},
      {"none: root of a namespace that maps a range of ids, its own files", "", 0, false, false, "", false, ranged,
       false},
      {"the output, nobody of a namespace that maps a range of ids", out, 0, false, false, refusedOut, false,
       rangedNobody, true},
      {"the output, a user under unshare -U, which maps no id", out, 0, false, false, refusedOut, false, unshareU,
       true},
      {"the output, a user under unshare -r without /proc", out, 0, false, false, refusedOut, false, withoutProc,
       false},
      {"none: a user under unshare -r without /proc, its own files", "", 0, false, false, "", false, withoutProc,
       false},
      {"the output, made by another user while the render runs", out, other, true, false,
       "tarno-render: Writing " + out + " failed: it is now " + sticky + ".\n", true, none, false},
  };
  std::map<std::string, std::vector<std::string>> notRun;  // the rows that cannot run here, by the reason
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.ns.user && !unreached.empty()) {
      notRun[unreached].push_back(c.what);
      continue;
    }
    for (const auto& [path, bytes] : {std::pair{demo, oldDemo}, {out, oldOut}, {state, oldState}}) {
      unlink(path.c_str());
      if (c.callersNew && path != c.others) continue;
      ASSERT_TRUE(writeBytes(path, bytes));
      ASSERT_TRUE(!c.ns.user || chown(path.c_str(), c.ns.user, c.ns.user) == 0);
    }
    ASSERT_EQ(chown(drop.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(chmod(drop.c_str(), 01777), 0);
    if (c.madeMeanwhile) {
      ASSERT_EQ(unlink(c.others.c_str()), 0);
    }
    // The other user's file, as that user makes it.
    const auto make = [&] {
      return (!c.madeMeanwhile || writeBytes(c.others, othersBytes)) &&
             chown(c.others.c_str(), other, other) == 0 && chmod(c.others.c_str(), 0666) == 0;
    };
    ASSERT_TRUE(c.others.empty() || c.madeMeanwhile || make());
    // A demo of another length and another gain: every file written differs from the
    // older one. One-sample blocks keep the render running until the file is made.
    std::vector<std::string> args = {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "1", "--param",
                                     "Gain=-6", "--progress", "--save-state", state, demo, c.throughLink ? link : out};
    CRunOptions options;
    options.boundByPermissions = c.bound;
    options.ns = c.ns;
    bool made = !c.madeMeanwhile;
    if (c.madeMeanwhile) {
      args[4] = "5";
      args.insert(args.begin() + 2, {"--block", "1"});
      options.actAt = "Rendering:";
      options.action = [&] { made = make(); };
    }
    run = runTool(tmp, args, options);
    if (run.status == 125 && c.ns.user) {
      notRun["no user namespace of its own can be made for user " + std::to_string(c.ns.user) +
             " here, as where unprivileged user namespaces are off" +
             (c.ns.withoutProc ? ", or /proc cannot be hidden in it" : "")]
          .push_back(c.what);
      continue;
    }
    if (run.status == 125) GTEST_SKIP() << "the tool cannot be bound by permission bits here";
    EXPECT_TRUE(made) << "the render ended before the other user's file was made";
    if (c.refused.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(fileBytes(demo) != oldDemo && fileBytes(out) != oldOut && fileBytes(state) != oldState);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(c.madeMeanwhile ? afterProgress(run.err) : run.err, c.refused);
      EXPECT_EQ(run.out, "");
      // The caller's files as they were: the older ones, or none where they were new.
      struct stat st {};
      for (const auto& [path, bytes] : {std::pair{demo, oldDemo}, {state, oldState}})
        EXPECT_TRUE(c.callersNew ? stat(path.c_str(), &st) != 0 : fileBytes(path) == bytes) << path;
      EXPECT_TRUE(fileBytes(out) == (c.madeMeanwhile ? othersBytes : oldOut));
      ASSERT_EQ(stat(c.others.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, other);
    }
    for (const std::string& folder : {drop, tmp.path()}) {
      for (const std::string& name : temporaryFiles(folder)) {
        ADD_FAILURE() << name << " is left in " << folder;
        unlink((folder + "/" + name).c_str());
      }
    }
  }
  std::string said;
  for (const auto& [reason, rows] : notRun) said += "\nrows not run, " + reason + ": " + joined(rows);
  if (!said.empty()) GTEST_SKIP() << said.substr(1);
}

// Where no older file can be kept under a hard link, a render over existing files (the
// demo input, the output and the state file) goes as any other: each file goes in place
// with its one rename, and the tool says nothing of it. So it goes for every error of
// link(2) that says only that no link can be made there: a file system that makes none
// (EPERM: FAT, exFAT; EOPNOTSUPP: some network shares; EPERM or ENOSYS, either of which
// may come, a 6.18 kernel giving EPERM: a FUSE file system without the operation, or
// whose operation answers ENOSYS) or a file at its link limit (EMLINK). An error that the
// rename would meet too fails the render before any file is replaced, in one line: every
// file is as it was, and no temporary stays. (A filter of system calls, set before the
// tool starts, makes each of its links fail with the error.)
TEST(HostRender, ToolPlacesItsFilesWhereNoHardLinkCanBeMade) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string demo = tmp.file("demo.wav"), out = tmp.file("o.wav"), state = tmp.file("s.vstpreset");
  CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "0.5", "--quiet",
                           "--save-state", state, demo, out});
  ASSERT_EQ(run.status, 0) << run.err;
  const struct {
    int error;
    bool placed;
  } cases[] = {{ENOSYS, true}, {EMLINK, true}, {EPERM, true}, {EOPNOTSUPP, true},
               {EACCES, false}, {EROFS, false}, {ENOSPC, false}};
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    const std::string oldDemo = bytesOf(demo), oldOut = bytesOf(out), oldState = bytesOf(state);
    // A demo of another length and another gain each time: every file written differs
    // from the older one.
    ++k;
    CRunOptions options;
    options.linkFails = c.error;
    run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", std::to_string(0.5 + 0.1 * k),
                        "--param", "Gain=-" + std::to_string(k), "--save-state", state, demo, out},
                  options);
    if (run.status == 125) GTEST_SKIP() << "the tool's links cannot be made to fail here";
    if (c.placed) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(bytesOf(demo) != oldDemo && bytesOf(out) != oldOut && bytesOf(state) != oldState);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "tarno-render: Writing " + demo + " failed: " + std::strerror(c.error) + ".\n");
      EXPECT_TRUE(bytesOf(demo) == oldDemo && bytesOf(out) == oldOut && bytesOf(state) == oldState);
    }
    EXPECT_TRUE(temporaryFiles(tmp.file("")).empty());
  }
}

// An ending signal that comes while the files go in place (here between the first rename
// and the second: the tool is traced, and sent it as it returns from the first) waits
// until they all are in place, or are put back: the tool says which as it would have
// without the signal (the lines of a render on its standard output, a pipe or a file;
// the failure's line on its standard error), then ends with the signal. A folder made
// read-only at that moment fails the output's rename: the demo input already in place is
// put back, or, in a folder that can no longer be written either, stays the new one, and
// the line names its older file; the line names the files left behind too. The first
// signal is the one it ends with: a second ending signal that comes after it (sent as
// the tool returns from the output's rename), or the SIGPIPE that its own write raises
// on a pipe whose reader went away, does not take its place. Two sent at once wait
// until the tool goes on, and the system hands it the lower-numbered first (SIGINT
// before SIGTERM): that one, whose handler notes it before the other's may run. A signal
// that the tool's caller ignored (set so before its exec: nohup's SIGHUP, SIGINT and
// SIGQUIT of a script's background job) stays ignored: the tool ends as it would have
// without it, every file in place (status 0) or put back (1). With SIGPIPE ignored, its
// write to a pipe whose reader went away fails instead: it says so, and the status is 1.
TEST(HostRender, ASignalWhileTheFilesGoInPlaceWaitsUntilTheToolHasSaidWhatItDid) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string outs = tmp.file("outs"), shared = tmp.file("shared"), state = tmp.file("s.vstpreset");
  ASSERT_EQ(mkdir(outs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  const std::string denied = "(it cannot be removed: Permission denied)";
  // The folder made read-only after the first rename: none, the output's, or the one of
  // the output and the demo input.
  enum Closed { none, outputs, both };
  // Where the tool's standard output goes, and whether a second signal comes: none, at
  // the output's rename, or with the first (only after SIGINT: the lower-numbered).
  enum Output { toFile, toPipe, toClosedPipe };
  enum Second { alone, later, atOnce };
  // Each way is run with each of its signals; with ignored, the tool's caller ignores it.
  const struct {
    Output output;
    Second second;
    bool ignored;
    std::vector<int> signals;
  } ways[] = {{toFile, alone, false, {SIGINT, SIGTERM}},
              {toPipe, alone, false, {SIGINT, SIGTERM}},
              {toFile, later, false, {SIGINT, SIGTERM}},
              {toFile, atOnce, false, {SIGINT}},
              {toClosedPipe, alone, false, {SIGINT, SIGTERM}},
              {toFile, alone, true, {SIGHUP, SIGINT, SIGQUIT, SIGTERM}},
              {toClosedPipe, alone, true, {SIGPIPE}}};
  for (const auto& way : ways) {
    for (const int sig : way.signals) {
      for (const Closed closed : {none, outputs, both}) {
        const char* const outputSaid[] = {", to a file", ", to a pipe", ", to a closed pipe"};
        const char* const closedSaid[] = {"", ", the output's folder closed", ", both folders closed"};
        const char* const secondSaid[] = {"", ", then ", " with "};
        const int second = way.second == alone ? 0 : sig == SIGINT ? SIGTERM : SIGINT;
        SCOPED_TRACE(std::string(way.ignored ? "ignored " : "") + strsignal(sig) + secondSaid[way.second] +
                     (second ? strsignal(second) : "") + outputSaid[way.output] + closedSaid[closed]);
        const std::string folder = closed == both ? shared : outs;
        const std::string demo = closed == both ? shared + "/demo.wav" : tmp.file("demo.wav"), out = folder + "/o.wav";
        CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "0.5", "--quiet",
                                 "--save-state", state, demo, out});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string oldDemo = bytesOf(demo), oldOut = bytesOf(out), oldState = bytesOf(state);

        // A demo of another length and another gain: every file written differs from
        // the older one.
        CRunOptions options;
        options.renameOf = "demo.wav";
        options.signalAtRename = sig;
        options.thenSignal = second;
        if (way.second == later) options.thenRenameOf = "o.wav";
        options.outToPipe = way.output != toFile;
        options.pipeClosed = way.output == toClosedPipe;
        options.ignoredSignal = way.ignored ? sig : 0;
        bool madeReadOnly = closed == none;
        if (closed != none) {
          options.boundByPermissions = true;
          options.afterRename = [&] { madeReadOnly = chmod(folder.c_str(), 0555) == 0; };
        }
        run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "1", "--param", "Gain=-6",
                            "--save-state", state, demo, out},
                      options);
        chmod(folder.c_str(), 0755);
        if (run.status == 125) GTEST_SKIP() << "the tool cannot be traced, or bound by permission bits, here";
        EXPECT_TRUE(run.renamed) << run.err;
        EXPECT_TRUE(madeReadOnly);
        if (way.ignored)
          EXPECT_EQ(run.status, closed == none && way.output != toClosedPipe ? 0 : 1)
              << "signal " << run.signal << ": " << run.err;
        else
          EXPECT_EQ(run.signal, sig) << "exit " << run.status << ": " << run.err;

        // What is left beside the files: the output's temporary and its older file's
        // link (the older file itself: its rename failed), and with both folders closed
        // the demo input's older file.
        std::string keptOut, tempOut, keptDemo, keptDemoBytes;
        for (const std::string& name : temporaryFiles(folder)) {
          const std::string path = folder + "/" + name;
          if (name.rfind(".demo.wav.part-", 0) == 0) {
            keptDemo = path;
            keptDemoBytes = bytesOf(path);
          } else
            (bytesOf(path) == oldOut ? keptOut : tempOut) = path;
          EXPECT_EQ(unlink(path.c_str()), 0) << path;
        }
        EXPECT_TRUE(temporaryFiles(tmp.file("")).empty());
        if (closed == none) {
          const std::string failedWrite =
              std::string("tarno-render: Writing standard output failed: ") + std::strerror(EPIPE) + ".\n";
          EXPECT_EQ(run.err, way.ignored && way.output == toClosedPipe ? failedWrite : "");
          char real[PATH_MAX];
          ASSERT_NE(realpath(out.c_str(), real), nullptr);
          // (Nothing is read from a pipe whose reader went away.)
          if (way.output != toClosedPipe) {
            EXPECT_EQ(run.out, "Demo input: " + demo + " (1.0 s, stereo, 48000 Hz)\nState: " + state + "\nRendered " +
                                   demo + " through Tarno Test Gain (" + TARNO_TEST_BUNDLE +
                                   "; 32-bit, block 512).\nOutput: " + real + " (1.00 s, 2 channels, 48000 Hz)\n");
          }
          EXPECT_TRUE(bytesOf(demo) != oldDemo && bytesOf(out) != oldOut && bytesOf(state) != oldState);
          EXPECT_EQ(readFile(out).frames(), 48000);
          EXPECT_TRUE(keptOut.empty() && tempOut.empty() && keptDemo.empty());
          continue;
        }
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(keptOut.empty() || tempOut.empty());
        const std::string demoSaid = closed == outputs ? demo + " was put back as it was"
                                                       : demo + " could not be put back (Permission denied): its "
                                                                "older file is " + keptDemo;
        EXPECT_EQ(run.err, "tarno-render: Writing " + out + " failed: Permission denied; " + demoSaid + "; " + tempOut +
                               " is left behind " + denied + "; " + keptOut + " is left behind " + denied + ".\n");
        if (closed == outputs) {
          EXPECT_TRUE(bytesOf(demo) == oldDemo);
          EXPECT_TRUE(keptDemo.empty());
        } else {
          EXPECT_TRUE(bytesOf(demo) != oldDemo);
          EXPECT_TRUE(keptDemoBytes == oldDemo) << keptDemo;
        }
        EXPECT_TRUE(bytesOf(out) == oldOut);
        EXPECT_TRUE(bytesOf(state) == oldState);
      }
    }
  }
}

// A long file goes through in blocks: the tool's peak memory does not grow with the
// file (held whole as 64-bit samples, this one's input and output alone take 128 MB).
TEST(HostRender, ToolStreamsALargeFileInBoundedMemory) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  constexpr int64_t smallFrames = 48000, largeFrames = int64_t(1) << 22;  // 1 s; 87 s, 16 MB
  const std::string small = tmp.file("small.wav"), large = tmp.file("large.wav");
  writeToneFile(small, smallFrames);
  writeToneFile(large, largeFrames);
  const CRun a = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--bits", "16", small, tmp.file("small-out.wav")});
  ASSERT_EQ(a.status, 0) << a.err;
  const CRun b = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--bits", "16", large, tmp.file("large-out.wav")});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_LT(b.maxRssKb - a.maxRssKb, 16 * 1024) << a.maxRssKb << " KB for 1 s, " << b.maxRssKb << " KB for 87 s";
  // The unity-gain plug-in returns the 16-bit samples exactly.
  SF_INFO ia{}, ib{};
  SNDFILE* fa = sf_open(large.c_str(), SFM_READ, &ia);
  SNDFILE* fb = sf_open(tmp.file("large-out.wav").c_str(), SFM_READ, &ib);
  ASSERT_TRUE(fa && fb);
  EXPECT_EQ(ib.frames, largeFrames);
  std::vector<short> x(2 * 65536), y(2 * 65536);
  bool same = true;
  for (sf_count_t n; same && (n = sf_readf_short(fa, x.data(), 65536)) > 0;)
    same = sf_readf_short(fb, y.data(), 65536) == n && std::equal(x.begin(), x.begin() + 2 * n, y.begin());
  EXPECT_TRUE(same);
  sf_close(fa);
  sf_close(fb);
}

// Where a WAVE file's data chunk starts.
size_t waveDataOffset(const std::string& b) {
  auto u32 = [&b](size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(k)]);
    return v;
  };
  for (size_t at = 12; at + 8 <= b.size(); at += 8 + ((u32(at + 4) + 1) & ~1u))
    if (b.compare(at, 4, "data") == 0) return at + 8;
  return std::string::npos;
}

// A WAVE file whose data ends before its header says (cut at a frame's end or inside
// one) is rendered as far as it goes, with one line that says how much was read.
TEST(HostRender, ToolRendersACutShortWaveFileAndSaysHowMuchWasRead) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string demo = tmp.file("demo.wav");
  CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "1", "--quiet", demo});
  ASSERT_EQ(run.status, 0) << run.err;
  const CAudioData whole = readFile(demo);
  const std::string bytes = bytesOf(demo);
  const size_t data = waveDataOffset(bytes);
  ASSERT_NE(data, std::string::npos);
  for (size_t extra : {size_t(0), size_t(5)}) {
    SCOPED_TRACE(extra);
    const std::string cut = tmp.file("cut.wav"), out = tmp.file("cut-out.wav");
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, data + 28000 * 8 + extra);
    run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, cut, out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "tarno-render: " + cut +
                           " ends early: 28000 of the 48000 frames its header gives were read (0.58 of 1.00 s); the "
                           "render holds what was read.\n");
    const CAudioData o = readFile(out);
    ASSERT_EQ(o.frames(), 28000);
    for (int c = 0; c < 2; ++c)
      EXPECT_TRUE(std::equal(o.channels[c].begin(), o.channels[c].end(), whole.channels[c].begin())) << c;
  }
}

// A key at 8 kHz drives a render at 48 kHz as the same key at 48 kHz does: the tool
// resamples it to the input's rate and says so.
TEST(HostRender, ToolResamplesASideChainFileToTheInputsRate) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string demo = tmp.file("demo.wav");
  CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "1.5", "--quiet", demo});
  ASSERT_EQ(run.status, 0) << run.err;
  // Two bursts of a 200 Hz tone with smooth edges, the same signal at both rates.
  for (const double rate : {48000.0, 8000.0}) {
    CAudioData key;
    key.sampleRate = rate;
    key.resize(1, static_cast<int64_t>(1.5 * rate));
    for (int64_t i = 0; i < key.frames(); ++i) {
      const double t = static_cast<double>(i) / rate;
      double gate = 0.0;
      for (const double from : {0.3, 0.9})
        if (t > from && t < from + 0.3) gate = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * (t - from) / 0.3);
      key.channels[0][static_cast<size_t>(i)] = 0.9 * gate * std::sin(2.0 * 3.14159265358979 * 200.0 * t);
    }
    const std::string name = "key" + std::to_string(static_cast<int>(rate)) + ".wav";
    ASSERT_OK(writeAudioFile(tmp.file(name.c_str()).c_str(), key, CFileSampleType::float32));
  }
  std::vector<std::vector<std::vector<double>>> renders;
  for (const char* key : {"key48000.wav", "key8000.wav", ""}) {
    SCOPED_TRACE(key);
    const std::string out = tmp.file((std::string("out-") + key + ".wav").c_str());
    std::vector<std::string> args = {"--plugin", TARNO_PRODUCT_BUNDLE, "--param", "KeySrc=Ext", "--param", "Drive=30"};
    if (*key) args.insert(args.end(), {"--sidechain", tmp.file(key)});
    args.insert(args.end(), {demo, out});
    run = runTool(tmp, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string note = std::string("tarno-render: the side-chain ") + tmp.file(key) +
                             " is at 8000 Hz; it is resampled to the input's 48000 Hz.\n";
    EXPECT_EQ(run.err, std::string(key) == "key8000.wav" ? note : "");
    renders.push_back(readFile(out).channels);
  }
  auto largestDifference = [](const auto& a, const auto& b) {
    double worst = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
      for (size_t i = 0; i < a[c].size(); ++i) worst = std::max(worst, std::fabs(a[c][i] - b[c][i]));
    return worst;
  };
  ASSERT_EQ(renders[1].size(), renders[0].size());
  ASSERT_EQ(renders[1][0].size(), renders[0][0].size());
  EXPECT_LT(largestDifference(renders[1], renders[0]), 0.01);
  // The key matters: without it the render is another.
  EXPECT_GT(largestDifference(renders[2], renders[0]), 0.1);
}

// FLAC holds no floating-point samples: at the default output the tool writes its best
// depth, 24 bits, and says so; asked for float samples it refuses.
TEST(HostRender, ToolWritesFlacAtTheBestDepthItHolds) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string demo = tmp.file("demo.wav"), flac = tmp.file("out.flac");
  CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "0.5", "--quiet", demo});
  ASSERT_EQ(run.status, 0) << run.err;
  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, demo, flac});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "tarno-render: " + flac + " holds no floating-point samples; it is written with 24-bit samples.\n");
  SF_INFO info{};
  SNDFILE* f = sf_open(flac.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  sf_close(f);
  const CAudioData in = readFile(demo), out = readFile(flac);
  ASSERT_EQ(out.frames(), in.frames());
  for (int64_t t = 0; t < in.frames(); t += 7)
    ASSERT_NEAR(out.channels[1][static_cast<size_t>(t)], in.channels[1][static_cast<size_t>(t)], 1.0 / 8388608.0);

  run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--bits", "float", demo, tmp.file("float.flac")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tarno-render: " + tmp.file("float.flac") + " cannot hold 32-bit samples (FLAC takes 16 or 24 bits).\n");
}

}  // namespace

// The WAVE form a file of a given size takes, decided on the size alone: RIFF while the
// sizes fit its 32 bits (the header included), RF64 past them, with the 64-bit sizes in
// its "ds64" chunk; an AIFF file past its 4 GiB is refused before anything is written.
TEST(HostRender, WaveFilesPast4GiBTakeTheRf64Form) {
  CWaveShape stereo;  // float, 48 kHz
  CWaveShape eight;
  eight.channels = 8;
  CWaveShape pcm;
  pcm.type = CFileSampleType::pcm16;
  const uint64_t riffRoom = 0xFFFFFFFFull - (waveFileHeader(stereo, 0, false).size() - 8);
  const struct {
    const char* what;
    const CWaveShape* shape;
    uint64_t dataBytes;
    bool rf64;
  } sizes[] = {
      {"stereo float, 3 h 06 min 24 s", &stereo, 11184ull * 48000 * 2 * 4, false},
      {"stereo float, 3 h 06 min 25 s", &stereo, 11185ull * 48000 * 2 * 4, true},
      {"8 channels float, 47 min", &eight, 2820ull * 48000 * 8 * 4, true},
      {"the RIFF form's last byte", &stereo, riffRoom & ~1ull, false},
      {"one byte more", &stereo, (riffRoom & ~1ull) + 2, true},
      {"stereo 16-bit, 6 h 12 min", &pcm, 22320ull * 48000 * 2 * 2, false},
      {"stereo 16-bit, 6 h 13 min", &pcm, 22380ull * 48000 * 2 * 2, true},
  };
  auto u32 = [](const std::vector<uint8_t>& h, size_t at) {
    return static_cast<uint32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<uint32_t>(h[at + 3]) << 24);
  };
  auto u64 = [&u32](const std::vector<uint8_t>& h, size_t at) {
    return static_cast<uint64_t>(u32(h, at)) | static_cast<uint64_t>(u32(h, at + 4)) << 32;
  };
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(waveNeedsRf64(*s.shape, s.dataBytes), s.rf64);
    const std::vector<uint8_t> h = waveFileHeader(*s.shape, s.dataBytes, s.rf64);
    ASSERT_EQ(h.size(), waveFileHeader(*s.shape, 0, false).size());
    const std::string b(h.begin(), h.end());
    EXPECT_EQ(b.substr(0, 4), s.rf64 ? "RF64" : "RIFF");
    EXPECT_EQ(b.substr(8, 8), s.rf64 ? "WAVEds64" : "WAVEJUNK");
    EXPECT_EQ(b.substr(h.size() - 8, 4), "data");
    const uint64_t form = h.size() - 8 + s.dataBytes + (s.dataBytes & 1);
    if (s.rf64) {
      EXPECT_EQ(u32(h, 4), 0xFFFFFFFFu);
      EXPECT_EQ(u32(h, h.size() - 4), 0xFFFFFFFFu);
      EXPECT_EQ(u64(h, 20), form);
      EXPECT_EQ(u64(h, 28), s.dataBytes);
      const uint64_t frameBytes = static_cast<uint64_t>(s.shape->channels) * (bitsOf(s.shape->type) / 8);
      EXPECT_EQ(u64(h, 36), s.dataBytes / frameBytes);
    } else {
      EXPECT_EQ(u32(h, 4), form);
      EXPECT_EQ(u32(h, h.size() - 4), s.dataBytes);
    }
  }

  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  CAudioFileWriter writer;
  const int64_t frames47min = 2820ll * 48000;
  bvk::CError* err = writer.open(tmp.file("long.aiff").c_str(), 48000.0, 8, CFileSampleType::float32, 0, frames47min);
  ASSERT_NE(err, nullptr);
  const std::string says = test::errorText(err);
  bvk::CError::destroy(err);
  EXPECT_NE(says.find("long.aiff cannot hold 4.33 GB of samples: an AIFF file holds at most 4 GiB"), std::string::npos)
      << says;
  EXPECT_TRUE(temporaryFiles(tmp.file("")).empty());
  EXPECT_OK(writer.open(tmp.file("long.wav").c_str(), 48000.0, 8, CFileSampleType::float32, 0, frames47min));
  writer.discard();
  EXPECT_TRUE(temporaryFiles(tmp.file("")).empty());

  // The tool knows the length beforehand (the input's and the tail's) and refuses such
  // an AIFF output before it renders: 10 minutes of 8 channels at 384 kHz in 24 bits.
  CAudioData brief;
  brief.sampleRate = 384000.0;
  brief.resize(8, 3840);
  const std::string in = tmp.file("brief.wav"), aiff = tmp.file("out.aiff");
  ASSERT_OK(writeAudioFile(in.c_str(), brief, CFileSampleType::pcm16));
  const CRun run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, "--tail", "600", "--bits", "24", in, aiff});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tarno-render: " + aiff +
                         " cannot hold 5.53 GB of samples: an AIFF file holds at most 4 GiB (use .wav, written as RF64 "
                         "past 4 GiB, or .w64, .caf or .flac).\n");
  struct stat st {};
  EXPECT_NE(stat(aiff.c_str(), &st), 0);
  EXPECT_TRUE(temporaryFiles(tmp.file("")).empty());
}

// An RF64 file (here a short one: the form holds any size) is read as the RIFF file of
// the same samples is, by libsndfile, by sox and by the tool, which renders it; cut
// short, the tool says how much of what its "ds64" chunk gives was read.
TEST(HostRender, Rf64FilesAreRead) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  CWaveShape shape;
  shape.channels = 8;
  CAudioData data;
  makeDemoSignal(data, 48000.0, 0.5, 8);
  const std::string riff = tmp.file("riff.wav"), rf64 = tmp.file("rf64.wav");
  ASSERT_OK(writeAudioFile(riff.c_str(), data, CFileSampleType::float32));
  std::string bytes = bytesOf(riff);
  const size_t start = waveDataOffset(bytes);
  ASSERT_NE(start, std::string::npos);
  const uint64_t dataBytes = bytes.size() - start;
  const std::vector<uint8_t> header = waveFileHeader(shape, dataBytes, true);
  ASSERT_EQ(header.size(), start);
  bytes.replace(0, header.size(), std::string(header.begin(), header.end()));
  std::ofstream(rf64, std::ios::binary) << bytes;

  SF_INFO info{};
  SNDFILE* f = sf_open(rf64.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
  EXPECT_EQ(info.frames, data.frames());
  sf_close(f);
  EXPECT_EQ(readFile(rf64).channels, readFile(riff).channels);
  const std::string stat = soxSays("'" + rf64 + "' -n stat");
  EXPECT_NE(stat.find("Samples read:            192000"), std::string::npos) << stat;
  EXPECT_EQ(stat.find("WARN"), std::string::npos) << stat;
  EXPECT_EQ(stat.find("FAIL"), std::string::npos) << stat;

  const std::string out = tmp.file("out.wav");
  CRun run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, "--param", "Bypass=On", rf64, out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("(0.50 s, 8 channels, 48000 Hz)"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(out).frames(), data.frames());

  const std::string cut = tmp.file("cut.wav");
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, start + 6000 * 32);
  run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, cut, out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "tarno-render: " + cut +
                         " ends early: 6000 of the 24000 frames its header gives were read (0.12 of 0.50 s); the render "
                         "holds what was read.\n");
}

// A float output needs no more free space than its own size: the file is written once,
// into one temporary file (here in a file system of 3 MB, for an output of 1.92 MB).
// Where even that does not fit, the render fails in one line and leaves nothing behind.
TEST(HostRender, ToolNeedsOnlyTheOutputsSizeInFreeSpace) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  const std::string demo = tmp.file("demo.wav"), small = tmp.file("small");
  CRun run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, "--demo", "--demo-seconds", "5", "--quiet", demo});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  const struct {
    size_t room;
    int status;
  } cases[] = {{3u << 20, 0}, {1u << 20, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    CRunOptions options;
    options.smallFolder = small;
    options.smallFolderBytes = c.room;
    const std::string seen = small + ".seen";
    ASSERT_TRUE(tarnotest::removeTree(seen));
    run = runTool(tmp, {"--plugin", TARNO_TEST_BUNDLE, demo, small + "/out.wav"}, options);
    if (run.status == 125) GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(temporaryFiles(seen).empty());
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(readFile(seen + "/out.wav").channels, readFile(demo).channels);
      EXPECT_GT(bytesOf(seen + "/out.wav").size(), 1920000u);
    } else {
      EXPECT_EQ(run.err, "tarno-render: Writing " + small + "/out.wav failed: No space left on device.\n");
    }
  }
}

// What the tool says of its inputs, one line each on standard error: a side-chain longer
// than the input nothing (it is read as far as the render goes, even when cut short
// past there); a shorter one that the side-chain input is silent from its end on;
// channels that the plug-in's buses have no place for, which ones; a file at a sample
// rate the tool does not render at is refused, as input and as side-chain alike.
TEST(HostRender, ToolSaysWhatItMakesOfItsInputs) {
  TempFolder tmp("tarno-render");
  ASSERT_TRUE(tmp.ok());
  // Tones of the given channels, seconds and rate, 16-bit.
  auto tone = [&tmp](const char* name, int32_t channels, double seconds, double rate = 48000.0) {
    CAudioData d;
    d.sampleRate = rate;
    d.resize(channels, static_cast<int64_t>(seconds * rate));
    for (int32_t c = 0; c < channels; ++c)
      for (int64_t t = 0; t < d.frames(); ++t)
        d.channels[static_cast<size_t>(c)][static_cast<size_t>(t)] = 0.3 * std::sin(0.01 * (c + 1) * t);
    EXPECT_OK(writeAudioFile(tmp.file(name).c_str(), d, CFileSampleType::pcm16));
    return tmp.file(name);
  };
  const std::string in = tone("in.wav", 2, 5.0), longKey = tone("long.wav", 2, 20.0), shortKey = tone("short.wav", 2, 2.0),
                    key8k = tone("short8k.wav", 1, 2.0, 8000.0), key6 = tone("key6.wav", 6, 5.0),
                    in12 = tone("in12.wav", 12, 0.5), in9 = tone("in9.wav", 9, 0.5), mono = tone("mono.wav", 1, 0.5),
                    slowKey = tone("slow.wav", 1, 5.0, 1.0), slowIn = tone("slow-in.wav", 2, 5.0, 1.0);
  // The long key cut short at 12 s, well past the input's end.
  const std::string cutKey = tmp.file("cut.wav");
  const std::string longBytes = bytesOf(longKey);
  std::ofstream(cutKey, std::ios::binary) << longBytes.substr(0, waveDataOffset(longBytes) + 12 * 48000 * 4);

  const std::string p = "tarno-render: ";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--sidechain", longKey, in}, 0, ""},
      {{"--sidechain", cutKey, in}, 0, ""},
      {{"--sidechain", in, in}, 0, ""},
      {{"--sidechain", shortKey, in}, 0,
       p + "the side-chain " + shortKey + " ends at 2.00 s, before the input's 5.00 s; the side-chain input is silent "
           "from there on.\n"},
      {{"--sidechain", key8k, in}, 0,
       p + "the side-chain " + key8k + " is at 8000 Hz; it is resampled to the input's 48000 Hz.\n" + p +
           "the side-chain " + key8k + " ends at 2.00 s, before the input's 5.00 s; the side-chain input is silent "
           "from there on.\n"},
      {{"--sidechain", key6, in}, 0,
       p + "Tarnovelite's side-chain input takes 2 channels; channels 3 to 6 of the side-chain " + key6 +
           " are not used.\n"},
      {{in12}, 0, p + "Tarnovelite's input takes 8 channels; channels 9 to 12 of the input " + in12 + " are not used.\n"},
      {{in9}, 0, p + "Tarnovelite's input takes 8 channels; channel 9 of the input " + in9 + " is not used.\n"},
      {{"--sidechain", slowKey, in}, 1,
       p + "the side-chain " + slowKey + " is at 1 Hz, outside the 8000 to 384000 Hz the tool takes.\n"},
      {{slowIn}, 1, p + "the input " + slowIn + " is at 1 Hz, outside the 8000 to 384000 Hz the tool takes.\n"},
      {{mono}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1] + (c.args.size() > 1 ? " key " + c.args[1] : std::string()));
    std::vector<std::string> args = {"--plugin", TARNO_PRODUCT_BUNDLE, "--param", "KeySrc=Ext"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(tmp.file("out.wav"));
    const CRun run = runTool(tmp, args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.err);
  }
  // One channel is one.
  const CRun run = runTool(tmp, {"--plugin", TARNO_PRODUCT_BUNDLE, mono, tmp.file("out.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("(0.50 s, 1 channel, 48000 Hz)"), std::string::npos) << run.out;
}
