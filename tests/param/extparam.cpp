// Host-exported parameters: the list's names, units, defaults and texts; name and
// index checks; values set by the host; notifications only when the outermost
// section ends and never back to the host for its own changes; automation from the
// audio thread (audio side at once, no system heap, editor side on the main loop, whose
// flush runs only while something waits for it).
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AllocCounter.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CLog.h"
#include "Platform/CMainLoop.h"
#include "RuntimeSupport.h"

using bvk::CAudioExtParam;
using namespace paramtest;

namespace {

class ParamExport : public ::testing::Test {
 protected:
  RuntimeTree tree;
  Instance one{tree, "plugin1"};
  CAudioParamCollector& c = *one.collector;
  HostBridge host;

  void SetUp() override {
    for (const char* p : {"gain", "drive", "bypass", "xover"}) one.param(p);
    for (int32_t i = 0; i < one.list->getCount(); ++i) one.list->getParam(i)->setHostBridge(&host, static_cast<uint32_t>(i));
  }
  CAudioExtParam* ext(const char* name) { return one.list->getParam(indexOf(name)); }
  int32_t indexOf(const char* name) {
    for (int32_t i = 0; i < one.list->getCount(); ++i)
      if (str(one.list->getParam(i)->name) == name) return i;
    return -1;
  }
  // "Gain" as the audio thread sees it: a process link marking dirty (bit 2 in mask) and
  // processing running.
  CAudioExtParam* linkGain(uint8_t* dirty, uint32_t* mask) {
    CAudioExtParam* gain = ext("Gain");
    gain->param->addProcessLink(nullptr, dirty, mask, 2, 0);
    one.env->setProcessing(true);
    c.applyQueuedChanges();
    return gain;
  }
  static double norm(CAudioParam* p, double v) { return p->info->getConverter(0)->valueToNormalized(*p->info, 0, v); }
  static double value(CAudioParam* p, double x) { return p->info->getConverter(0)->normalizedToValue(*p->info, 0, x); }
};

}  // namespace

TEST_F(ParamExport, TheExportedListNamesUnitsDefaultsAndTexts) {
  ASSERT_EQ(one.list->getCount(), 5);
  CAudioParam* xover = c.getParam(CString("plugin.modMain.xover"));
  struct Row {
    const char* name;
    const char* label;
    double defaultNormalized;
    double textAt;
    const char* text;
    const char* parse;
    double parsed;
  };
  const std::vector<Row> rows = {
      {"Gain", "dB", 0.75, 0.75, "0.0", "-60", 0.0},
      {"Drive3", "x", 0.3, 0.5, "5.00", "2.5", 0.25},
      {"Bypass", "", 0.0, 1.0, "On", "On", 1.0},
      {"Xover", "Hz", norm(xover, 1000), norm(xover, 1000), "1.00k", "20", 0.0},
      {"Nothing", "", 0.5, 0.2, "", "1", 0.5},
  };
  for (int32_t i = 0; i < one.list->getCount(); ++i) {
    const Row& r = rows[static_cast<size_t>(i)];
    CAudioExtParam* e = one.list->getParam(i);
    EXPECT_EQ(str(e->name), r.name);
    EXPECT_EQ(str(e->getLabel()), r.label) << r.name;
    EXPECT_NEAR(e->getDefaultNormalized(), r.defaultNormalized, 1e-12) << r.name;
    EXPECT_EQ(str(e->getValueTextOf(r.textAt)), r.text) << r.name;
    bool read = false;
    EXPECT_NEAR(e->parseValueText(CString(r.parse), &read), r.parsed, 1e-12) << r.name;
    EXPECT_EQ(read, std::string(r.name) != "Nothing") << r.name;  // no parameter reads no text
  }
  // Texts of values outside 0..1 are those of the bounds; a rejected text gives the
  // default position, and says that it was rejected.
  EXPECT_EQ(str(ext("Drive3")->getValueTextOf(1.7)), "10.00");
  EXPECT_EQ(str(ext("Drive3")->getValueTextOf(-1.0)), "0.00");
  EXPECT_NEAR(ext("Gain")->parseValueText(CString("loud")), 0.75, 1e-12);
  bool read = true;
  EXPECT_NEAR(ext("Gain")->parseValueText(CString("loud"), &read), 0.75, 1e-12);
  EXPECT_FALSE(read);
  // Removing a child closes the gap.
  CAudioExtParam* bypass = ext("Bypass");
  one.list->removeChild(bypass);
  EXPECT_EQ(one.list->getCount(), 4);
  EXPECT_EQ(str(one.list->getParam(2)->name), "Xover");
  bvk::CObject::destroyTree(bypass);
}

