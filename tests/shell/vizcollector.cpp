// The visualisation collector: set-up, listeners and the "-enable" parameters, records
// held per source until requested and the "viz-data" payload, bounds, the audio
// thread's allocations, and posting while another thread requests.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "AllocCounter.h"
#include "VizTestSupport.h"

using namespace viztest;
using paramtest::Err;

namespace {

class VizCollector : public VizTest {};

// The 48-byte frame of a meter record of the instance itself.
void meterFrame(Bytes& b, uint32_t group, double time, double level, uint32_t slot = CAudioVizData::ownSlot) {
  paramtest::u32(b, 0);
  paramtest::u32(b, 40);
  paramtest::u32(b, 0);  // channel kind
  paramtest::u32(b, group);
  paramtest::u32(b, 1);  // element index
  paramtest::f64(b, time);
  paramtest::u32(b, slot);
  paramtest::f64(b, level);
  paramtest::f64(b, level * 2);
}

}  // namespace

TEST_F(VizCollector, InitFindsItsObjectsAndRefusesMissingOnes) {
  VizPlugin p(tree, "viz-plugin", "p1");
  ASSERT_NE(p.viz, nullptr);
  EXPECT_EQ(p.viz->env, p.env);
  EXPECT_EQ(p.viz->paramCollector, p.params);
  EXPECT_EQ(p.viz->enableDef, tree.find<bvk::CAudioParamDef>("audio.param-enable-viz"));
  EXPECT_EQ(p.viz->slotTable, nullptr);  // no "export-slot-param"
  EXPECT_EQ(paramtest::written([&](bvk::COutputStream& o) { return p.viz->writeExportSlotNames(o); }), Bytes(4, 0));

  struct Case {
    const char* templateName;
    const char* firstLine;
  };
  const Case cases[] = {
      {"bad-viz-env", "Object name attribute 'env' cannot be empty at p1.bad"},
      {"bad-viz-collector", "Name attribute 'param-collector' refers to object '^audio-env' ('p1.audio-env') of "
                            "incompatible type at p1.bad"},
  };
  for (const Case& c : cases) {
    CAudioVizCollector* bad = nullptr;
    Err e(p.object->createChild(bad, CString(c.templateName), CString("bad"), true, nullptr, nullptr));
    EXPECT_EQ(e.first().rfind(c.firstLine, 0), 0u) << c.templateName << ": " << e.all();
    bvk::CObject::destroyTree(p.object->findObject(CString(".bad")));
  }
}

TEST(VizCollectorAlone, InitNeedsTheEnableDefinition) {
  paramtest::SharedTree empty(nullptr);
  bvk::CObject* viz = nullptr;
  Err e(empty.make(viz, "audio:viz-collector", "viz", {{"env", "^x"}}));
  EXPECT_EQ(e.first().rfind("Unable to find object 'shared::audio.param-enable-viz'", 0), 0u) << e.all();
}

TEST_F(VizCollector, EnableParameterFollowsListeners) {
  VizPlugin p(tree, "viz-plugin", "p1");
  CAudioVizCollector::CSource* src = p.viz->getSource(CString("modMeterOut"));
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(p.viz->getSource(CString("modMeterOut")), src);
  EXPECT_EQ(str(*src->name), "modMeterOut");
  EXPECT_EQ(p.enableParam("modMeterOut"), nullptr);

  // The first listener: the parameter appears with the enable definition's
  // information (and its default), and turns on at the next host block.
  p.viz->addClient(src);
  CAudioParam* enable = p.enableParam("modMeterOut");
  ASSERT_NE(enable, nullptr);
  EXPECT_EQ(enable->info, &tree.find<bvk::CAudioParamDef>("audio.param-enable-viz")->info);
  EXPECT_EQ(p.enableValue("modMeterOut"), 0.0);
  p.hostBlock();
  EXPECT_EQ(src->totalListeners, 1u);
  EXPECT_EQ(p.enableAudioValue("modMeterOut"), 1.0);
  p.params->flushDeferredWrites();  // the main loop: the editor and the host see it
  EXPECT_EQ(p.enableValue("modMeterOut"), 1.0);

  struct Step {
    const char* what;
    int adds;
    int releases;
    uint32_t total;
    double value;
  };
  const Step steps[] = {
      {"a second listener", 1, 0, 2, 1.0},
      {"one of two leaves", 0, 1, 1, 1.0},
      {"the last one leaves", 0, 1, 0, 0.0},
      {"a listen and an unlisten between two blocks", 1, 1, 0, 0.0},
      {"more leave than there were", 0, 2, 0, 0.0},
      {"back on", 1, 0, 1, 1.0},
  };
  for (const Step& s : steps) {
    for (int i = 0; i < s.adds; ++i) p.viz->addClient(src);
    for (int i = 0; i < s.releases; ++i) p.viz->releaseClient(src);
    p.hostBlock();
    p.params->flushDeferredWrites();
    EXPECT_EQ(src->totalListeners, s.total) << s.what;
    EXPECT_EQ(p.enableAudioValue("modMeterOut"), s.value) << s.what;
    EXPECT_EQ(p.enableValue("modMeterOut"), s.value) << s.what;
  }
  // Two listeners more than there are, then one: nobody listens, and the parameter
  // goes off although the count never passed through exactly zero.
  p.viz->releaseClient(src);
  p.viz->releaseClient(src);
  p.hostBlock();
  p.params->flushDeferredWrites();
  EXPECT_EQ(src->totalListeners, 0u);
  EXPECT_EQ(p.enableValue("modMeterOut"), 0.0);
}

