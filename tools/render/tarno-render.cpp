// tarno-render: renders an audio file through a VST 3 plug-in block by block, as a host
// plays it (with --offline as a host's offline export does), and says where the output
// is. With --demo it first writes a short test signal of its own to render (no input
// file needed).
//
// Exit status 0 on success, 1 on a failure (the reason goes to standard error; a line
// of its own that cannot be written to standard output is one), 2 on a usage error. An
// ending signal ends it as the signal does (the first, when more come); while its files
// go in place, once they are in place or put back and it has said which. One that its
// caller ignored stays ignored.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Core/System/CFileReplacement.h"
#include "tools/StandardDescriptors.h"
#include "tools/host/CAudioData.h"
#include "tools/host/CHostRender.h"
#include "tools/host/CHostSupport.h"
#include "tools/host/CParamText.h"
#include "tools/host/CStateFile.h"
#include "tools/host/CVst3Host.h"
#include "tools/render/CEndingSignals.h"
#include "tools/render/CFileGroup.h"
#include "tools/render/CResampledSource.h"

namespace {

using bvk::CError;
using bvk::folderOf;
using bvk::nameOf;
using namespace bvk::host;

const char* const usageText =
    "Usage: tarno-render [options] [INPUT [OUTPUT]]\n"
    "Renders the audio file INPUT through a VST 3 plug-in into OUTPUT (default: INPUT's\n"
    "name with \"-rendered\" added), block by block. Output files take their type from\n"
    "the extension (.wav, .w64, .aiff, .caf, .flac). OUTPUT is written beside its place\n"
    "and replaces an older file only when it is whole; it may not be INPUT itself.\n"
    "\n"
    "  --plugin PATH        the plug-in bundle (default ~/.vst3/Tarnovelite.vst3)\n"
    "  --class NAME         the plug-in class to use (default: the first audio effect)\n"
    "  --demo               first write a demo signal (drums and a sustained chord) to\n"
    "                       INPUT (default tarno-demo.wav), then render it\n"
    "  --demo-seconds S     length of the demo signal (default 6)\n"
    "  --block N            host block size, 1 to 8192 samples (default 512)\n"
    "  --format 32|64       processing sample format in bits (default 32)\n"
    "  --offline            tell the plug-in it renders offline (default: real time)\n"
    "  --tempo BPM          host tempo (default 120)\n"
    "  --preset FILE        load a state first: a .vstpreset file or a plug-in state file\n"
    "  --program NAME|N     pick a program of the plug-in's program list by its name (as\n"
    "                       --list shows it) or its number (from 0)\n"
    "  --param NAME=VALUE   set a parameter (by title or id) from text as the plug-in\n"
    "                       shows it, e.g. --param \"Gain=-6\" (numbers with a decimal\n"
    "                       point; a unit may follow: \"250 ms\", \"0.5 s\", \"2k\",\n"
    "                       \"2 kHz\"); a list parameter takes an entry's name, a\n"
    "                       unique start of it or its number as --list shows them; a\n"
    "                       text that the parameter does not read back, or a value\n"
    "                       outside its range, is an error that says what it takes\n"
    "  --param-norm NAME=V  set a parameter to a normalised value, 0 to 1\n"
    "  --sidechain FILE     feed FILE to the plug-in's side-chain input (resampled to\n"
    "                       INPUT's sample rate when it has another)\n"
    "  --tail SECONDS|auto  render past the input's end (auto: the plug-in's tail, at\n"
    "                       most 30 s; default 0)\n"
    "  --no-latency-compensation   keep the plug-in's delay in the output\n"
    "  --bits 16|24|float|double   output sample type (default float; 24 for FLAC)\n"
    "  --save-state FILE    write the plug-in's state after the render (a .vstpreset\n"
    "                       name writes a preset file), as OUTPUT is written; it may\n"
    "                       not be INPUT, the side-chain, the preset or OUTPUT\n"
    "  --list               print the plug-in's classes, buses, programs and parameters\n"
    "                       (after --preset and the settings), and exit\n"
    "  --progress           always show the progress line; --quiet never\n"
    "  --verbose            print errors with their source locations\n"
    "  --help               this text\n"
    "--program, --param and --param-norm apply in the order given, after --preset.\n";

struct COptions {
  std::string plugin;
  std::string className;
  std::string input;
  std::string output;
  std::string preset;
  std::string saveState;
  std::string sidechain;
  // --program, --param and --param-norm in command-line order.
  struct CSetting {
    enum Kind { program, text, norm } kind;
    std::string arg;  // NAME|N, NAME=TEXT or NAME=VALUE
  };
  std::vector<CSetting> settings;
  bool demo = false;
  double demoSeconds = 6.0;
  int blockSize = 512;
  bool format64 = false;
  bool offline = false;
  double tempo = 120.0;
  std::string tail = "0";
  bool compensate = true;
  CFileSampleType bits = CFileSampleType::float32;
  bool bitsGiven = false;
  bool list = false;
  int progress = 0;  // 1 always, -1 never, 0 when standard error is a terminal
  bool verbose = false;
};

bool g_verbose = false;

// The error number of the first of the tool's lines that could not be written to
// standard output (0: none). Where the caller ignores SIGPIPE, a reader that went away
// fails the write with EPIPE instead of ending the tool.
int g_outputError = 0;

// Prints one of the tool's lines on standard output, noting a write that fails.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  errno = 0;
  const bool failed = std::vprintf(format, args) < 0;
  va_end(args);
  if (failed && !g_outputError) g_outputError = errno ? errno : EIO;
}

