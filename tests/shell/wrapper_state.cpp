// The plug-in wrapper's host state (save, load, damaged states) and the host
// library's in-process backend that drives the wrapper the way a host does.
#include <cmath>
#include <cstring>

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "WrapperTestSupport.h"
#include "tools/host/CWrapperHost.h"

namespace shelltest {
namespace {

using Bytes = std::vector<uint8_t>;
using V = std::vector<double>;

struct StateReady : Ready {
  Bytes save() {
    bvk::CWriteSeqBuffer buffer;
    paramtest::Err err(w.writeState(buffer));
    EXPECT_FALSE(err.failed()) << err.all();
    bvk::CByteArray out;
    buffer.moveTo(out);
    return Bytes(out.data, out.data + out.size);
  }
  [[nodiscard]] CError* load(const Bytes& b) {
    bvk::CMemoryReader reader(b.data(), static_cast<int32_t>(b.size()));
    return w.readState(reader);
  }
  // Every stored parameter's group 0 (numbers, or texts as their lengths and bytes).
  std::vector<std::string> snapshot() {
    std::vector<std::string> out;
    for (const char* name : {"mix", "label", "probe.gain", "io-params.in-routing", "io-params.group-names",
                             "io-params.in-channel-names", "io-params.sidechain", "io-params.grouping"}) {
      bvk::CAudioParam* p = w.param(name);
      bvk::CParamLock lock(p, nullptr);
      std::string s = name;
      for (int32_t g = 0; g < p->values.getGroupCount(); ++g) {
        s += " |";
        if (p->values.isItemType())
          for (const auto& t : paramtest::texts(p->values, g)) s += " " + t;
        else
          for (double v : paramtest::row(p->values, g)) s += " " + std::to_string(v);
      }
      out.push_back(s);
    }
    out.push_back(str(w.registry->getCurrentPresetName()));
    return out;
  }
  void edit() {
    w.writeNumbers("mix", {4, 5, 6, 7});
    bvk::CAudioParam* mix = w.param("mix");
    {
      bvk::CParamLock lock(mix, nullptr);
      mix->writeElement(2, 1, 9.5, nullptr, &lock, bvk::CParamUpdateContext());
    }
    w.writeText("label", 0, "Second");
    w.writeNumbers("probe.gain", {0.125});
    w.writeNumbers("io-params.in-routing", {2, 1});
  }
};

Bytes compressed(const bvk::CByteArray& image) {
  bvk::CWriteSeqBuffer buffer;
  CError::destroy(buffer.writeCompressedData(image, CAudioWrapper::stateBlockId));
  bvk::CByteArray out;
  buffer.moveTo(out);
  return Bytes(out.data, out.data + out.size);
}

// The preset image inside a state.
bvk::CByteArray imageOf(const Bytes& state) {
  bvk::CMemoryReader reader(state.data(), static_cast<int32_t>(state.size()));
  bvk::CByteArray image;
  CError::destroy(reader.readCompressedData(image, CAudioWrapper::stateBlockId));
  return image;
}

uint32_t le32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(WrapperState, RoundTripRestoresEveryStoredValueAndTheName) {
  StateReady r;
  r.edit();
  const auto edited = r.snapshot();
  const Bytes state = r.save();
  ASSERT_GT(state.size(), 12u);
  EXPECT_EQ(std::string(state.begin(), state.begin() + 4), "aprs");
  EXPECT_EQ(le32(state, 4), static_cast<uint32_t>(imageOf(state).size));
  // Saving again gives the same bytes.
  EXPECT_EQ(r.save(), state);

  r.w.writeNumbers("mix", {0});
  r.w.writeText("label", 0, "Third");
  r.w.writeNumbers("io-params.in-routing", {1, 2});
  EXPECT_NE(r.snapshot(), edited);
  SHELL_ASSERT_OK(r.load(state));
  EXPECT_EQ(r.snapshot(), edited);

  // Into a fresh instance.
  TestWrapper other;
  SHELL_ASSERT_OK(other.init());
  other.postInit();
  bvk::CMemoryReader reader(state.data(), static_cast<int32_t>(state.size()));
  SHELL_ASSERT_OK(other.readState(reader));
  EXPECT_EQ(other.numbers("mix"), r.w.numbers("mix"));
  EXPECT_EQ(other.texts("label"), (std::vector<std::string>{"Second"}));
}

TEST(WrapperState, EveryTruncatedOrBitFlippedStateIsRefusedAndChangesNothing) {
  StateReady r;
  r.edit();
  const Bytes state = r.save();
  r.w.writeNumbers("mix", {8, 8});
  r.w.writeText("label", 0, "Kept");
  const auto before = r.snapshot();
  for (size_t n = 0; n < state.size(); ++n) {
    paramtest::Err err(r.load(Bytes(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(n))));
    ASSERT_TRUE(err.failed()) << "length " << n;
  }
  EXPECT_EQ(r.snapshot(), before);
  // A flip is refused unless the compressed stream still inflates to the very same
  // preset image (bits that deflate ignores, such as the lengths of codes no symbol
  // uses): then the state is the saved one.
  const bvk::CByteArray image = imageOf(state);
  int accepted = 0;
  for (size_t i = 0; i < state.size(); ++i)
    for (int bit = 0; bit < 8; ++bit) {
      Bytes damaged = state;
      damaged[i] = static_cast<uint8_t>(damaged[i] ^ (1u << bit));
      paramtest::Err err(r.load(damaged));
      if (err.failed()) continue;
      ++accepted;
      const bvk::CByteArray same = imageOf(damaged);
      ASSERT_TRUE(same.size == image.size && std::memcmp(same.data, image.data, static_cast<size_t>(image.size)) == 0)
          << "byte " << i << " bit " << bit;
      r.w.writeNumbers("mix", {8, 8});
      r.w.writeText("label", 0, "Kept");
    }
  EXPECT_LT(accepted, static_cast<int>(state.size()));
  EXPECT_EQ(r.snapshot(), before);
  // The header's own checks give their messages.
  Bytes wrongId = state;
  wrongId[0] = 'x';
  EXPECT_NE(paramtest::Err(r.load(wrongId)).first().find("Invalid ID"), std::string::npos);
  Bytes wrongSize = state;
  wrongSize[4] ^= 1;
  EXPECT_NE(paramtest::Err(r.load(wrongSize)).first().find("Invalid CRC"), std::string::npos);
}

TEST(WrapperState, RefusesAnOversizedDeclarationAndDamagedContentsBeforeApplying) {
  StateReady r;
  const Bytes state = r.save();
  r.w.writeNumbers("mix", {3, 3});
  const auto before = r.snapshot();

  // A declared size beyond the bound, with a matching check: refused unread.
  Bytes huge(state.begin(), state.begin() + 12);
  const uint32_t size = 0xFFFFFF00u;
  for (int i = 0; i < 4; ++i) huge[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  {
    // The check of the size field is the CRC-32 of its four bytes.
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) {
      crc ^= huge[4 + static_cast<size_t>(i)];
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) huge[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
  }
  paramtest::Err tooLarge(r.load(huge));
  EXPECT_NE(tooLarge.first().find("at most"), std::string::npos) << tooLarge.all();

  // Well-formed blocks whose preset image is damaged inside.
  const bvk::CByteArray image = imageOf(state);
  bvk::CAudioPreset preset;
  {
    bvk::CMemoryReader reader(image.data, image.size);
    SHELL_ASSERT_OK(preset.load(reader));
  }
  ASSERT_NE(preset.values.get(CString("mix")), nullptr);
  auto saveImage = [](const bvk::CAudioPreset& p) {
    bvk::CWriteSeqBuffer buffer;
    CError::destroy(p.save(buffer));
    bvk::CByteArray out;
    buffer.moveTo(out);
    return out;
  };
  {
    // A value blob cut short: the other entries are not applied either.
    bvk::CAudioPreset cut;
    cut.assign(preset);
    bvk::CByteArray* blob = cut.values.get(CString("mix"));
    blob->setSize(blob->size - 3);
    EXPECT_TRUE(paramtest::Err(r.load(compressed(saveImage(cut)))).failed());
  }
  {
    // Another registry's preset.
    bvk::CAudioPreset foreign;
    foreign.assign(preset);
    foreign.name = CString("XXXX:Other");
    EXPECT_NE(paramtest::Err(r.load(compressed(saveImage(foreign)))).first().find("Incompatible preset."),
              std::string::npos);
  }
  {
    // An image that declares more entries than it holds.
    bvk::CByteArray lying(image);
    const int32_t nameLength = static_cast<int32_t>(le32(Bytes(image.data, image.data + 4), 0));
    lying.data[4 + nameLength + 3] = 0x7F;
    EXPECT_TRUE(paramtest::Err(r.load(compressed(lying))).failed());
  }
  EXPECT_TRUE(paramtest::Err(r.load(Bytes())).failed());
  EXPECT_EQ(r.snapshot(), before);
}

TEST(WrapperState, ValuesStoredForGroupsBeyondTheParametersGroupsAreDroppedOnLoad) {
  StateReady r;
  const Bytes state = r.save();
  const bvk::CByteArray image = imageOf(state);
  bvk::CAudioPreset preset;
  {
    bvk::CMemoryReader reader(image.data, image.size);
    SHELL_ASSERT_OK(preset.load(reader));
  }
  // "mix" stored for 101 groups, group g holding g + 1 (clamped by its range), and the
  // text "label" for 12, where the plug-in has 8 groups.
  bvk::CAudioParam* mix = r.w.param("mix");
  bvk::CAudioParam* label = r.w.param("label");
  auto blobWithGroups = [](bvk::CAudioParam* p, const char* name, int32_t groups) {
    bvk::CAudioParamStorage st;
    std::string text;
    for (int32_t g = 0; g < groups; ++g) text += (g ? ";" : "") + std::to_string(p->values.isItemType() ? 7 : g + 1);
    {
      bvk::CParamLock lock(p, nullptr);
      st.setFormat(*p->info);
      paramtest::Err err(st.parseDefValues(CString(text.c_str()), *p->info));
      EXPECT_FALSE(err.failed()) << err.all();
    }
    EXPECT_EQ(st.getGroupCount(), groups);
    bvk::CWriteSeqBuffer buffer;
    CError::destroy(buffer.writeString(CString(name)));
    CError::destroy(st.save(buffer, -1));
    bvk::CByteArray out;
    buffer.moveTo(out);
    return out;
  };
  const int32_t groups = static_cast<int32_t>(r.w.getGroupCount());
  ASSERT_GT(groups, 1);
  bvk::CAudioPreset wide;
  wide.assign(preset);
  *wide.values.get(CString("mix")) = blobWithGroups(mix, "mix", 101);
  *wide.values.get(CString("label")) = blobWithGroups(label, "label", 12);
  bvk::CWriteSeqBuffer buffer;
  CError::destroy(wide.save(buffer));
  bvk::CByteArray wideImage;
  buffer.moveTo(wideImage);
  SHELL_ASSERT_OK(r.load(compressed(wideImage)));
  {
    bvk::CParamLock lock(mix, nullptr);
    EXPECT_EQ(mix->values.getGroupCount(), groups);
    EXPECT_EQ(paramtest::row(mix->values, groups - 1), V{static_cast<double>(groups)});
  }
  {
    bvk::CParamLock lock(label, nullptr);
    EXPECT_EQ(label->values.getGroupCount(), groups);
  }
  // Saved back with the parameter's groups only.
  bvk::CAudioPreset again;
  {
    const bvk::CByteArray saved = imageOf(r.save());
    bvk::CMemoryReader reader(saved.data, saved.size);
    SHELL_ASSERT_OK(again.load(reader));
  }
  for (const char* name : {"mix", "label"}) {
    const bvk::CByteArray* blob = again.values.get(CString(name));
    ASSERT_NE(blob, nullptr) << name;
    bvk::CMemoryReader reader(blob->data, blob->size);
    CString stored;
    SHELL_ASSERT_OK(reader.readString(stored));
    bvk::CAudioParamStorage st;
    bvk::CAudioParam* p = r.w.param(name);
    {
      bvk::CParamLock lock(p, nullptr);
      st.setFormat(*p->info);
    }
    SHELL_ASSERT_OK(st.load(reader));
    EXPECT_EQ(st.getGroupCount(), groups) << name;
  }
}

// ---- the host library's in-process backend ----------------------------------------------------

using bvk::host::CBusLayout;
using bvk::host::CParamEvent;
using bvk::host::CProcessBlock;
using bvk::host::CProcessSetup;
using bvk::host::CSampleFormat;
using bvk::host::CWrapperInstance;

struct Hosted {
  Framework fw;
  std::unique_ptr<CWrapperInstance> plugin;
  Hosted() {
    paramtest::Err err(bvk::host::openWrapperPlugin(plugin));
    EXPECT_FALSE(err.failed()) << err.all();
  }
  // One block of n frames of the signal in the set-up's format; returns channel 0 and 1.
  template <class S>
  std::vector<std::vector<double>> process(const std::vector<double>& signal, std::vector<CParamEvent> events = {},
                                           double tempo = 120.0) {
    const size_t n = signal.size();
    std::vector<S> a(signal.begin(), signal.end()), b(signal.begin(), signal.end());
    std::vector<S> oa(n, S(-7)), ob(n, S(-7));
    const void* ins[] = {a.data(), b.data()};
    void* outs[] = {oa.data(), ob.data()};
    CProcessBlock block;
    block.frames = static_cast<int32_t>(n);
    block.input = ins;
    block.output = outs;
    block.events = events.data();
    block.eventCount = static_cast<int32_t>(events.size());
    block.tempo = tempo;
    paramtest::Err err(plugin->process(block));
    EXPECT_FALSE(err.failed()) << err.all();
    return {std::vector<double>(oa.begin(), oa.end()), std::vector<double>(ob.begin(), ob.end())};
  }
};

std::vector<double> signal(size_t n) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(0.01 * static_cast<double>(i)) * 0.5;
  return v;
}

TEST(WrapperHost, ProcessesEveryRateBlockSizeAndFormat) {
  Hosted h;
  ASSERT_TRUE(h.plugin);
  EXPECT_EQ(h.plugin->name(), "Tarnotest");
  EXPECT_EQ(h.plugin->classId().substr(24), "61626364");
  CBusLayout layout;
  bool accepted = false;
  paramtest::Err err(h.plugin->setBusLayout(layout, &accepted));
  EXPECT_TRUE(accepted);
  for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    for (CSampleFormat format : {CSampleFormat::float32, CSampleFormat::float64}) {
      CProcessSetup setup;
      setup.sampleRate = rate;
      setup.maxBlockSize = 8192;
      setup.format = format;
      SHELL_ASSERT_OK(h.plugin->setup(setup));
      SHELL_ASSERT_OK(h.plugin->activate());
      EXPECT_EQ(h.plugin->wrapper().getSampleRate(), rate);
      EXPECT_EQ(h.plugin->tailSamples(), static_cast<uint32_t>(std::floor(2.5 * rate + 0.5)));
      for (size_t n : {size_t(1), size_t(37), size_t(512), size_t(1300), size_t(8192)}) {
        const auto in = signal(n);
        const auto out = format == CSampleFormat::float64 ? h.process<double>(in) : h.process<float>(in);
        for (size_t i = 0; i < n; ++i) {
          const double want = format == CSampleFormat::float64 ? in[i] : static_cast<double>(static_cast<float>(in[i]));
          ASSERT_EQ(out[0][i], want) << rate << " " << n << " " << i;
          ASSERT_EQ(out[1][i], want) << rate << " " << n << " " << i;
        }
      }
      h.plugin->deactivate();
    }
  // Outside the limits.
  CProcessSetup bad;
  bad.maxBlockSize = 8193;
  EXPECT_TRUE(paramtest::Err(h.plugin->setup(bad)).failed());
  bad.maxBlockSize = 0;
  EXPECT_TRUE(paramtest::Err(h.plugin->setup(bad)).failed());
}

TEST(WrapperHost, AutomationIsSampleAccurateAndHostFactsArrive) {
  Hosted h;
  ASSERT_TRUE(h.plugin);
  CProcessSetup setup;
  setup.sampleRate = 48000.0;
  setup.maxBlockSize = 2048;
  setup.format = CSampleFormat::float64;
  setup.offline = true;
  SHELL_ASSERT_OK(h.plugin->setup(setup));
  SHELL_ASSERT_OK(h.plugin->activate());
  uint32_t gain = 99;
  ASSERT_TRUE(h.plugin->findParam("gain", gain));
  EXPECT_EQ(gain, 0u);
  const std::vector<double> ones(1500, 1.0);
  auto out = h.process<double>(ones, {{gain, 700, 0.2}, {gain, 1100, 0.05}}, 140.0);
  EXPECT_EQ(out[0][699], 1.0);
  EXPECT_EQ(out[0][700], 2.0);
  EXPECT_EQ(out[0][1099], 2.0);
  EXPECT_EQ(out[1][1100], 0.5);
  EXPECT_EQ(out[1][1499], 0.5);
  EXPECT_DOUBLE_EQ(h.plugin->paramValue(gain), 0.05);
  // A host-side change lands at the start of the next block.
  SHELL_ASSERT_OK(h.plugin->setParam(gain, 0.3));
  EXPECT_DOUBLE_EQ(h.plugin->paramValue(gain), 0.3);
  out = h.process<double>(std::vector<double>(16, 1.0));
  EXPECT_EQ(out[0][0], 3.0);
  // Host facts of the blocks.
  CAudioWrapper& w = h.plugin->wrapper();
  auto numbers = [&](const char* name) {
    bvk::CAudioParam* p = w.collector->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
    bvk::CParamLock lock(p, nullptr);
    return paramtest::row(p->values, 0);
  };
  EXPECT_EQ(numbers("host-offline"), V({1.0}));
  EXPECT_EQ(numbers("host-bpm"), V({120.0}));
  EXPECT_EQ(numbers("host-oversampling-mode"), V({2.0}));
  out = h.process<double>(std::vector<double>(16, 1.0), {}, 140.0);
  EXPECT_EQ(numbers("host-bpm"), V({140.0}));
  h.plugin->setTrackName("Bus 3");
  bvk::CAudioParam* track = w.collector->getParam(CString("plugin.modMain.host-track-name"));
  EXPECT_EQ(str(track->getString(0, 0)), "Bus 3");
  // The side-chain follows the layout; names rewrite the routing.
  h.plugin->deactivate();
  CBusLayout layout;
  layout.sidechain = bvk::host::speakers::stereo;
  bool accepted = false;
  SHELL_ASSERT_OK(h.plugin->setBusLayout(layout, &accepted));
  EXPECT_TRUE(accepted);
  h.plugin->setChannelNames({"L", "R"}, {"SL", "SR"});
  SHELL_ASSERT_OK(h.plugin->activate());
  h.process<double>(std::vector<double>(16, 1.0));
  EXPECT_EQ(w.getSidechainChannelCount(), 2u);
  EXPECT_EQ(w.getInputChannelCount(), 4u);
  EXPECT_EQ(numbers("io-params.in-routing"), V({1, 2, 3, 4, 0, 0, 0, 0}));
  // Out-of-block events are refused.
  CProcessBlock block;
  block.frames = 4;
  double buf[4] = {};
  const void* ins[] = {buf, buf};
  void* outs[] = {buf, buf};
  block.input = ins;
  block.output = outs;
  CParamEvent late{gain, 4, 0.5};
  block.events = &late;
  block.eventCount = 1;
  EXPECT_TRUE(paramtest::Err(h.plugin->process(block)).failed());
}

TEST(WrapperHost, StateRoundTripsThroughTheHost) {
  Hosted h;
  ASSERT_TRUE(h.plugin);
  CProcessSetup setup;
  SHELL_ASSERT_OK(h.plugin->setup(setup));
  SHELL_ASSERT_OK(h.plugin->activate());
  SHELL_ASSERT_OK(h.plugin->setParam(0, 0.25));
  SHELL_ASSERT_OK(h.plugin->setParam(1, 0.5));
  h.process<float>(std::vector<double>(8, 0.0));
  bvk::host::CPluginState state;
  SHELL_ASSERT_OK(h.plugin->saveState(state));
  EXPECT_TRUE(state.controller.empty());
  SHELL_ASSERT_OK(h.plugin->setParam(0, 0.75));
  h.process<float>(std::vector<double>(8, 0.0));
  EXPECT_DOUBLE_EQ(h.plugin->paramValue(0), 0.75);
  SHELL_ASSERT_OK(h.plugin->loadState(state));
  EXPECT_DOUBLE_EQ(h.plugin->paramValue(0), 0.25);
  EXPECT_DOUBLE_EQ(h.plugin->paramValue(1), 0.5);
  state.component.resize(state.component.size() / 2);
  EXPECT_TRUE(paramtest::Err(h.plugin->loadState(state)).failed());
  EXPECT_DOUBLE_EQ(h.plugin->paramValue(0), 0.25);
}

// Automation the audio thread took before a state is loaded, still waiting for the main
// loop, does not overwrite the loaded values afterwards.
TEST(WrapperHost, PendingAutomationDoesNotOverwriteALoadedState) {
  Hosted h;
  ASSERT_TRUE(h.plugin);
  h.plugin->setMainLoopAfterProcess(false);
  SHELL_ASSERT_OK(h.plugin->setup(CProcessSetup()));
  SHELL_ASSERT_OK(h.plugin->activate());
  h.process<float>(std::vector<double>(8, 0.0), {{0, 0, 0.25}});
  h.plugin->runMainLoop();
  bvk::host::CPluginState state;
  SHELL_ASSERT_OK(h.plugin->saveState(state));
  h.process<float>(std::vector<double>(8, 0.0), {{0, 0, 0.75}});
  SHELL_ASSERT_OK(h.plugin->loadState(state));
  h.plugin->runMainLoop();
  EXPECT_DOUBLE_EQ(h.plugin->paramValue(0), 0.25);
  bvk::host::CPluginState again;
  SHELL_ASSERT_OK(h.plugin->saveState(again));
  EXPECT_EQ(again.component, state.component);
  const auto out = h.process<float>(std::vector<double>(8, 1.0));
  EXPECT_EQ(out[0][7], 2.5f);
}

}  // namespace
}  // namespace shelltest
