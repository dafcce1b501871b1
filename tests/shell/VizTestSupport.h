// Helpers of the visualisation collector tests: the fixture description "Viz.xml"
// (embedded as vizTestResources), plug-in instances made from its templates, the
// block loop's part at the start of a host block, meter records and a reader of the
// "viz-data" payload.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Meters/CAudioVizCollector.h"
#include "Audio/Meters/CAudioVizData.h"
#include "Audio/Meters/CAudioVizSlotManager.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeList.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/Streams/CMemoryReader.h"
#include "Platform/CMainLoop.h"
#include "param/ParamTestSupport.h"
#include "support/ProductTables.h"

namespace bvk {
extern const CResourceTableEntry vizTestResources[];
}

namespace viztest {

using bvk::CAudioParam;
using bvk::CAudioVizCollector;
using bvk::CAudioVizData;
using bvk::CAudioVizDataMeter;
using bvk::CAudioVizSlotManager;
using bvk::CError;
using bvk::CString;
using paramtest::Bytes;
using paramtest::str;

// The fixture's shared tree.
class VizTree : public paramtest::SharedTree {
 public:
  VizTree() : SharedTree(load()) {}

 private:
  static const char* load() {
    static bool registered = false;
    if (!registered) {
      tarnotest::registerProductTables();
      bvk::CResourceReader::registerTable(bvk::vizTestResources);
    }
    registered = true;
    return "Viz.xml";
  }
};

// One plug-in instance made from a template of the fixture under the shared root.
struct VizPlugin {
  VizPlugin(paramtest::SharedTree& tree, const char* templateName, const char* name) {
    CError* err = tree.root->createChild(object, CString(templateName), CString(name), true, nullptr, nullptr);
    EXPECT_EQ(err, nullptr) << str(CError::toString(err));
    CError::destroy(err);
    if (!object) return;
    env = dynamic_cast<bvk::CAudioEnv*>(object->findObject(CString(".audio-env")));
    params = dynamic_cast<bvk::CAudioParamCollector*>(object->findObject(CString(".param-collector")));
    viz = dynamic_cast<CAudioVizCollector*>(object->findObject(CString(".viz-collector")));
  }

  // The block loop at the first sub-block of a host block of n samples: under the
  // environment's lock the block end time, the visualisation rate and the collector's
  // hand-over; then the queued parameter changes and the collector's update (or the
  // other way round), and the list is freed.
  void hostBlock(uint32_t samples = 512, bool updateFirst = false) {
    CAudioVizCollector::CListenerChangeList* changes = nullptr;
    bool exportChanged = false;
    {
      bvk::CSpinLockGuard guard(env->spinLock);
      env->blockEndTime = samples / env->sampleRate + env->songTime;
      env->vizRate = env->requestedVizRate;
      changes = viz->takeListenerChanges();
      exportChanged = viz->takeExportParamChanged();
    }
    if (!updateFirst) params->applyQueuedChanges();
    viz->audioUpdate(changes, exportChanged);
    if (updateFirst) params->applyQueuedChanges();
    CAudioVizCollector::freeListenerChanges(changes);
    env->advanceSongTime(samples);
  }

  // A parameter of "plugin.modMain.<name>" with its definition attached.
  CAudioParam* param(const char* name) {
    CAudioParam* p = params->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
    bvk::CArray<bvk::CAudioParamDefRemap*> remaps;
    bvk::CAudioParamDefRemap pair{CString("plugin"), CString("audio")};
    remaps.append(&pair);
    EXPECT_TRUE(p->bindDefinition(remaps, nullptr, bvk::CParamUpdateContext())) << name;
    return p;
  }
  void setNumber(const char* name, int32_t element, double value) {
    CAudioParam* p = param(name);
    bvk::CParamLock lock(p, nullptr);
    p->writeElement(0, element, value, nullptr, &lock, bvk::CParamUpdateContext());
  }
  void setText(const char* name, int32_t element, const char* text) {
    CAudioParam* p = param(name);
    bvk::CParamLock lock(p, nullptr);
    p->setString(0, element, CString(text), nullptr, &lock, bvk::CParamUpdateContext());
  }

  // "<source>-enable" as the editor sees it and as the audio thread sees it (-1 while
  // the parameter or its value does not exist).
  CAudioParam* enableParam(const char* source) {
    auto* node = params->params.find(CString((std::string(source) + "-enable").c_str()));
    return node ? &node->value : nullptr;
  }
  double enableValue(const char* source) {
    CAudioParam* p = enableParam(source);
    return p && p->values.formatValid ? p->values.readValue(0, 0, 0) : -1.0;
  }
  double enableAudioValue(const char* source) {
    CAudioParam* p = enableParam(source);
    return p && p->audioValues.formatValid ? p->audioValues.getValue(0, 0, -1.0) : -1.0;
  }

  bvk::CObject* object = nullptr;
  bvk::CAudioEnv* env = nullptr;
  bvk::CAudioParamCollector* params = nullptr;
  CAudioVizCollector* viz = nullptr;
};

inline CAudioVizDataMeter* meter(uint32_t group, double level, double time = 0.0) {
  auto* m = new CAudioVizDataMeter();
  m->groupIndex = group;
  m->elementIndex = 1;
  m->level = level;
  m->peak = level * 2;
  m->time = time;
  return m;
}

// What a "viz-data" payload holds.
struct Record {
  uint32_t group;
  uint32_t slot;
  double time;
  double level;
};
struct Section {
  std::string source;
  std::vector<Record> records;
};
struct Payload {
  double endTime = 0.0;
  std::vector<Section> sections;
  std::string error;  // empty when the payload was read to its end
};

inline Payload readPayload(const Bytes& bytes) {
  Payload p;
  paramtest::Reader r(bytes);
  paramtest::Err e(r.reader->readDouble(p.endTime));
  for (;;) {
    if (e.failed()) break;
    uint32_t count = 0;
    CString source;
    e.err = CAudioVizData::readSectionHeader(*r.reader, count, source);
    if (e.failed() || count == 0) break;
    Section s{str(source), {}};
    for (uint32_t i = 0; i < count && !e.failed(); ++i) {
      CAudioVizData* rec = nullptr;
      e.err = CAudioVizData::readRecord(*r.reader, rec);
      auto* m = dynamic_cast<CAudioVizDataMeter*>(rec);
      if (m) s.records.push_back({m->groupIndex, m->exportSlot, m->time, m->level});
      delete rec;
    }
    p.sections.push_back(s);
  }
  p.error = e.first();
  if (p.error.empty() && !r.atEnd()) p.error = "bytes after the end marker";
  return p;
}

inline Bytes vizData(CAudioVizCollector* viz, double rate = 30.0) {
  return paramtest::written([&](bvk::COutputStream& out) { return viz->writeVizData(out, rate); });
}

// The levels of the records of one source in a payload (in payload order).
inline std::vector<double> levelsOf(const Payload& p, const std::string& source) {
  std::vector<double> out;
  for (const Section& s : p.sections)
    if (s.source == source)
      for (const Record& r : s.records) out.push_back(r.level);
  return out;
}

// The collectors' flushes run only when a test says so; every test starts with a new
// export-slot table.
class VizTest : public ::testing::Test {
 protected:
  struct TableReset {
    ~TableReset() { CAudioVizSlotManager::destroyTable(); }
  };
  VizTest() { EXPECT_TRUE(pump.attach()); }
  TableReset tableReset;  // after the instances have left the table
  bvk::CMainLoopPump pump;
  VizTree tree;
};

}  // namespace viztest