// The exit status once the tool's lines are out: one that could not be written fails a
// run that did what it was asked, with one line that says so (its files stay as they
// were put). A run that ends with an ending signal has ended before.
int checkOutput(int status) {
  if (std::fflush(stdout) != 0 && !g_outputError) g_outputError = errno ? errno : EIO;
  if (!g_outputError || status != 0) return status;
  std::fprintf(stderr, "tarno-render: Writing standard output failed: %s.\n", std::strerror(g_outputError));
  return 1;
}

// A message's line with its full stop, after what it says (a message that has one
// keeps it).
std::string sentence(const std::string& text) {
  return !text.empty() && text.back() == '.' ? text : text + ".";
}

// Prints an error (its message, or every line with --verbose) and frees it; more (clauses
// that start with "; ") is added to the message's line, which ends in a full stop.
int fail(CError* err, const std::string& more = std::string()) {
  const bvk::CString all = CError::toString(err);
  std::string text = utf8String(all);
  if (!g_verbose) {
    const size_t nl = text.find('\n');
    if (nl != std::string::npos) text.resize(nl);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t end = std::min(text.find('\n'), text.size());
  const size_t cut = end > 0 && text[end - 1] == '.' ? end - 1 : end;
  text = sentence(text.substr(0, cut) + more) + text.substr(end);
  std::fprintf(stderr, "tarno-render: %s\n", text.c_str());
  CError::destroy(err);
  return 1;
}

int usageError(const char* what, const char* arg = nullptr) {
  const std::string said = sentence(std::string(what) + (arg ? std::string(" ") + arg : std::string()));
  std::fprintf(stderr, "tarno-render: %s\nTry tarno-render --help.\n", said.c_str());
  return 2;
}

bool parseNumber(const char* s, double& out) {
  char* end = nullptr;
  out = std::strtod(s, &end);
  return end != s && *end == 0 && std::isfinite(out);
}

// Returns -1 to go on, else the exit status.
int parseArgs(int argc, char** argv, COptions& o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    double d = 0;
    if (a == "--help" || a == "-h") {
      say("%s", usageText);
      return 0;
    } else if (a == "--plugin") {
      if (!value(v)) return usageError("--plugin needs a path");
      o.plugin = v;
    } else if (a == "--class") {
      if (!value(v)) return usageError("--class needs a name");
      o.className = v;
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a == "--demo-seconds") {
      if (!value(v) || !parseNumber(v, d) || d < 0.1 || d > 600) return usageError("--demo-seconds takes 0.1 to 600");
      o.demoSeconds = d;
    } else if (a == "--block") {
      if (!value(v) || !parseNumber(v, d) || d != std::floor(d) || d < 1 || d > maxHostBlock)
        return usageError("--block takes 1 to 8192");
      o.blockSize = static_cast<int>(d);
    } else if (a == "--format") {
      if (!value(v) || (std::strcmp(v, "32") != 0 && std::strcmp(v, "64") != 0))
        return usageError("--format takes 32 or 64");
      o.format64 = std::strcmp(v, "64") == 0;
    } else if (a == "--offline") {
      o.offline = true;
    } else if (a == "--tempo") {
      if (!value(v) || !parseNumber(v, d) || d < 1 || d > 999) return usageError("--tempo takes 1 to 999");
      o.tempo = d;
    } else if (a == "--preset") {
      if (!value(v)) return usageError("--preset needs a file");
      o.preset = v;
    } else if (a == "--save-state") {
      if (!value(v)) return usageError("--save-state needs a file");
      o.saveState = v;
    } else if (a == "--program") {
      if (!value(v) || !*v) return usageError("--program needs a name or a number");
      o.settings.push_back({COptions::CSetting::program, v});
    } else if (a == "--param") {
      if (!value(v) || !std::strchr(v, '=')) return usageError("--param takes NAME=VALUE");
      o.settings.push_back({COptions::CSetting::text, v});
    } else if (a == "--param-norm") {
      if (!value(v) || !std::strchr(v, '=')) return usageError("--param-norm takes NAME=VALUE");
      o.settings.push_back({COptions::CSetting::norm, v});
    } else if (a == "--sidechain") {
      if (!value(v)) return usageError("--sidechain needs a file");
      o.sidechain = v;
    } else if (a == "--tail") {
      if (!value(v) || (std::strcmp(v, "auto") != 0 && (!parseNumber(v, d) || d < 0 || d > 600)))
        return usageError("--tail takes seconds (0 to 600) or auto");
      o.tail = v;
    } else if (a == "--no-latency-compensation") {
      o.compensate = false;
    } else if (a == "--bits") {
      if (!value(v) || !fileSampleTypeByName(v, o.bits)) return usageError("--bits takes 16, 24, float or double");
      o.bitsGiven = true;
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--progress") {
      o.progress = 1;
    } else if (a == "--quiet") {
      o.progress = -1;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option", a.c_str());
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() > 2) return usageError("too many files");
  if (positional.size() > 0) o.input = positional[0];
  if (positional.size() > 1) o.output = positional[1];
  if (o.plugin.empty()) o.plugin = defaultPluginBundle();
  if (o.input.empty()) {
    if (!o.demo && !o.list) return usageError("no input file (or --demo)");
    o.input = "tarno-demo.wav";
  }
  if (o.output.empty()) {
    const size_t slash = o.input.find_last_of('/');
    const size_t dot = o.input.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    o.output = hasExt ? o.input.substr(0, dot) + "-rendered" + o.input.substr(dot) : o.input + "-rendered.wav";
  }
  return -1;
}

double nowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The progress line on standard error, rewritten in place: from the start when asked,
// else once a render has taken half a second (and only on a terminal).
class CProgressLine {
 public:
  CProgressLine(int mode, double sampleRate) : m_rate(sampleRate), m_start(nowSeconds()) {
    m_enabled = mode > 0 || (mode == 0 && isatty(STDERR_FILENO));
    m_always = mode > 0;
  }
  void update(int64_t done, int64_t total) {
    if (!m_enabled) return;
    const double now = nowSeconds();
    if (!m_always && now - m_start < 0.5) return;
    if (done < total && now - m_last < 0.1) return;
    m_last = now;
    std::fprintf(stderr, "\rRendering: %3d%% (%.1f of %.1f s)", static_cast<int>(100.0 * done / std::max<int64_t>(total, 1)),
                 done / m_rate, total / m_rate);
    std::fflush(stderr);
    m_shown = true;
  }
  void finish() {
    if (m_shown) std::fputc('\n', stderr);
    m_shown = false;
  }

 private:
  double m_rate;
  double m_start;
  double m_last = -1.0;
  bool m_enabled = false;
  bool m_always = false;
  bool m_shown = false;
};

// Prints the plug-in's settings notices (a damaged settings item kept aside, so that the
// render runs without it; a setting not saved) to standard error, one line each: those
// of the plug-in's start when it is made, the rest when it goes.
class CSettingsNoticePrinter {
 public:
  explicit CSettingsNoticePrinter(CPluginInstance& plugin) : m_plugin(plugin) { print(); }
  ~CSettingsNoticePrinter() { print(); }
  CSettingsNoticePrinter(const CSettingsNoticePrinter&) = delete;
  CSettingsNoticePrinter& operator=(const CSettingsNoticePrinter&) = delete;

 private:
  void print() {
    for (const std::string& notice : m_plugin.takeSettingsNotices())
      std::fprintf(stderr, "tarno-render: %s\n", notice.c_str());
  }
  CPluginInstance& m_plugin;
};

int listPlugin(const COptions& o, CPluginInstance* plugin) {
  std::vector<CVst3ClassInfo> classes;
  if (CError* err = listVst3Classes(o.plugin.c_str(), classes)) return fail(err);
  say("%s\n", o.plugin.c_str());
  for (const CVst3ClassInfo& c : classes)
    say("  class \"%s\" (%s; %s; %s %s)\n", c.name.c_str(), c.category.c_str(), c.subCategories.c_str(),
        c.vendor.c_str(), c.version.c_str());
  if (!plugin) return 0;
  const CBusLayout& l = plugin->busLayout();
  say("%s: input %s, output %s, side-chain %s\n", plugin->name().c_str(), arrangementName(l.input).c_str(),
      arrangementName(l.output).c_str(),
      plugin->hasSidechainInput() ? (l.sidechain ? arrangementName(l.sidechain).c_str() : "off") : "none");
  say("latency %u samples, tail %u samples\n", plugin->latencySamples(), plugin->tailSamples());
  uint32_t programId = 0;
  std::vector<std::string> programs;
  if (programList(*plugin, programId, programs)) {
    const double last = static_cast<double>(programs.size() - 1);
    const auto current = static_cast<size_t>(std::lround(plugin->paramValue(programId) * last));
    say("%zu programs (--program NAME or N):\n", programs.size());
    for (size_t k = 0; k < programs.size(); ++k)
      say("  %c%3zu  %s\n", k == current ? '*' : ' ', k, programs[k].c_str());
  }
  const int32_t count = plugin->paramCount();
  say("%d parameters:\n", count);
  for (int32_t i = 0; i < count; ++i) {
    CParamInfo p;
    if (!plugin->paramInfo(i, p)) continue;
    std::string value;
    plugin->paramText(p.id, plugin->paramValue(p.id), value);
    // A list shows its entries with their numbers; --param takes either.
    std::string choices;
    std::vector<CListEntry> entries;
    if (!p.programChange && listEntries(*plugin, p.id, entries))
      for (size_t k = 0; k < entries.size(); ++k)
        choices += (k ? ", " : "  (") + std::to_string(k) + " " + entries[k].name + (k + 1 == entries.size() ? ")" : "");
    say("  %6u  %-28s %s%s%s%s%s\n", p.id, p.title.c_str(), value.c_str(), p.units.empty() ? "" : " ", p.units.c_str(),
        p.readOnly ? "  (read-only)" : "", choices.c_str());
  }
  return 0;
}

// Applies the settings in order: a program by name or number, a parameter from text
// (checked against what the plug-in reads back) or from a normalised value.
[[nodiscard]] CError* applySettings(CPluginInstance& plugin, const std::vector<COptions::CSetting>& settings) {
  for (const COptions::CSetting& s : settings) {
    uint32_t id = 0;
    double v = 0.0;
    if (s.kind == COptions::CSetting::program) {
      if (CError* err = programValue(plugin, s.arg, id, v)) return BVK_PASS(err);
    } else {
      const size_t eq = s.arg.find('=');
      const std::string name = s.arg.substr(0, eq);
      const std::string value = s.arg.substr(eq + 1);
      if (!plugin.findParam(name.c_str(), id))
        return BVK_ERR(nullptr, "@bvkstr_tarnoRender_applySettings_Name %1 has no parameter \"%2\" (see --list).",
                       bvk::CString::fromUtf8(plugin.name().c_str()), bvk::CString::fromUtf8(name.c_str()));
      if (s.kind == COptions::CSetting::norm) {
        if (!parseNumber(value.c_str(), v) || v < 0.0 || v > 1.0)
          return BVK_ERR(nullptr, "@bvkstr_tarnoRender_applySettings_Norm A normalised value is 0 to 1, not \"%1\".",
                         bvk::CString::fromUtf8(value.c_str()));
      } else if (CError* err = valueFromText(plugin, id, value, v)) {
        return BVK_PASS(err);
      }
    }
    if (CError* err = plugin.setParam(id, v)) return BVK_PASS(err);
  }
  return nullptr;
}

// Loads the --preset state, then applies the settings.
[[nodiscard]] CError* prepare(const COptions& o, CPluginInstance& plugin) {
  if (!o.preset.empty()) {
    CPluginState state;
    std::string classId;
    if (CError* err = readStateFile(o.preset.c_str(), state, classId)) return BVK_PASS(err);
    if (!classId.empty() && classId != plugin.classId())
      std::fprintf(stderr, "tarno-render: %s was saved by another plug-in class; loading it anyway.\n", o.preset.c_str());
    if (CError* err = plugin.loadState(state)) return BVK_PASS(err);
  }
  if (CError* err = applySettings(plugin, o.settings)) return BVK_PASS(err);
  return nullptr;
}

// The file a name resolves to when it does not exist (yet): its folder resolved, then
// the name.
std::string resolvedPath(const std::string& path) {
  char real[PATH_MAX];
  if (!realpath(folderOf(path).c_str(), real)) return path;
  return std::string(real) + "/" + nameOf(path);
}

// Whether two names are one file: the same device and inode when both exist (so links,
// symbolic or hard, to one file are that file), else the same resolved name.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  const bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA != hasB) return false;
  return resolvedPath(a) == resolvedPath(b);
}