TEST_F(VizCollector, EnableReachesTheAudioSideWhateverTheBlockLoopsOrder) {
  // Updated before the block's queued changes are applied, a parameter made by the
  // first listen gets its format in that block and its value in the next one.
  VizPlugin p(tree, "viz-plugin", "p1");
  CAudioVizCollector::CSource* src = p.viz->getSource(CString("modSCMeter"));
  p.viz->addClient(src);
  p.hostBlock(512, true);
  EXPECT_EQ(p.enableAudioValue("modSCMeter"), 0.0);
  p.hostBlock(512, true);
  EXPECT_EQ(p.enableAudioValue("modSCMeter"), 1.0);
  p.params->flushDeferredWrites();
  EXPECT_EQ(p.enableValue("modSCMeter"), 1.0);
  p.viz->releaseClient(src);
  p.hostBlock(512, true);
  EXPECT_EQ(p.enableAudioValue("modSCMeter"), 0.0);
}

TEST_F(VizCollector, EnableOfASourceSwitchedOnOnTheAudioThreadIsPreparedByTheMainLoop) {
  // A source can gain listeners on the audio thread alone (through an export slot):
  // the audio thread asks the main loop to make the parameter and writes it later.
  VizPlugin p(tree, "viz-plugin", "p1");
  CAudioVizCollector::CSource* src = p.viz->getSource(CString("modGRMeter"));
  p.viz->changeSourceRefs(src, 2, 3);
  p.viz->audioUpdate(nullptr, false);
  EXPECT_EQ(p.enableParam("modGRMeter"), nullptr);
  p.params->flushDeferredWrites();
  ASSERT_NE(p.enableParam("modGRMeter"), nullptr);
  EXPECT_EQ(p.enableValue("modGRMeter"), 0.0);
  p.hostBlock();
  EXPECT_EQ(p.enableAudioValue("modGRMeter"), 1.0);
  p.params->flushDeferredWrites();
  EXPECT_EQ(p.enableValue("modGRMeter"), 1.0);
  EXPECT_EQ(src->exportedListeners, 2u);
  EXPECT_EQ(src->groupListeners[3], 2u);
}

