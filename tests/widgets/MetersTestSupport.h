// The fixture of the level-meter tests (on support/EditorParamFixture.h): the shared
// tree with "Meters.xml" (embedded as metersTestResources), the plug-in instance of
// "meter-plugin", and an editor root whose "ui" is made from "meter-editor" (interface
// client, group selector, visualisation exchange with a timer that never ticks by
// itself, ranges, the tests' palette). Records reach the exchange as "viz-data" bodies
// written byte by byte.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Meters/CAudioVizData.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Streams/CMemoryReader.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "UI/Controls/Knobs/CKnob.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CVizExchange.h"
#include "UI/Meters/CVizListener.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "shell/LinkTestSupport.h"
#include "support/EditorParamFixture.h"
#include "view/ViewTestSupport.h"

namespace bvk {
extern const CResourceTableEntry metersTestResources[];
}

namespace metertest {

using bvk::CAttrMap;
using bvk::CError;
using bvk::CLevelMeter;
using bvk::CLevelMeterListener;
using bvk::CObject;
using bvk::CString;
using bvk::CView;
using bvk::CVizExchange;
using bvk::CWindowRenderer;
using paramtest::Err;
using paramtest::str;
using viewtest::placed;
using viewtest::TreeNode;
using Attrs = std::vector<std::pair<std::string, std::string>>;

inline void registerMeterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  viewtest::registerClasses();
  bvk::CResourceReader::registerTable(bvk::metersTestResources);
}

// ---- records ------------------------------------------------------------------------------

// One meter record as the audio side writes it.
struct MeterRecord {
  uint32_t channel = 0;
  uint32_t group = 0;
  uint32_t band = 0;
  double time = 0.0;
  double level = 0.0;
  double peak = 0.0;
  uint32_t slot = 0xFFFFFFFF;
  uint32_t kind = 0;  // 0 meter; others are passed over by length
};

// A "viz-data" body: now, then sections of records by source name, then the end mark.
struct VizBody {
  std::vector<uint8_t> b;
  explicit VizBody(double now) { f64(now); }
  VizBody& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  VizBody& f64(double v) {
    uint64_t u = 0;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
    return *this;
  }
  VizBody& section(const std::string& source, const std::vector<MeterRecord>& records) {
    u32(static_cast<uint32_t>(records.size()));
    u32(static_cast<uint32_t>(source.size()));
    b.insert(b.end(), source.begin(), source.end());
    for (const MeterRecord& r : records) {
      u32(r.kind);
      u32(r.kind == 0 ? 40 : 24);
      u32(r.channel).u32(r.group).u32(r.band).f64(r.time).u32(r.slot);
      if (r.kind == 0) f64(r.level).f64(r.peak);
    }
    return *this;
  }
  std::vector<uint8_t> done() {
    u32(0);
    return b;
  }
};

// A receiver that records what it hears.
class RecordingReceiver : public bvk::CVizListener {
 public:
  int timeouts = 0;
  std::vector<double> levels;
  std::vector<double> times;
  [[nodiscard]] CError* onVizTimeout() override {
    ++timeouts;
    return nullptr;
  }
  [[nodiscard]] CError* onVizData(const CString&, const bvk::CAudioVizData* record) override {
    const auto* m = dynamic_cast<const bvk::CAudioVizDataMeter*>(record);
    levels.push_back(m ? m->level : -1.0);
    times.push_back(record->time);
    return nullptr;
  }
};

// ---- the fixture --------------------------------------------------------------------------

class MeterTest : public tarnotest::EditorParamFixture {
 protected:
  bvk::CAudioInterfaceClient* client = nullptr;
  CVizExchange* exchange = nullptr;
  viewtest::CTestPalette* palette = nullptr;

  void SetUp() override {
    registerMeterClasses();
    openEditor("Meters.xml", "meter-plugin", {"threshold", "threshold-enable", "peaktime"}, "meter-editor");
    if (HasFatalFailure()) return;
    client = dynamic_cast<bvk::CAudioInterfaceClient*>(ui->findObject(CString(".interface-client")));
    exchange = dynamic_cast<CVizExchange*>(ui->findObject(CString(".viz-exchange")));
    palette = dynamic_cast<viewtest::CTestPalette*>(ui->findObject(CString(".palette")));
    ASSERT_NE(client, nullptr);
    ASSERT_NE(exchange, nullptr);
    ASSERT_NE(palette, nullptr);
    poll();
    pump.runPending();
  }

  // Hands a body to the exchange as the interface client would.
  void send(VizBody body) {
    std::vector<uint8_t> bytes = body.done();
    bvk::CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    Err err(exchange->receiveVizData(reader));
    EXPECT_FALSE(err.failed()) << err.all();
  }
  // One body at now with one section.
  void sendRecords(double now, const std::string& source, const std::vector<MeterRecord>& records) {
    VizBody body(now);
    body.section(source, records);
    send(std::move(body));
  }
  // Ticks of the exchange, each after dt seconds of the main loop's clock.
  void tick(int count, double dt = 1.0 / 30) {
    for (int i = 0; i < count; ++i) {
      pump.advance(dt);
      Err err(exchange->onTimer());
      EXPECT_FALSE(err.failed()) << err.all();
    }
  }

  // ---- trees --------------------------------------------------------------------------
  // A listener child of a meter.
  static TreeNode listenerNode(const std::string& source, Attrs more = {}) {
    Attrs a = {{"viz-name", source}, {"group-selector", "ui.group-selector"}};
    a.insert(a.end(), more.begin(), more.end());
    return TreeNode{"ui:level-meter-listener", "listener", a, {}};
  }
  // A vertical meter of the range -60 .. 0 with one listener of "in".
  static TreeNode meterNode(const char* name, int x, int y, int w, int h, Attrs more = {},
                            std::vector<TreeNode> extra = {}) {
    Attrs a = {{"min-max", "ui.range60"},    {"combo-mode", "max"},   {"combo-mode-peak", "max"},
               {"lamp-size", "10"},          {"is-vertical", "true"}, {"group-selector", "ui.group-selector"},
               {"out-format", "%.1f"},
               {"color", "LevelMeter"}};
    for (const auto& m : more) {
      bool replaced = false;
      for (auto& e : a)
        if (e.first == m.first) {
          e.second = m.second;
          replaced = true;
        }
      if (!replaced) a.push_back(m);
    }
    std::vector<TreeNode> kids = {listenerNode("in")};
    for (TreeNode& e : extra) kids.push_back(std::move(e));
    return placed("ui:level-meter", name, x, y, w, h, a, std::move(kids));
  }
  // A meter in a window of its own, laid out and prepared once.
  CLevelMeter* openMeter(Attrs more = {}, int w = 30, int h = 200, std::vector<TreeNode> extra = {}) {
    openWindow("main", w + 20, h + 20, {meterNode("meter", 10, 10, w, h, std::move(more), std::move(extra))});
    CLevelMeter* m = find<CLevelMeter>("ui.main.meter");
    if (m && window) frame();
    return m;
  }
  static CLevelMeterListener* listenerOf(CLevelMeter* m, int index = 0) {
    return m && index < m->listeners.count ? m->listeners[index] : nullptr;
  }
};

}  // namespace metertest