// The files a render reads and writes, each with its role, in the order it uses them
// (with --demo the input is written first, then read): a name not given is empty.
struct CRenderFile {
  const char* role;
  const std::string* path;
  bool written;
};
std::vector<CRenderFile> renderFiles(const COptions& o) {
  if (o.demo)
    return {{"side-chain", &o.sidechain, false}, {"preset", &o.preset, false}, {"demo input", &o.input, true},
            {"output", &o.output, true},         {"state file", &o.saveState, true}};
  return {{"input", &o.input, false},   {"side-chain", &o.sidechain, false}, {"preset", &o.preset, false},
          {"output", &o.output, true}, {"state file", &o.saveState, true}};
}

// Refuses a file the render writes, in one line: "the ROLE PATH is WHAT; name another
// ROLE." Returns the exit status.
int refuse(const CRenderFile& file, const std::string& what) {
  std::fprintf(stderr, "tarno-render: the %s %s is %s; name another %s.\n", file.role, file.path->c_str(),
               what.c_str(), file.role);
  return 1;
}

// Refuses a file the render writes (the demo input with --demo, the output, the state
// file) that is a file it reads (the input, the side-chain, the preset) or that it
// writes already, under whatever name: written in place of it, the other would be lost.
// Returns -1 to go on, else the exit status.
int refuseSharedFiles(const COptions& o) {
  const std::vector<CRenderFile> files = renderFiles(o);
  for (size_t w = 0; w < files.size(); ++w) {
    if (!files[w].written || files[w].path->empty()) continue;
    for (size_t r = 0; r < w; ++r) {
      if (files[r].path->empty() || !sameFile(*files[r].path, *files[w].path)) continue;
      return refuse(files[w], std::string("the ") + files[r].role + (files[r].written ? " " : " file ") +
                                  *files[r].path);
    }
  }
  return -1;
}