TEST_F(ParamExport, NamesOfOneToSevenCharactersAndNoNegativeIndexes) {
  struct Case {
    const char* templ;
    const char* message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"ext-seven", ""},
      {"bad-ext-long", "Externalized parameter name 'Eight888' is too long"},
      {"bad-ext-empty", "Externalized parameter name '' is too long"},
      {"bad-ext-missing", "Externalized parameter name '' is too long"},
      {"bad-ext-group", "Invalid group -1 or element index 0 of externalized parameter 'G'."},
      {"bad-ext-element", "Invalid group 0 or element index -2 of externalized parameter 'E'."},
      {"bad-ext-collector",
       "Name attribute 'param-collector' refers to object 'plugin1.audio-env' ('plugin1.audio-env') of incompatible type at bad."},
  };
  for (const Case& k : cases) {
    bvk::CObject* out = nullptr;
    Err err(tree.root->createChild(out, CString(k.templ), CString("bad"), true, nullptr, nullptr));
    EXPECT_EQ(err.first(), k.message) << k.templ;
    if (err.failed()) {
      EXPECT_TRUE(err.hasLocation("Sources/Audio/Params/CAudioExtParam.cpp", "bad")) << err.all();
    }
    bvk::CObject::destroyTree(out);
  }
}

TEST_F(ParamExport, TheHostSetsClampedValuesFillingMissingElements) {
  CAudioExtParam* gain = ext("Gain");
  CAudioParam* g = gain->param;
  gain->setNormalized(1.3);
  EXPECT_EQ(gain->getNormalized(), 1.0);
  EXPECT_NEAR(g->values.readValue(2, 0, 0), value(g, 1.0), 1e-12);
  gain->setNormalized(-0.2);
  EXPECT_EQ(gain->getNormalized(), 0.0);
  EXPECT_NEAR(g->values.readValue(2, 0, 0), value(g, 0.0), 1e-12);

  CAudioExtParam* drive = ext("Drive3");  // element 2 of group 0
  CAudioParam* d = drive->param;
  d->applyChange(Rec(0, 0, {5}, true).c, nullptr, CParamUpdateContext());
  ChangeListener seen(&c, d);
  drive->setNormalized(0.9);
  ASSERT_EQ(seen.seen.size(), 1u);
  EXPECT_EQ(seen.seen[0].first, 1);
  EXPECT_EQ(seen.seen[0].count, 2);
  EXPECT_EQ(seen.seen[0].values, (std::vector<double>{2, 9}));
  EXPECT_EQ(seen.seen[0].sender, static_cast<void*>(drive));
}

TEST_F(ParamExport, OnlyOtherChangesReachTheHostOnceTheSectionsEnd) {
  CAudioExtParam* gain = ext("Gain");
  CAudioParam* g = gain->param;
  CAudioExtParam* drive = ext("Drive3");
  CAudioParam* d = drive->param;

  gain->setNormalized(0.5);
  EXPECT_TRUE(host.calls.empty()) << "no echo of the host's own change";
  {
    CParamLock edit(g, nullptr);
    g->setValue(2, nullptr, &edit, value(g, 0.25));
    EXPECT_TRUE(host.calls.empty()) << "not while the section is open";
  }
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].index, 0u);
  EXPECT_NEAR(host.calls[0].value, 0.25, 1e-12);
  EXPECT_NEAR(gain->getNormalized(), 0.25, 1e-12);

  host.calls.clear();
  g->setValue(1, nullptr, nullptr, 0.5);                                       // another group
  d->applyChange(Rec(0, 0, {1, 1}).c, nullptr, CParamUpdateContext());          // other elements
  d->applyChange(Rec(0, 3, {1}).c, nullptr, CParamUpdateContext());             // after it
  EXPECT_TRUE(host.calls.empty());
  d->applyChange(Rec(0, 1, {4, 6}).c, nullptr, CParamUpdateContext());
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].index, 1u);
  EXPECT_NEAR(host.calls[0].value, 0.6, 1e-12);

  // A change of all groups is always reported, whoever made it.
  host.calls.clear();
  Rec everything(all, 0, {0.5}, true);
  everything.c.sender = gain;
  g->applyChange(everything.c, nullptr, CParamUpdateContext());
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_NEAR(host.calls[0].value, norm(g, 0.5), 1e-12);
}

