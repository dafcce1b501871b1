// The visualisation exchange: delivery in time order, registration, time-outs of silent
// sources, export-slot filters, the measured polling rate and the export slot names.
#include "MetersTestSupport.h"

using namespace metertest;

namespace {

class VizExchangeTest : public MeterTest {
 protected:
  RecordingReceiver a, b;
  void TearDown() override {
    if (exchange) {
      exchange->removeListener(&a, CString("in"));
      exchange->removeListener(&b, CString("in"));
      exchange->removeListener(&b, CString("out"));
    }
    MeterTest::TearDown();
  }
  static MeterRecord at(double time, double level, uint32_t slot = 0xFFFFFFFF) {
    MeterRecord r;
    r.time = time;
    r.level = level;
    r.slot = slot;
    return r;
  }
};

TEST_F(VizExchangeTest, LateRecordsWaitAndGoOutBeforeTheNextBodysOwnInArrivalOrder) {
  exchange->addListener(&a, CString("in"), -1, CVizExchange::anyFilter, CVizExchange::anyFilter);
  // Stamped now: at once; stamped later: queued (two with one stamp keep their order).
  sendRecords(10.0, "in", {at(10.0, 1), at(10.5, 2), at(10.5, 3), at(11.0, 4)});
  EXPECT_EQ(a.levels, (std::vector<double>{1}));
  // A body that holds only now (no section) delivers what is due and nothing else.
  send(VizBody(10.5));
  EXPECT_EQ(a.levels, (std::vector<double>{1, 2, 3}));
  // The next body: the due record first, then its own.
  sendRecords(11.2, "in", {at(11.1, 5)});
  EXPECT_EQ(a.levels, (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(exchange->pending.empty());
}

TEST_F(VizExchangeTest, RecordsOfAKindWithoutAClassAreSkippedAndTheGroupReadOn) {
  exchange->addListener(&a, CString("in"), -1, CVizExchange::anyFilter, CVizExchange::anyFilter);
  MeterRecord plain = at(1.0, 0);
  plain.kind = 7;
  sendRecords(1.0, "in", {at(1.0, 1), plain, at(1.0, 2)});
  EXPECT_EQ(a.levels, (std::vector<double>{1, 2}));
  // A truncated body is an error; what was delivered stays delivered.
  std::vector<uint8_t> bytes = VizBody(2.0).section("in", {at(2.0, 3)}).done();
  bytes.resize(bytes.size() - 12);
  bvk::CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  Err err(exchange->receiveVizData(reader));
  EXPECT_TRUE(err.failed());
}

TEST_F(VizExchangeTest, OneRegistrationPerReceiverAndSourceAndTheLastRemovalDropsTheSource) {
  const int32_t before = client->vizListeners.count;
  exchange->addListener(&a, CString("in"), -1, CVizExchange::anyFilter, CVizExchange::anyFilter);
  exchange->addListener(&a, CString("in"), -1, CVizExchange::anyFilter, CVizExchange::anyFilter);
  EXPECT_EQ(client->vizListeners.count, before + 1);
  exchange->addListener(&b, CString("in"), -1, CVizExchange::anyFilter, CVizExchange::anyFilter);
  exchange->addListener(&b, CString("out"), -1, CVizExchange::anyFilter, CVizExchange::anyFilter);
  EXPECT_EQ(client->vizListeners.count, before + 3);
  exchange->removeListener(&a, CString("in"));
  exchange->removeListener(&b, CString("in"));
  EXPECT_EQ(client->vizListeners.count, before + 1);
  EXPECT_EQ(exchange->sources.find(CString("in")), nullptr);
  // Queued records of a removed source are dropped when they fall due.
  sendRecords(1.0, "in", {at(2.0, 1)});
  exchange->addListener(&a, CString("other"), -1, CVizExchange::anyFilter, CVizExchange::anyFilter);
  send(VizBody(3.0));
  EXPECT_TRUE(a.levels.empty());
  exchange->removeListener(&a, CString("other"));
}

TEST_F(VizExchangeTest, ASilentSourceTimesOutOnceOnTheTickAfterTheLimit) {
  ASSERT_EQ(exchange->inactiveTickLimit, 15);  // fps 30, default 0.5 s
  exchange->addListener(&a, CString("in"), -1, CVizExchange::anyFilter, CVizExchange::anyFilter);
  tick(40);
  EXPECT_EQ(a.timeouts, 0) << "no time-out before the first record";
  sendRecords(1.0, "in", {at(1.0, 1)});
  tick(15);
  EXPECT_EQ(a.timeouts, 0);
  tick(1);
  EXPECT_EQ(a.timeouts, 1);
  tick(30);
  EXPECT_EQ(a.timeouts, 1);
  // Stopped visualisation: nobody times out, however long.
  sendRecords(2.0, "in", {at(2.0, 1)});
  exchange->vizStopped();
  tick(60);
  EXPECT_EQ(a.timeouts, 1);
  exchange->vizStarted();
  tick(16);
  EXPECT_EQ(a.timeouts, 2);
  // "clear-client": every receiver, silent or not, and the queue goes.
  exchange->addListener(&b, CString("in"), -1, CVizExchange::anyFilter, CVizExchange::anyFilter);
  sendRecords(3.0, "in", {at(4.0, 1)});
  exchange->clientCleared();
  EXPECT_EQ(a.timeouts, 3);
  EXPECT_EQ(b.timeouts, 1);
  EXPECT_TRUE(exchange->pending.empty());
}

TEST_F(VizExchangeTest, ExportSlotAndChannelFilters) {
  exchange->addListener(&a, CString("in"), -1, CVizExchange::anyFilter, CVizExchange::anyFilter);
  exchange->addListener(&b, CString("in"), 3, 1, 2);
  MeterRecord ownCh2 = at(1.0, 1), slot3 = at(1.0, 2, 3), slot4 = at(1.0, 3, 4), slot3Ch5 = at(1.0, 4, 3),
              slot3All = at(1.0, 5, 3);
  ownCh2.channel = 2;
  slot3.channel = 2;
  slot3.group = 6;  // an export slot's records pass any group filter
  slot3Ch5.channel = 5;
  slot3All.channel = 0xFFFFFFFF;
  sendRecords(1.0, "in", {ownCh2, slot3, slot4, slot3Ch5, slot3All});
  EXPECT_EQ(a.levels, (std::vector<double>{1}));
  EXPECT_EQ(b.levels, (std::vector<double>{2, 5}));
}

TEST_F(VizExchangeTest, TheRateFollowsTheRealTicksAndStaysWithin1To144) {
  ASSERT_EQ(nullptr, exchange->setAttrDouble(CString("fps"), 60.0, true));
  EXPECT_EQ(exchange->inactiveTickLimit, 30);
  tick(200, 0.05);
  EXPECT_EQ(exchange->requestRate(), 20.0);
  tick(400, 1.0 / 400);
  EXPECT_EQ(exchange->requestRate(), 144.0);
  tick(100, 3.0);
  EXPECT_EQ(exchange->requestRate(), 1.0);
}

TEST_F(VizExchangeTest, ATimerThatReallyTicksDrivesTheRequests) {
  CObject* made = nullptr;
  Err err(ui->addChild(made, CString("ui:viz-exchange"), CString("ticking-exchange"), false));
  ASSERT_FALSE(err.failed()) << err.all();
  auto* ticking = dynamic_cast<CVizExchange*>(made);
  ASSERT_NE(ticking, nullptr);
  ASSERT_EQ(nullptr, made->setAttrString(CString("interface-client"), CString("ui.interface-client"), false));
  ASSERT_EQ(nullptr, made->setAttrString(CString("timer-tag"), CString("meter-expiry-timer"), false));
  ASSERT_EQ(nullptr, made->setAttrDouble(CString("fps"), 20.0, false));
  ASSERT_EQ(nullptr, made->init());
  ASSERT_EQ(nullptr, made->postInit());
  ASSERT_EQ(nullptr, made->initChilds());
  // The interface client has one processor: the newest exchange.
  EXPECT_EQ(client->vizProcessor, ticking);
  ASSERT_NE(ticking->timer, nullptr);
  pump.advance(10.0);
  EXPECT_EQ(ticking->requestRate(), 20.0);
  CObject::destroyTree(made);
  EXPECT_EQ(client->vizProcessor, nullptr);
  client->setVizProcessor(exchange);
}

TEST_F(VizExchangeTest, ExportSlotNamesAreReplacedWholeAndAnnounced) {
  auto names = [&](std::vector<std::pair<uint32_t, std::string>> entries, bool truncated = false) {
    VizBody body(0.0);
    body.b.clear();
    body.u32(static_cast<uint32_t>(entries.size()));
    for (auto& e : entries) {
      body.u32(e.first).u32(static_cast<uint32_t>(e.second.size()));
      body.b.insert(body.b.end(), e.second.begin(), e.second.end());
    }
    if (truncated) body.b.resize(body.b.size() - 2);
    bvk::CMemoryReader reader(body.b.data(), static_cast<int32_t>(body.b.size()));
    return Err(exchange->receiveExportSlotNames(reader));
  };
  EXPECT_FALSE(names({{1, "Bus A"}, {3, "Bus C"}, {1, "Bus A2"}}).failed());
  ASSERT_EQ(exchange->exportSlotNames.count, 2);
  EXPECT_EQ(str(*exchange->exportSlotNames.get(1)), "Bus A2");
  EXPECT_FALSE(names({{2, "Only"}}).failed());
  ASSERT_EQ(exchange->exportSlotNames.count, 1);
  EXPECT_EQ(str(*exchange->exportSlotNames.get(2)), "Only");
  EXPECT_FALSE(names({}).failed());
  EXPECT_EQ(exchange->exportSlotNames.count, 0);
  EXPECT_TRUE(names({{4, "Cut"}}, true).failed());
}

}  // namespace