// Refuses a file the render writes (the demo input with --demo, the output, the state
// file) that it could write but not put in place: another user's file in a folder with
// the sticky bit set (CFileGroup::unreplaceable). Refused before anything is written,
// it costs no render, and leaves no kept link that this user could not remove. Returns
// -1 to go on, else the exit status.
int refuseUnreplaceable(const COptions& o) {
  for (const CRenderFile& f : renderFiles(o)) {
    if (!f.written || f.path->empty()) continue;
    const std::string why = CFileGroup::unreplaceable(*f.path);
    if (!why.empty()) return refuse(f, why);
  }
  return -1;
}

// Refuses an input or side-chain file at a sample rate the tool does not render at (a
// side-chain is resampled to the input's rate, but from the same range).
int refuseSampleRates(const COptions& o, const CAudioFileReader& input, const CAudioFileReader& sidechain) {
  const struct {
    const char* role;
    const std::string* path;
    const CAudioFileReader* file;
  } files[] = {{"input", &o.input, &input}, {"side-chain", &o.sidechain, &sidechain}};
  for (const auto& f : files) {
    const double rate = f.file->sampleRate();
    if (f.path->empty() || (rate >= minHostSampleRate && rate <= maxHostSampleRate)) continue;
    std::fprintf(stderr, "tarno-render: the %s %s is at %.0f Hz, outside the %.0f to %.0f Hz the tool takes.\n", f.role,
                 f.path->c_str(), rate, minHostSampleRate, maxHostSampleRate);
    return 1;
  }
  return -1;
}