// Another thread (the main loop's flush, say) holds a section of the instance while
// the host's thread changes values. What the host's thread changed reaches the host
// before its call returns, so that a value the host sets next is the newer one; and a
// notification another thread delivers late tells the host the value the element holds
// then, not one that a newer write replaced.
TEST_F(ParamExport, LateNotificationsNeverReportAValueTheHostReplaced) {
  CAudioExtParam* gain = ext("Gain");
  CAudioParam* g = gain->param;
  CAudioParam* d = ext("Drive3")->param;
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;
  auto waitFor = [&](int s) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return stage >= s; });
  };
  auto reach = [&](int s) {
    std::lock_guard<std::mutex> lock(m);
    stage = s;
    cv.notify_all();
  };
  // The other thread: a section of Drive3 held open, with a change of Gain inside it
  // when asked to (stage 3), until stage 5.
  std::thread other([&] {
    CParamLock held(d, nullptr);
    reach(1);
    waitFor(3);
    {
      CParamLock edit(g, nullptr);
      g->setValue(2, nullptr, &edit, value(g, 0.75));
    }
    reach(4);
    waitFor(5);
  });
  waitFor(1);

  // A program's value, then the host's own newer one.
  {
    CParamLock edit(g, nullptr);
    g->setValue(2, nullptr, &edit, value(g, 0.25));
  }
  // Checked once the other thread is joined: a failed assertion must not leave it running.
  const std::vector<HostBridge::Call> beforeHost = host.calls;
  gain->setNormalized(0.5);
  reach(2);

  // The other thread's change, then the host's newer value, then its section ends.
  reach(3);
  waitFor(4);
  const size_t afterOther = host.calls.size();
  gain->setNormalized(0.375);
  reach(5);
  other.join();
  ASSERT_EQ(beforeHost.size(), 1u) << "the change waits for the other thread's section";
  EXPECT_NEAR(beforeHost[0].value, 0.25, 1e-12);
  EXPECT_EQ(afterOther, 1u);
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_NEAR(host.calls[1].value, 0.375, 1e-12) << "a value the host replaced";
  EXPECT_NEAR(gain->getNormalized(), 0.375, 1e-12);
  EXPECT_EQ(c.writeSections, 0);
}

TEST_F(ParamExport, AutomationOnTheAudioThreadReachesTheEditorSideOnTheMainLoop) {
  bvk::CMainLoopPump pump;
  ASSERT_TRUE(pump.attach());
  uint8_t dirty = 0;
  uint32_t mask = 0;
  CAudioExtParam* gain = linkGain(&dirty, &mask);
  CAudioParam* g = gain->param;
  const double before = g->values.readValue(2, 0, 0);
  gain->setNormalizedFromAudio(0.1);  // warm-up
  c.flushDeferredWrites();
  ChangeListener seen(&c, g);
  {
    tarnotest::AllocScope scope;
    gain->setNormalizedFromAudio(0.2);
    gain->setNormalizedFromAudio(0.4);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
  }
  EXPECT_NEAR(g->audioValues.readValue(2, 0, 0), value(g, 0.4), 1e-12);
  EXPECT_EQ(dirty, 1);
  EXPECT_EQ(mask, 4u);
  EXPECT_NEAR(g->values.readValue(2, 0, 0), value(g, 0.1), 1e-12) << "the editor side waits for the main loop";
  EXPECT_NE(before, value(g, 0.1));
  EXPECT_TRUE(seen.seen.empty());

  pump.advance(CAudioParamCollector::flushPeriod * 1.5);
  ASSERT_EQ(seen.seen.size(), 1u) << "only the latest value";
  EXPECT_EQ(seen.seen[0].sender, static_cast<void*>(gain));
  EXPECT_NEAR(g->values.readValue(2, 0, 0), value(g, 0.4), 1e-12);
  EXPECT_TRUE(c.queue.isEmpty()) << "the audio side has it already";
  EXPECT_TRUE(host.calls.empty()) << "the host's own change";
  EXPECT_EQ(c.writeSections, 0);
  pump.advance(CAudioParamCollector::flushPeriod * 2);
  EXPECT_EQ(seen.seen.size(), 1u);
  pump.detach();
}

