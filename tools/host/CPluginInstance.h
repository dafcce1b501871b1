// The host library's view of one plug-in instance: what a host does with a plug-in,
// behind one interface that does not depend on the plug-in format. A backend (the
// VST 3 one loads a bundle, CVst3Host.h) creates the instance; callers (tests, the
// render tool, benchmarks) drive it only through this interface.
//
// Order of use, as a host:
//   setBusLayout (inactive only), setup (inactive only), activate,
//   process ... process, deactivate; parameters, state, latency and tail at any time
//   outside process. Destroying the instance deactivates and unloads it.
//
// One thread drives an instance (set-up, process, parameters); the plug-in may call
// back (edits, restart requests) from any thread. A DAW's user-interface thread may
// set parameters (setParam) while its audio thread processes: the VST 3 backend hands
// the processor's part to the audio thread through a queue under a lock, which the
// next process call drains into its parameter changes.
//
// Failing operations return a CError* that the caller owns (null is success).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bvk {
class CError;
}

namespace bvk::host {

class CEditorHost;

// Speaker arrangements: a bit per speaker, in the VST 3 layout.
namespace speakers {
constexpr uint64_t mono = 1ull << 19;  // M
constexpr uint64_t stereo = 0x3;       // L R
constexpr uint64_t surround51 = 0x3F;  // L R C Lfe Ls Rs
}  // namespace speakers

// Number of channels (set bits) of an arrangement.
int32_t channelCount(uint64_t arrangement);
// "mono", "stereo", the usual surround layouts ("3.0", "quad", "5.0", "5.1", "6.1", "7.1"
// with side channels, "7.1 wide" with left and right of centre), or the channel count
// ("4 ch").
std::string arrangementName(uint64_t arrangement);
// The speaker names of an arrangement, lowest bit first ("L", "R", "C", "Lfe", ...), as a
// VST 3 host reports them to a plug-in when it sets the bus arrangement.
std::vector<std::string> speakerNames(uint64_t arrangement);

enum class CSampleFormat : uint8_t { float32, float64 };

// Largest host block a set-up may ask for.
constexpr int32_t maxHostBlock = 8192;

// The sample rates a set-up may ask for.
constexpr double minHostSampleRate = 8000.0;
constexpr double maxHostSampleRate = 384000.0;

struct CProcessSetup {
  double sampleRate = 48000.0;  // minHostSampleRate to maxHostSampleRate
  int32_t maxBlockSize = 512;   // 1 to maxHostBlock samples
  CSampleFormat format = CSampleFormat::float32;
  bool offline = false;  // rendering faster than real time (the plug-in may work harder)
};

// Main input, main output and side-chain input arrangements; side-chain 0 is off.
struct CBusLayout {
  uint64_t input = speakers::stereo;
  uint64_t output = speakers::stereo;
  uint64_t sidechain = 0;
};

// One sample-accurate parameter change: normalised value (0..1) at a sample offset
// within the host block it is given with.
struct CParamEvent {
  uint32_t id = 0;
  int32_t offset = 0;
  double value = 0.0;
};

struct CParamInfo {
  uint32_t id = 0;
  std::string title;
  std::string units;
  int32_t stepCount = 0;  // 0: continuous
  double defaultValue = 0.0;
  bool automatable = false;
  bool readOnly = false;
  bool bypass = false;
  bool programChange = false;
  bool hidden = false;
};

// One host block. Channel pointers point to float or double samples as the set-up
// says, one array per channel of the bus's arrangement, each of frames samples;
// output may be the same memory as input. Events are sorted by offset, every offset
// within [0, frames).
struct CProcessBlock {
  int32_t frames = 0;
  const void* const* input = nullptr;
  void* const* output = nullptr;
  const void* const* sidechain = nullptr;  // null: silence on an active side-chain
  const CParamEvent* events = nullptr;
  int32_t eventCount = 0;
  double tempo = 120.0;      // beats per minute
  int64_t position = 0;      // project time of the first sample, in samples
  bool playing = true;
  // The block's process mode: the set-up's, or one of its own (a DAW may mark the blocks
  // of an offline export offline after a real-time set-up).
  enum class Mode : uint8_t { asSetUp, realtime, offline };
  Mode mode = Mode::asSetUp;
};

// What the plug-in told the host's edit handler, in order: a gesture's begin and end
// and each value change inside it (or alone).
struct CHostEdit {
  enum Kind : uint8_t { begin, perform, end };
  Kind kind = perform;
  uint32_t id = 0;
  double value = 0.0;
};

// A program list the plug-in told the host had changed: the list's id and the program
// whose name changed (-1: any of them, or how many there are).
struct CProgramListChange {
  int32_t listId = 0;
  int32_t program = -1;
};

// The plug-in's state: its processor part and, for plug-ins whose editing side is a
// separate object, that object's own part (empty otherwise).
struct CPluginState {
  std::vector<uint8_t> component;
  std::vector<uint8_t> controller;
};

// The process calls made and the samples they processed. A caller that measures time
// reads its clock around a whole run of calls: one clock read costs about as much as a
// short block's processing.
struct CProcessStats {
  uint64_t calls = 0;
  uint64_t frames = 0;
};

// One audio bus of a block as a DAW hands it to a plug-in in its own calls
// (CPluginInstance::dawProcess): the channel count the DAW passes, which need not be the
// count of the bus's arrangement (a DAW may hand a mono bus two buffers, the second a
// silent one of its own), the channel pointers (float or double as the set-up says;
// for an input bus the plug-in only reads them) and the silence flags.
struct CDawBus {
  int32_t channels = 0;
  void* const* buffers = nullptr;
  uint64_t silenceFlags = 0;
};

// A block of the DAW's own calls: the block's length, events, tempo and position as in
// CProcessBlock (its channel pointers are not read) and every audio bus as the DAW
// hands it, at most maxDawBuses of each direction.
struct CDawBlock {
  static constexpr int32_t maxDawBuses = 8;
  CProcessBlock block;
  const CDawBus* inputs = nullptr;
  int32_t inputCount = 0;
  const CDawBus* outputs = nullptr;
  int32_t outputCount = 0;
};

class CPluginInstance {
 public:
  virtual ~CPluginInstance() = default;
  CPluginInstance(const CPluginInstance&) = delete;
  CPluginInstance& operator=(const CPluginInstance&) = delete;