// "channel 3" or "channels 3 to 12", counted from 1.
std::string channelRange(int32_t first, int32_t last) {
  return first == last ? "channel " + std::to_string(first)
                       : "channels " + std::to_string(first) + " to " + std::to_string(last);
}

// Says which channels of a file the plug-in's bus has no place for (they are left out of
// the render).
void sayDroppedChannels(const char* role, const std::string& path, int32_t fileChannels, const std::string& bus,
                        uint64_t arrangement) {
  const int32_t taken = channelCount(arrangement);
  if (taken < 1 || fileChannels <= taken) return;
  std::fprintf(stderr, "tarno-render: %s takes %d %s; %s of %s %s %s not used.\n", bus.c_str(), taken,
               taken == 1 ? "channel" : "channels", channelRange(taken + 1, fileChannels).c_str(), role, path.c_str(),
               taken + 1 == fileChannels ? "is" : "are");
}

// The speaker positions of a file's channels as a WAVE channel mask: the mask its header
// gives when it places every channel, else the usual positions for the channel count
// (none above 18 channels).
uint32_t positionsOf(const CAudioFileReader& file) {
  const uint32_t mask = file.channelMask();
  if (speakerArrangementOf(mask) && channelCount(mask) == file.channelCount()) return mask;
  return waveChannelMask(file.channelCount());
}

// The arrangement for n channels at the positions of a mask (without one, above 18
// channels, the first n speakers).
uint64_t arrangementFor(uint32_t mask, int32_t n) {
  if (mask) return speakerArrangementOf(mask);
  return n >= 64 ? ~0ull : (1ull << n) - 1;
}

// The first k positions of a mask (without one, the usual positions of k channels).
uint32_t firstPositions(uint32_t mask, int32_t k) {
  if (!mask) return waveChannelMask(k);
  uint32_t first = 0;
  for (int32_t n = 0; n < k && mask; ++n) {
    const uint32_t lowest = mask & (~mask + 1);
    first |= lowest;
    mask &= ~lowest;
  }
  return first;
}

// An arrangement's name and speakers: "5.1 (L R C Lfe Ls Rs)".
std::string layoutText(uint64_t arrangement) {
  std::string text = arrangementName(arrangement) + " (";
  for (const std::string& speaker : speakerNames(arrangement)) text += (text.back() == '(' ? "" : " ") + speaker;
  return text + ")";
}

// What a bus takes of a file: the positions of the channels it takes (a WAVE channel
// mask), the arrangement the plug-in took for them, how many they are, and whether a
// mono file feeds every channel of a wider bus.
struct CBusChoice {
  uint32_t mask = 0;
  uint64_t arrangement = 0;
  int32_t taken = 0;
  bool adapted = false;
};

// Settles the buses with the plug-in one at a time, before anything is rendered: the
// main input and output at the input's positions, then the side-chain input at the
// side-chain's. A bus that does not take a file's layout as it is takes a mono file on
// each of its channels, and the first channels of a file with more channels than it
// offers (the rest are left out) unless it takes that many channels in the usual layout;
// any other layout is refused in one line.
class CLayoutChoice {
 public:
  explicit CLayoutChoice(CPluginInstance& plugin) : m_plugin(plugin) {}