// An instance at rest runs no flush timer: a second of the main loop fires nothing.
// A value the audio thread writes arms the flush, which hands it to the editor side
// within a flush period and stops again a few empty ticks later. A write that comes
// just before the tick that stops the flush disarms it finds the flush still armed and
// raises nothing: the tick looks again after disarming and keeps going. Writes from a
// thread of their own while the loop runs are never left behind by a flush that stops.
TEST_F(ParamExport, TheFlushRunsOnlyWhileTheAudioThreadLeftSomethingForIt) {
  bvk::CMainLoopPump pump;
  ASSERT_TRUE(pump.attach());
  uint8_t dirty = 0;
  uint32_t mask = 0;
  CAudioExtParam* gain = linkGain(&dirty, &mask);
  CAudioParam* g = gain->param;
  c.flushDeferredWrites();
  pump.runPending();
  EXPECT_EQ(pump.advance(1.0), 0) << "timer firings of an instance at rest";

  std::thread([&] { gain->setNormalizedFromAudio(0.3); }).join();
  EXPECT_EQ(pump.advance(CAudioParamCollector::flushPeriod), 1);
  EXPECT_NEAR(g->values.readValue(2, 0, 0), value(g, 0.3), 1e-12);
  EXPECT_EQ(pump.advance(1.0), CAudioParamCollector::flushLingerTicks) << "the flush stops once nothing waits";
  EXPECT_EQ(pump.advance(1.0), 0);

  struct LateWrite {
    CAudioExtParam* gain;
    int ticks = 0;
    static void run(void* d) {
      LateWrite* w = static_cast<LateWrite*>(d);
      if (w->ticks++ == 0) std::thread([w] { w->gain->setNormalizedFromAudio(0.6); }).join();
    }
  } late{gain};
  c.beforeFlushDisarm = LateWrite::run;
  c.beforeFlushDisarmData = &late;
  std::thread([&] { gain->setNormalizedFromAudio(0.5); }).join();
  // Armed: a tick that flushes 0.5, the empty ones up to the one that would disarm and
  // finds 0.6, one that flushes it, the empty ones and the one that disarms.
  const int32_t fired = pump.advance(1.0);
  c.beforeFlushDisarm = nullptr;
  EXPECT_EQ(late.ticks, 2);
  EXPECT_NEAR(g->values.readValue(2, 0, 0), value(g, 0.6), 1e-12) << "a write just before the flush disarmed was left behind";
  EXPECT_EQ(fired, 2 * (1 + CAudioParamCollector::flushLingerTicks));
  EXPECT_EQ(pump.advance(1.0), 0);

  // The audio thread writes while the loop flushes and stops and starts again.
  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (int i = 1; i <= 400; ++i) {
      gain->setNormalizedFromAudio(i / 400.0);
      if (i % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true);
  });
  while (!done.load()) pump.advance(CAudioParamCollector::flushPeriod * 0.5);
  audio.join();
  pump.advance(CAudioParamCollector::flushPeriod * 2);
  EXPECT_NEAR(g->values.readValue(2, 0, 0), value(g, 1.0), 1e-12) << "the last write reached the editor side";
  pump.advance(1.0);
  EXPECT_EQ(pump.advance(1.0), 0);
  pump.detach();
}