  // The class name and its id as 32 hexadecimal digits.
  virtual const std::string& name() const = 0;
  virtual const std::string& classId() const = 0;

  // ---- buses (inactive only) -------------------------------------------------------
  // Asks for a layout. The plug-in may offer another one instead: layout is set to
  // what it accepted (read back from it) and accepted tells whether that is what was
  // asked. A side-chain asked of a plug-in without one is off in the result.
  [[nodiscard]] virtual CError* setBusLayout(CBusLayout& layout, bool* accepted) = 0;
  virtual const CBusLayout& busLayout() const = 0;
  virtual bool hasSidechainInput() const = 0;

  // ---- processing ------------------------------------------------------------------
  [[nodiscard]] virtual CError* setup(const CProcessSetup& setup) = 0;
  virtual const CProcessSetup& processSetup() const = 0;
  [[nodiscard]] virtual CError* activate() = 0;
  virtual void deactivate() = 0;
  virtual bool isActive() const = 0;
  // One host block of at most the set-up's maximum block size; active only. Parameter
  // changes made through setParam or reported by the plug-in's edits since the last
  // block are delivered at offset 0 before the block's own events. Processing runs
  // with flush-to-zero and denormals-are-zero on; the caller's mode is restored after.
  [[nodiscard]] virtual CError* process(const CProcessBlock& block) = 0;
  // Values the plug-in reported from its last process call (read-only parameters such
  // as meters), in the order it gave them.
  virtual const std::vector<CParamEvent>& processOutputs() const = 0;
  virtual const CProcessStats& processStats() const = 0;
  virtual void resetProcessStats() = 0;