  // Returns -1 to go on, else the exit status.
  int choose(bool side, const char* role, const std::string& path, const CAudioFileReader& file, CBusChoice& out) {
    const int32_t n = file.channelCount();
    const uint32_t mask = positionsOf(file);
    const uint64_t wanted = arrangementFor(mask, n);
    bool taken = false;
    if (CError* err = ask(side, wanted, taken)) return fail(err);
    if (taken) return chosen(side, {mask, wanted, n, false}, out);
    uint64_t offer = m_offer;
    const int32_t k = channelCount(offer);
    if (n == 1 && k > 1) {
      if (CError* err = ask(side, offer, taken)) return fail(err);
      if (taken) return chosen(side, {waveChannelMaskOf(offer), offer, 1, true}, out);
    } else if (k >= 1 && k < n) {
      const uint64_t usual = arrangementFor(waveChannelMask(n), n);
      if (usual != wanted) {
        if (CError* err = ask(side, usual, taken)) return fail(err);
        if (taken) offer = usual;
      }
      const uint32_t first = firstPositions(mask, k);
      if (!taken) {
        if (CError* err = ask(side, arrangementFor(first, k), taken)) return fail(err);
        if (taken) return chosen(side, {first, arrangementFor(first, k), k, false}, out);
      }
    }
    std::fprintf(stderr, "tarno-render: %s cannot take the %s %s as it is laid out, %s; it takes %s.\n",
                 m_plugin.name().c_str(), role, path.c_str(), layoutText(wanted).c_str(), layoutText(offer).c_str());
    return 1;
  }

  const CBusLayout& layout() const { return m_layout; }

 private:
  // Asks the plug-in for an arrangement on a bus: the main input and output alike, or
  // the side-chain input beside the main buses as chosen. taken: whether it took it as
  // asked (the main output may differ); m_offer, m_held: what the bus and the plug-in
  // hold then.
  [[nodiscard]] CError* ask(bool side, uint64_t arrangement, bool& taken) {
    CBusLayout want = m_layout;
    if (side)
      want.sidechain = arrangement;
    else
      want = {arrangement, arrangement, 0};
    bool accepted = false;
    if (CError* err = m_plugin.setBusLayout(want, &accepted)) return BVK_PASS(err);
    m_offer = side ? want.sidechain : want.input;
    m_held = want;
    taken = m_offer == arrangement && (!side || (want.input == m_layout.input && want.output == m_layout.output));
    return nullptr;
  }

  int chosen(bool side, const CBusChoice& choice, CBusChoice& out) {
    out = choice;
    m_layout = m_held;
    if (!side) m_layout.sidechain = 0;
    return -1;
  }

  CPluginInstance& m_plugin;
  CBusLayout m_layout{0, 0, 0};
  CBusLayout m_held;
  uint64_t m_offer = 0;
};

// Gives the plug-in the input's layout and the side-chain's (when there is one and the
// plug-in has a side-chain input), says what it makes of them, and sets layout to what
// the plug-in holds. Returns -1 to go on, else the exit status.
int chooseLayout(const COptions& o, CPluginInstance& plugin, const CAudioFileReader& input,
                 const CAudioFileReader& sidechain, CBusLayout& layout, CBusChoice& mainBus) {
  CLayoutChoice choice(plugin);
  if (const int status = choice.choose(false, "input", o.input, input, mainBus); status >= 0) return status;
  CBusChoice side;
  if (!o.sidechain.empty() && plugin.hasSidechainInput()) {
    if (const int status = choice.choose(true, "side-chain", o.sidechain, sidechain, side); status >= 0)
      return status;
  } else if (!o.sidechain.empty()) {
    std::fprintf(stderr, "tarno-render: %s has no side-chain input; %s is not used.\n", plugin.name().c_str(),
                 o.sidechain.c_str());
  }
  layout = choice.layout();
  const std::string plugName = plugin.name();
  if (mainBus.taken == input.channelCount() && (mainBus.adapted || layout.output != layout.input))
    std::fprintf(stderr, "tarno-render: %s takes %s in and gives %s out; the %d input %s adapted.\n",
                 plugName.c_str(), arrangementName(layout.input).c_str(), arrangementName(layout.output).c_str(),
                 input.channelCount(), input.channelCount() == 1 ? "channel is" : "channels are");
  sayDroppedChannels("the input", o.input, input.channelCount(), plugName + "'s input", layout.input);
  if (layout.sidechain)
    sayDroppedChannels("the side-chain", o.sidechain, sidechain.channelCount(), plugName + "'s side-chain input",
                       layout.sidechain);
  return -1;
}

// Says that a file read to its end was cut short, and how much of it was read.
void warnIfCutShort(const std::string& path, const CAudioFileReader& file) {
  if (!file.ended() || file.framesRead() >= file.framesPromised()) return;
  const double rate = file.sampleRate();
  std::fprintf(stderr,
               "tarno-render: %s ends early: %lld of the %lld frames its header gives were read (%.2f of %.2f s); "
               "the render holds what was read.\n",
               path.c_str(), static_cast<long long>(file.framesRead()), static_cast<long long>(file.framesPromised()),
               file.framesRead() / rate, file.framesPromised() / rate);
}