// What a host value becomes at each entry of the core, from the host's threads and as
// automation on the audio thread: one that is not a finite number changes nothing and
// is logged (at once, or by the next flush for the audio thread); a finite one outside
// 0..1 is clamped, on both sides of the parameter.
TEST_F(ParamExport, EachEntryIgnoresValuesThatAreNotFiniteAndClampsTheOthers) {
  struct Lines : bvk::CConsole {
    void clear() override {}
    void print(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
  } log;
  bvk::CConsole* const before = bvk::logConsole.exchange(&log);
  uint8_t dirty = 0;
  uint32_t mask = 0;
  CAudioExtParam* gain = linkGain(&dirty, &mask);
  CAudioParam* g = gain->param;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string host = "Host parameter value that is not a number ignored // Gain";
  const std::string audio = "1 host parameter value(s) from the audio thread were not numbers and were ignored";
  struct Case {
    bool fromAudio;
    double input;
    double taken;        // the normalised value afterwards
    std::string logged;  // empty: nothing
  };
  const std::vector<Case> cases = {
      {false, nan, 0.5, host},   {false, HUGE_VAL, 0.5, host}, {false, -HUGE_VAL, 0.5, host},
      {false, 1.5, 1.0, ""},     {false, -0.5, 0.0, ""},       {false, 0.25, 0.25, ""},
      {true, nan, 0.5, audio},   {true, HUGE_VAL, 0.5, audio}, {true, -HUGE_VAL, 0.5, audio},
      {true, 1.5, 1.0, ""},      {true, -0.5, 0.0, ""},        {true, 0.25, 0.25, ""},
  };
  for (const Case& k : cases) {
    const std::string what = std::string(k.fromAudio ? "audio " : "host ") + std::to_string(k.input);
    gain->setNormalized(0.5);
    c.applyQueuedChanges();
    c.flushDeferredWrites();
    dirty = 0;
    log.lines.clear();
    if (k.fromAudio) {
      gain->setNormalizedFromAudio(k.input);
      EXPECT_EQ(dirty, k.taken != 0.5 ? 1 : 0) << what;
      EXPECT_NEAR(g->audioValues.readValue(2, 0, 0), value(g, k.taken), 1e-12) << what;
      c.flushDeferredWrites();
    } else {
      gain->setNormalized(k.input);
      c.applyQueuedChanges();
      EXPECT_NEAR(g->audioValues.readValue(2, 0, 0), value(g, k.taken), 1e-12) << what;
    }
    EXPECT_EQ(gain->getNormalized(), k.taken) << what;
    EXPECT_NEAR(g->values.readValue(2, 0, 0), value(g, k.taken), 1e-12) << what;
    EXPECT_EQ(log.lines, k.logged.empty() ? std::vector<std::string>() : std::vector<std::string>{k.logged}) << what;
  }
  bvk::logConsole.store(before);
}

// A host sends back what the plug-in reported (all its parameters after a restored
// state) or the same point again: the value the element holds is no change, so that the
// stages that restart on a change of their settings are not disturbed by it.
TEST_F(ParamExport, AutomationWithTheValueHeldAlreadyIsNoChange) {
  uint8_t dirty = 0;
  uint32_t mask = 0;
  CAudioExtParam* gain = linkGain(&dirty, &mask);
  CAudioParam* g = gain->param;
  gain->setNormalizedFromAudio(0.3);
  EXPECT_EQ(dirty, 1);
  dirty = 0;
  gain->setNormalizedFromAudio(0.3);
  EXPECT_EQ(dirty, 0) << "the same value again";
  gain->setNormalizedFromAudio(gain->getNormalized());
  EXPECT_EQ(dirty, 0) << "the value the host was told";
  gain->setNormalizedFromAudio(0.35);
  EXPECT_EQ(dirty, 1);
  EXPECT_NEAR(g->audioValues.readValue(2, 0, 0), value(g, 0.35), 1e-12);
  c.flushDeferredWrites();
}

TEST_F(ParamExport, TheCollectorMayGoBeforeTheExportedParameters) {
  bvk::CObject::destroyTree(one.collector);
  for (int32_t i = 0; i < one.list->getCount(); ++i) EXPECT_EQ(one.list->getParam(i)->hostWriter.registeredWith, nullptr);
  bvk::CObject::destroyTree(one.list);  // leaves nothing behind for the sanitizers
}

// A whole value loaded with fewer groups ends the groups it lacks: the host is told the
// value the plug-in reads now for an exported element of such a group.
TEST_F(ParamExport, AWholeValueWithFewerGroupsTellsTheHostTheValueReadNow) {
  CAudioExtParam* gain = ext("Gain");  // group 2
  CAudioParam* g = gain->param;
  gain->setNormalized(1.0);
  ASSERT_GE(g->values.getGroupCount(), 3);
  // The saved form of a value of group 0 only.
  bvk::CAudioParamStorage one;
  one.setFormat(g->values.elementSize, g->values.dataType, false, false);
  one.setGroupCount(1);
  double v0 = g->values.readValue(0, 0, 0);
  CAudioParamChange change;
  change.group = 0;
  change.count = 1;
  change.elementSize = g->values.elementSize;
  change.values = &v0;
  one.setValues(change);
  bvk::CWriteSeqBuffer out;
  ASSERT_EQ(out.writeString(g->getPath()), nullptr);
  ASSERT_EQ(one.save(out, -1), nullptr);
  bvk::CByteArray image;
  out.moveTo(image);
  host.calls.clear();
  Err err(g->loadValues(image, nullptr, false, bvk::CParamUpdateContext(), -1, 0, false));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(g->values.getGroupCount(), 1);
  const double now = norm(g, g->values.readValue(2, 0, 0));
  EXPECT_NEAR(gain->getNormalized(), now, 1e-12);
  EXPECT_NEAR(now, 0.75, 1e-12);
  c.flushDeferredWrites();
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(host.calls.back().index, static_cast<uint32_t>(indexOf("Gain")));
  EXPECT_NEAR(host.calls.back().value, now, 1e-12);
}