  // ---- parameters ------------------------------------------------------------------
  virtual int32_t paramCount() const = 0;
  virtual bool paramInfo(int32_t index, CParamInfo& info) const = 0;
  // The parameter whose title is name (exactly, else ignoring case), or whose id is
  // name written as a decimal number; false when none is.
  virtual bool findParam(const char* name, uint32_t& id) const = 0;
  // The editing side's normalised value.
  virtual double paramValue(uint32_t id) const = 0;
  // Sets the editing side's value and hands it to the processor with the next block.
  [[nodiscard]] virtual CError* setParam(uint32_t id, double normalised) = 0;
  // The plug-in's own text for a value, and its parsing of a text into a value.
  virtual bool paramText(uint32_t id, double normalised, std::string& text) const = 0;
  virtual bool parseParamText(uint32_t id, const char* text, double& normalised) const = 0;

  // ---- state -----------------------------------------------------------------------
  [[nodiscard]] virtual CError* saveState(CPluginState& state) = 0;
  // The editing side follows the loaded state.
  [[nodiscard]] virtual CError* loadState(const CPluginState& state) = 0;

  // ---- timing ----------------------------------------------------------------------
  virtual uint32_t latencySamples() = 0;
  virtual uint32_t tailSamples() = 0;
  // True once after the plug-in asked the host to read its latency again.
  virtual bool takeLatencyChanged() = 0;

  // ---- what the plug-in told the host ----------------------------------------------
  virtual std::vector<CHostEdit> takeEdits() = 0;
  // What the plug-in's settings stores could not do (a damaged settings item kept aside,
  // one not saved), each notice one line of text, taken once: what the plug-in's editor
  // would show. Empty for a plug-in that offers none (bvk::ISettingsNotices).
  virtual std::vector<std::string> takeSettingsNotices() { return {}; }
  // The program-list changes the plug-in reported since the last call, in order (none
  // from a backend without program lists).
  virtual std::vector<CProgramListChange> takeProgramListChanges();

  // ---- editor ----------------------------------------------------------------------
  // Opens the plug-in's editor in the editor harness (CEditorHost.h) on an X display
  // (null or empty: DISPLAY); an error when the plug-in has no editor or it refuses to
  // open. The harness must go before the instance. Defined by the editor harness's
  // library (tarno_host_editor), so that only programs that open windows link X11.
  // With sameRunLoopAs, the editor's plug frame offers that harness's run loop.
  [[nodiscard]] CError* openEditor(const char* display, std::unique_ptr<CEditorHost>& editor,
                     const CEditorHost* sameRunLoopAs = nullptr);
  // The plug-in's editor view (a Steinberg::IPlugView with one reference for the
  // caller), or an error when the plug-in has none.
  [[nodiscard]] virtual CError* createEditorView(void*& view);

  // ---- a DAW's own calls ---------------------------------------------------------------
  // The plug-in's calls one by one, in whatever order and on whatever thread a DAW makes
  // them (the calls above pair and order them as a careful host does). A backend that
  // offers none answers each with an error. The instance's own view of its buses follows
  // (busLayout, and the buses process hands over).
  // Activation of one audio bus (by direction and index) on its own.
  [[nodiscard]] virtual CError* dawActivateBus(bool input, int32_t index, bool active);
  // setBusArrangements with one arrangement per audio bus (inputs: main, then the
  // side-chain), nothing else; accepted is the plug-in's answer. The arrangements are
  // read back afterwards.
  [[nodiscard]] virtual CError* dawSetArrangements(const std::vector<uint64_t>& inputs, const std::vector<uint64_t>& outputs,
                                     bool& accepted);
  // The arrangement of every audio bus as the plug-in reports it now.
  [[nodiscard]] virtual CError* dawArrangements(std::vector<uint64_t>& inputs, std::vector<uint64_t>& outputs);
  // The component's setActive and the processor's setProcessing, each on its own.
  [[nodiscard]] virtual CError* dawSetActive(bool active);
  [[nodiscard]] virtual CError* dawSetProcessing(bool processing);
  // The processor's setupProcessing on its own, whatever the activation (a DAW may make
  // it on its process thread between setActive(false) and setActive(true)); later blocks
  // take its rate and sample format.
  [[nodiscard]] virtual CError* dawSetup(const CProcessSetup& setup);
  // One block with the buses as the DAW hands them; the component must be active.
  [[nodiscard]] virtual CError* dawProcess(const CDawBlock& block);

 protected:
  CPluginInstance() = default;
};

}  // namespace bvk::host