// Says that the side-chain ended before the input: the plug-in's side-chain input is
// silent from there on.
void warnIfSidechainShorter(const std::string& path, const CAudioFileReader& sidechain, int64_t inputFrames,
                            double inputRate) {
  if (!sidechain.ended()) return;
  const double seconds = sidechain.framesRead() / sidechain.sampleRate();
  if (std::llround(seconds * inputRate) >= inputFrames) return;
  std::fprintf(stderr,
               "tarno-render: the side-chain %s ends at %.2f s, before the input's %.2f s; the side-chain input is "
               "silent from there on.\n",
               path.c_str(), seconds, inputFrames / inputRate);
}

// Writes the demo signal whole into the writer's temporary file beside the demo input's
// place; committing the writer puts it in place.
[[nodiscard]] CError* writeDemo(const COptions& o, CAudioFileWriter& writer) {
  CDemoSignal demo(48000.0, o.demoSeconds, 2);
  if (CError* err = writer.open(o.input.c_str(), demo.sampleRate(), demo.channelCount(), CFileSampleType::float32))
    return BVK_PASS(err);
  std::vector<double> data(2 * 8192);
  double* channels[2] = {&data[0], &data[8192]};
  for (int32_t got = 8192; got == 8192;) {
    if (CError* err = demo.read(channels, 8192, got)) return BVK_PASS(err);
    if (got > 0)
      if (CError* err = writer.write(channels, got)) return BVK_PASS(err);
  }
  return writer.finish();
}

// Writes the plug-in's state whole into the state file's temporary, made now that the
// render is done, and adds it to the files put in place; nothing without --save-state.
[[nodiscard]] CError* finishStateFile(const COptions& o, CPluginInstance& plugin, bvk::CFileReplacement& file,
                                      CFileGroup& written) {
  if (o.saveState.empty()) return nullptr;
  CPluginState state;
  if (CError* err = plugin.saveState(state)) return BVK_PASS(err);
  const std::vector<uint8_t> bytes = stateFileBytes(o.saveState.c_str(), state, plugin.classId());
  if (!file.open(o.saveState.c_str())) return writingFailed(o.saveState.c_str(), file);
  written.add(o.saveState, file);
  if (!file.writeAt(bytes.data(), bytes.size(), 0) || !file.finish()) return writingFailed(o.saveState.c_str(), file);
  return nullptr;
}

