// Parameter hand-over under load: four threads write parameters (single writes,
// batches, and the sources of a filter) while an audio thread takes and applies the queue and writes host
// automation, and the main loop writes the automation on the editor side. No change
// may be lost or reordered, and once everything has settled the audio values equal the
// values. Runs briefly by default; TARNO_STRESS_SECONDS sets the duration (the
// ThreadSanitizer build runs it for 10 seconds). The writers' rounds are progress to the
// process's watchdog (CWaitLimit::RoundMarks): a stress case of any length runs under its
// usual limit, and one whose writers stop is ended by it.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Params/CAudioParamChangeList.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "RuntimeSupport.h"
#include "tools/wait_limit/CWaitLimit.h"

using bvk::CAudioParamChangeList;
using bvk::CAudioParamChangeNode;
using namespace paramtest;

namespace {

constexpr int kWriters = 4;

class ParamStress : public ::testing::Test {
 protected:
  RuntimeTree tree;
  Instance one{tree, "plugin1"};
  CAudioParamCollector& c = *one.collector;

  // Writer t writes elements 0 and 1 of group t of "drive" with values 1, 2, 3 ... per
  // element (every fourth round as a batch of four writes), and group t % 2 of "gain".
  // The audio thread checks, per element, that the values it applies never go back
  // (and, while processing throughout, that each is the previous one plus 1).
  void run(bool toggleProcessing) {
    CAudioParam* drive = one.param("drive");
    CAudioParam* gain = one.param("gain");
    CAudioParam* solo = one.param("solo");
    CAudioParam* bypass = one.param("bypass-solo");
    auto* soloDef = tree.find<bvk::CAudioParamFilterDef>("audio.modMain.filter-solo");
    bvk::CStringArray src, dst;
    src.addCopy(CString("plugin.modMain.solo"));
    dst.addCopy(CString("plugin.modMain.bypass-solo"));
    bvk::CAudioParamFilter* filter = soloDef->createFilter();
    Err attached(filter->init(soloDef, &c, src, dst));
    ASSERT_FALSE(attached.failed()) << attached.all();
    filter->bindProcess();
    bvk::CAudioExtParam* automated = one.list->getParam(0);  // "Gain": gain, group 2
    uint8_t dirty = 0;
    uint32_t mask = 0;
    drive->addProcessLink(nullptr, &dirty, &mask, -1, -1);
    one.env->setProcessing(true);
    c.applyQueuedChanges();

    std::atomic<bool> stop{false};
    std::atomic<int> writersLeft{kWriters};
    std::vector<int64_t> written(kWriters * 2, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
      writers.emplace_back([&, t] {
        int64_t next[2] = {1, 1};
        bvk::host::CWaitLimit::RoundMarks marks("writer " + std::to_string(t));
        for (int64_t round = 0; !stop.load(std::memory_order_relaxed); ++round) {
          marks.round();
          if (round % 4 == 3) {
            CAudioParamChangeList batch;
            CParamUpdateContext batched;
            batched.batch = &batch;
            for (int k = 0; k < 4; ++k) {
              const int e = k % 2;
              drive->writeElement(static_cast<uint32_t>(t), e, static_cast<double>(next[e]++), nullptr, nullptr, batched);
            }
            c.mergeChangeList(&batch);
          } else {
            const int e = static_cast<int>(round % 2);
            drive->writeElement(static_cast<uint32_t>(t), e, static_cast<double>(next[e]++), nullptr, nullptr,
                                CParamUpdateContext());
          }
          gain->setValue(static_cast<uint32_t>(t % 2), nullptr, nullptr, 0.5 + 0.001 * static_cast<double>(round % 100));
          if (round % 8 == 0) solo->setValue(static_cast<uint32_t>(t), nullptr, nullptr, static_cast<double>((round / 8) % 2));
        }
        written[static_cast<size_t>(t * 2)] = next[0] - 1;
        written[static_cast<size_t>(t * 2 + 1)] = next[1] - 1;
        writersLeft.fetch_sub(1);
      });
    }

    std::vector<int64_t> applied(kWriters * 2, 0);
    int64_t violations = 0;
    int64_t nodes = 0;
    std::thread audio([&] {
      bool processing = true;
      for (int64_t pass = 0;; ++pass) {
        const bool last = writersLeft.load() == 0;
        if (toggleProcessing && pass % 16 == 15) one.env->setProcessing(processing = !processing);
        CAudioParamChangeList list;
        c.takeChangeList(list);
        for (CAudioParamChangeNode* n = list.head; n; n = n->next) {
          ++nodes;
          if (n->param != drive || n->change.group >= static_cast<uint32_t>(kWriters)) continue;
          for (int32_t k = 0; k < n->change.count; ++k) {
            const int32_t e = n->change.firstElement + k;
            if (e > 1) {
              ++violations;
              continue;
            }
            const auto v = static_cast<int64_t>(n->change.values[k]);
            int64_t& seen = applied[n->change.group * 2 + static_cast<uint32_t>(e)];
            if (toggleProcessing ? v < seen : v != seen + 1) ++violations;
            seen = v;
          }
        }
        c.applyChangeList(&list);
        c.recycleChangeList(list);
        automated->setNormalizedFromAudio(static_cast<double>(pass % 64) / 64.0);
        if (last) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });

    std::this_thread::sleep_for(std::chrono::duration<double>(stressSeconds()));
    stop.store(true);
    for (std::thread& w : writers) w.join();
    audio.join();
    c.flushDeferredWrites();
    c.applyQueuedChanges();  // the gain writes the flush's filters may have made (none here)

    EXPECT_EQ(violations, 0);
    EXPECT_GT(nodes, 0);
    EXPECT_EQ(applied, written) << "every element's last value reached the audio side";
    for (int32_t g = 0; g < kWriters; ++g) EXPECT_EQ(row(drive->audioValues, g), row(drive->values, g)) << g;
    for (int32_t g = 0; g < 3; ++g) EXPECT_EQ(row(gain->audioValues, g), row(gain->values, g)) << g;
    for (int32_t g = 0; g < kWriters; ++g) EXPECT_EQ(row(solo->audioValues, g), row(solo->values, g)) << g;
    EXPECT_EQ(row(bypass->audioValues, 0), row(bypass->values, 0));
    // The bypass follows the last solo switches.
    bool soloed = false;
    for (int32_t g = 0; g < kWriters; ++g) soloed |= solo->values.readValue(g, 0, 0) >= 0.5;
    EXPECT_EQ(bypass->values.readValue(0, 0, 0), soloed ? 0.0 : 1.0);
    delete filter;
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(c.writeSections, 0);
    EXPECT_EQ(c.registrySections, 0);
  }
};

}  // namespace

TEST_F(ParamStress, WhileProcessingEveryChangeArrivesInOrder) { run(false); }

TEST_F(ParamStress, WithProcessingSwitchedOnAndOffNoValueGoesBack) { run(true); }