TEST_F(VizCollector, RecordsWaitPerSourceUntilRequested) {
  VizPlugin p(tree, "viz-plugin", "p1");
  CAudioVizCollector::CSource* out = p.viz->getSource(CString("modMeterOut"));
  CAudioVizCollector::CSource* gr = p.viz->getSource(CString("modGRMeter"));
  p.hostBlock(441);
  const double endTime = p.env->blockEndTime;
  EXPECT_DOUBLE_EQ(endTime, 0.01);

  // Nobody listens: a posted record is deleted at once; the payload is the block end
  // time and the end marker.
  p.viz->postVizData(out, meter(0, 0.1));
  EXPECT_EQ(p.viz->pendingRecords, nullptr);
  Bytes empty;
  paramtest::f64(empty, endTime);
  paramtest::u32(empty, 0);
  EXPECT_EQ(vizData(p.viz, 24.0), empty);
  EXPECT_EQ(p.env->requestedVizRate, 24.0);  // the editor's rate, from the next block on
  EXPECT_EQ(p.env->vizRate, 30.0);

  p.viz->addClient(out);
  p.hostBlock(441);
  EXPECT_EQ(p.env->vizRate, 24.0);
  const double end2 = p.env->blockEndTime;
  p.viz->postVizData(out, meter(1, 0.25, 1.5));
  p.viz->postVizData(gr, meter(0, 0.5));  // gr has no listener
  p.viz->postVizData(out, meter(3, 0.75, 1.75));
  Bytes expected;
  paramtest::f64(expected, end2);
  paramtest::u32(expected, 2);
  paramtest::text(expected, "modMeterOut");
  meterFrame(expected, 1, 1.5, 0.25);
  meterFrame(expected, 3, 1.75, 0.75);
  paramtest::u32(expected, 0);
  EXPECT_EQ(vizData(p.viz), expected);
  EXPECT_EQ(vizData(p.viz).size(), 12u);  // each record once

  // Two sources: one section each (in an order readers must not rely on).
  p.viz->addClient(gr);
  p.hostBlock();
  for (int i = 0; i < 3; ++i) {
    p.viz->postVizData(out, meter(0, i));
    p.viz->postVizData(gr, meter(0, 10 + i));
  }
  const Payload payload = readPayload(vizData(p.viz));
  EXPECT_EQ(payload.error, "");
  EXPECT_EQ(payload.sections.size(), 2u);
  EXPECT_EQ(levelsOf(payload, "modMeterOut"), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(levelsOf(payload, "modGRMeter"), (std::vector<double>{10, 11, 12}));
}

TEST_F(VizCollector, TheLastListenerLeavingDiscardsTheSourcesRecords) {
  VizPlugin p(tree, "viz-plugin", "p1");
  CAudioVizCollector::CSource* out = p.viz->getSource(CString("modMeterOut"));
  CAudioVizCollector::CSource* sc = p.viz->getSource(CString("modSCMeter"));
  p.viz->addClient(out);
  p.viz->addClient(out);
  p.viz->addClient(sc);
  p.hostBlock();
  for (int i = 0; i < 3; ++i) {
    p.viz->postVizData(out, meter(0, i));
    p.viz->postVizData(sc, meter(0, 5));
  }
  p.viz->releaseClient(out);
  p.hostBlock();  // one listener is left: the records stay
  p.viz->postVizData(out, meter(0, 3));
  p.viz->releaseClient(out);
  p.hostBlock();
  p.viz->postVizData(out, meter(0, 4));  // nobody listens any more
  const Payload payload = readPayload(vizData(p.viz));
  EXPECT_EQ(payload.error, "");
  EXPECT_EQ(levelsOf(payload, "modMeterOut"), std::vector<double>());
  EXPECT_EQ(levelsOf(payload, "modSCMeter"), (std::vector<double>{5, 5, 5}));

  // The reset path drops what waits.
  p.viz->postVizData(sc, meter(0, 6));
  p.viz->flush();
  EXPECT_EQ(vizData(p.viz).size(), 12u);
}

TEST_F(VizCollector, BoundsOfWhatIsKept) {
  VizPlugin p(tree, "viz-plugin", "p1");
  CAudioVizCollector::CSource* out = p.viz->getSource(CString("modMeterOut"));
  p.viz->addClient(out);
  p.hostBlock();
  // A flooded source keeps its newest records, oldest first.
  const int posted = CAudioVizCollector::maxPendingRecords + 1;
  for (int i = 0; i < posted; ++i) p.viz->postVizData(out, meter(0, i));
  Payload payload = readPayload(vizData(p.viz));
  EXPECT_EQ(payload.error, "");
  const std::vector<double> levels = levelsOf(payload, "modMeterOut");
  ASSERT_EQ(levels.size(), static_cast<size_t>(CAudioVizCollector::maxPendingRecords));
  EXPECT_EQ(levels.front(), 1.0);
  EXPECT_EQ(levels.back(), posted - 1.0);

  // Groups run from 0 to 7: a record of another group is deleted, not queued (the
  // editor could not read it back), and a null record or source changes nothing.
  p.viz->postVizData(out, meter(8, 1));
  p.viz->postVizData(out, meter(0xFFFFFFFF, 2));
  p.viz->postVizData(nullptr, meter(0, 3));
  p.viz->postVizData(out, nullptr);
  p.viz->postVizData(out, meter(7, 4));
  payload = readPayload(vizData(p.viz));
  EXPECT_EQ(payload.error, "");
  EXPECT_EQ(levelsOf(payload, "modMeterOut"), std::vector<double>{4});
}

TEST_F(VizCollector, PostingTakesNoSystemHeapOnceWarmedUp) {
  VizPlugin p(tree, "viz-plugin", "p1");
  CAudioVizCollector::CSource* out = p.viz->getSource(CString("modMeterOut"));
  CAudioVizCollector::CSource* gr = p.viz->getSource(CString("modGRMeter"));
  p.viz->addClient(out);
  p.hostBlock();
  p.params->flushDeferredWrites();
  // The audio thread's work of a round: a host block (with a source switching on or
  // off every other round), then a record per analysis frame; the editor's request
  // and the main loop run between the rounds, on the same thread but outside the count.
  uint64_t allocations = 0;
  for (int round = 0; round < 60; ++round) {
    if (round % 2)
      p.viz->releaseClient(gr);
    else
      p.viz->addClient(gr);
    tarnotest::AllocScope scope;
    p.hostBlock();
    for (int i = 0; i < 40; ++i) {
      p.viz->postVizData(out, meter(0, i));
      p.viz->postVizData(gr, meter(1, i));
    }
    if (round >= 30) allocations += scope.allocations();
    (void)vizData(p.viz);
    p.params->flushDeferredWrites();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(p.enableValue("modGRMeter"), 0.0);
}

// Posting and host blocks on an audio thread while another thread requests, listens
// and flushes, for the collector alone and through an export slot.
TEST_F(VizCollector, PostingOnAnAudioThreadWhileAnotherThreadRequests) {
  VizPlugin a(tree, "viz-export-plugin", "a");
  VizPlugin b(tree, "viz-export-plugin", "b");
  a.setNumber("export-slot", 0, 6);
  a.hostBlock();
  ASSERT_NE(a.viz->ownedSlots[0], nullptr);
  CAudioVizCollector::CSource* out = a.viz->getSource(CString("modMeterOut"));
  CAudioVizCollector::CSource* gr = a.viz->getSource(CString("modGRMeter"));
  a.viz->addClient(out);
  b.viz->listenViz(5, CString("modMeterOut"));

  constexpr int blocks = 3000;
  std::atomic<int> done{0};
  std::thread audio([&] {
    for (int blk = 0; blk < blocks; ++blk) {
      a.hostBlock(64);
      for (int i = 0; i < 4; ++i) {
        a.viz->postVizData(out, meter(0, blk * 4 + i));
        a.viz->postVizData(gr, meter(0, 1));
      }
    }
    done.store(1);
  });
  std::vector<double> local, remote;
  int grListeners = 0;
  for (int round = 0; !done.load() || round < 2; ++round) {
    if (round % 3 == 0) a.viz->addClient(gr), ++grListeners;
    if (round % 3 == 2) a.viz->releaseClient(gr), --grListeners;
    const Payload pa = readPayload(vizData(a.viz));
    const Payload pb = readPayload(vizData(b.viz));
    ASSERT_EQ(pa.error, "");
    ASSERT_EQ(pb.error, "");
    for (double v : levelsOf(pa, "modMeterOut")) local.push_back(v);
    for (double v : levelsOf(pb, "modMeterOut")) remote.push_back(v);
    a.params->flushDeferredWrites();
    std::this_thread::yield();
  }
  audio.join();
  for (; grListeners > 0; --grListeners) a.viz->releaseClient(gr);
  a.hostBlock();
  a.params->flushDeferredWrites();
  for (double v : levelsOf(readPayload(vizData(a.viz)), "modMeterOut")) local.push_back(v);
  for (double v : levelsOf(readPayload(vizData(b.viz)), "modMeterOut")) remote.push_back(v);
  // Both ends saw each record once (the viewer gets a slot's records newest first
  // within a payload), and the newest reached both.
  std::sort(remote.begin(), remote.end());
  for (const std::vector<double>* seen : {&local, &remote}) {
    ASSERT_FALSE(seen->empty());
    for (size_t i = 1; i < seen->size(); ++i) ASSERT_LT((*seen)[i - 1], (*seen)[i]) << i;
    EXPECT_EQ(seen->back(), blocks * 4 - 1.0);
  }
  EXPECT_EQ(gr->totalListeners, 0u);
  EXPECT_EQ(a.enableValue("modGRMeter"), 0.0);
}