int run(const COptions& o) {
  if (o.list) {
    std::unique_ptr<CPluginInstance> plugin;
    if (CError* err = openVst3Plugin(o.plugin.c_str(), o.className.c_str(), plugin)) return fail(err);
    const CSettingsNoticePrinter notices(*plugin);
    if (CError* err = prepare(o, *plugin)) return fail(err);
    return listPlugin(o, plugin.get());
  }

  // The output and the state file replace a file only once they are whole, but never
  // one that the render reads or writes besides, nor one that they could not replace.
  if (const int status = refuseSharedFiles(o); status >= 0) return status;
  if (const int status = refuseUnreplaceable(o); status >= 0) return status;
  // The state file's place is tried before anything is written; its temporary is made
  // once the render is done (a state is small), so none waits in its folder meanwhile.
  bvk::CFileReplacement stateFile;
  if (!o.saveState.empty()) {
    if (!stateFile.open(o.saveState.c_str())) return fail(cannotWrite(o.saveState.c_str(), stateFile));
    stateFile.discard();
  }

  // The demo input, the output and the state file go in place together, after the
  // render. A failure before then removes their temporaries (and names one that cannot
  // be removed).
  CFileGroup written;
  const auto failed = [&written](CError* err) { return fail(err, written.discard()); };

  // The demo input is read from its temporary file: whatever stops the tool before the
  // files go in place (an output that cannot be written, a plug-in or a setting it cannot
  // take, a render that fails or is stopped) leaves an older file as it was, and makes
  // none.
  CAudioFileWriter demoInput;
  if (o.demo) {
    if (CError* err = writeDemo(o, demoInput)) return fail(err);
    written.add(o.input, demoInput.replacement());
  }
  CAudioFileReader input;
  if (CError* err = input.open(o.demo ? demoInput.temporaryPath().c_str() : o.input.c_str())) return failed(err);
  CAudioFileReader sidechain;
  if (!o.sidechain.empty()) {
    if (CError* err = sidechain.open(o.sidechain.c_str())) return failed(err);
  }
  if (const int status = refuseSampleRates(o, input, sidechain); status >= 0) return status;

  std::unique_ptr<CPluginInstance> plugin;
  if (CError* err = openVst3Plugin(o.plugin.c_str(), o.className.c_str(), plugin)) return failed(err);
  const CSettingsNoticePrinter notices(*plugin);

  // The buses take the files' layouts, or the render is refused before it starts.
  CBusLayout layout;
  CBusChoice mainBus;
  if (const int status = chooseLayout(o, *plugin, input, sidechain, layout, mainBus); status >= 0) return status;

  // A side-chain at another sample rate is resampled to the input's as it is read.
  CAudioSource* key = layout.sidechain ? &sidechain : nullptr;
  CResampledSource resampled;
  if (key && sidechain.sampleRate() != input.sampleRate()) {
    if (CError* err = resampled.open(sidechain, input.sampleRate())) return failed(err);
    key = &resampled;
    std::fprintf(stderr, "tarno-render: the side-chain %s is at %.0f Hz; it is resampled to the input's %.0f Hz.\n",
                 o.sidechain.c_str(), sidechain.sampleRate(), input.sampleRate());
  }

  if (CError* err = prepare(o, *plugin)) return failed(err);

  CRenderJob job;
  job.setup.maxBlockSize = o.blockSize;
  job.setup.format = o.format64 ? CSampleFormat::float64 : CSampleFormat::float32;
  job.setup.offline = o.offline;
  job.tempo = o.tempo;
  job.compensateLatency = o.compensate;
  job.sidechainSource = key;
  if (o.tail == "auto") {
    // The tail is known once the plug-in is set up for the input's rate.
    CProcessSetup probe = job.setup;
    probe.sampleRate = input.sampleRate();
    if (CError* err = plugin->setup(probe)) return failed(err);
    job.tailFrames = std::min<int64_t>(plugin->tailSamples(), static_cast<int64_t>(30.0 * input.sampleRate()));
  } else {
    job.tailFrames = static_cast<int64_t>(std::atof(o.tail.c_str()) * input.sampleRate() + 0.5);
  }

  // The default floating-point samples in a file type that holds none: its best depth.
  CFileSampleType bits = o.bits;
  CFileSampleType fit = bits;
  if (!fileTypeHolds(o.output.c_str(), bits, fit) && !o.bitsGiven && fit != bits) {
    std::fprintf(stderr, "tarno-render: %s holds no floating-point samples; it is written with %d-bit samples.\n",
                 o.output.c_str(), bitsOf(fit));
    bits = fit;
  }
  const int32_t outChannels = channelCount(layout.output);
  CAudioFileWriter output;
  // The output's channels are at the input's positions, unless the plug-in gives others.
  const uint32_t outMask = layout.output == layout.input ? mainBus.mask : waveChannelMaskOf(layout.output);
  if (CError* err = output.open(o.output.c_str(), input.sampleRate(), outChannels, bits, outMask,
                                input.frames() + job.tailFrames))
    return failed(err);
  written.add(o.output, output.replacement());

  CProgressLine progress(o.progress, input.sampleRate());
  job.progress = [&progress](int64_t done, int64_t total) { progress.update(done, total); };
  int64_t inFrames = 0, outFrames = 0;
  CError* err = renderStream(*plugin, input, input.frames(), job, output, inFrames, outFrames);
  progress.finish();
  if (err) return failed(err);
  // Every file is whole before any is put in place: a state that cannot be written
  // leaves the older output, and demo input, too.
  if ((err = output.finish()) || (err = finishStateFile(o, *plugin, stateFile, written))) return failed(err);
  // The files go in place, or are put back, whole, and the tool says which (the lines
  // of a render, or what it put back): an ending signal waits until it has.
  const CSignalsHeld held;
  std::string said;
  if ((err = written.place(said))) return fail(err, said);
  if (!said.empty()) std::fprintf(stderr, "tarno-render: the files are in place%s.\n", said.c_str());
  if (o.demo) say("Demo input: %s (%.1f s, stereo, 48000 Hz)\n", o.input.c_str(), o.demoSeconds);
  warnIfCutShort(o.input, input);
  if (key) {
    warnIfCutShort(o.sidechain, sidechain);
    warnIfSidechainShorter(o.sidechain, sidechain, inFrames, input.sampleRate());
  }
  if (!o.saveState.empty()) say("State: %s\n", o.saveState.c_str());
  char where[PATH_MAX];
  const char* shown = realpath(o.output.c_str(), where) ? where : o.output.c_str();
  say("Rendered %s through %s (%s; %d-bit, block %d%s).\n", o.input.c_str(), plugin->name().c_str(), o.plugin.c_str(),
      o.format64 ? 64 : 32, o.blockSize, o.offline ? ", offline" : "");
  say("Output: %s (%.2f s, %d %s, %.0f Hz%s)\n", shown, outFrames / input.sampleRate(), outChannels,
      outChannels == 1 ? "channel" : "channels", input.sampleRate(), output.isRf64() ? ", RF64" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Standard input, output and error are open before anything else is: none of its files
  // takes their numbers.
  tarnotools::openStandardDescriptors();
  // Each line goes out whole as it is printed: a signal that ends the tool loses none
  // that it printed before.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  COptions options;
  const int status = parseArgs(argc, argv, options);
  if (status >= 0) return checkOutput(status);
  g_verbose = options.verbose;
  catchEndingSignals();
  // Whatever goes wrong ends in one line (an output being written is removed as the
  // stack unwinds).
  try {
    return checkOutput(run(options));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tarno-render: out of memory.\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarno-render: %s\n", sentence(e.what()).c_str());
  }
  return 1;
}
