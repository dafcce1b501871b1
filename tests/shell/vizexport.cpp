// Export slots: two instances in one process share the table; claims, names and their
// payload, records exported to a viewing instance, aging, and slot numbers that name
// no slot.
#include <cmath>
#include <limits>

#include "Core/System/CUpdateNotifier.h"
#include "VizTestSupport.h"

using namespace viztest;
using bvk::CVizSlot;

namespace {

class VizExport : public VizTest {};

Bytes slotNames(CAudioVizCollector* viz) {
  return paramtest::written([&](bvk::COutputStream& o) { return viz->writeExportSlotNames(o); });
}

Bytes namesPayload(const std::vector<std::pair<uint32_t, std::string>>& entries) {
  Bytes b;
  paramtest::u32(b, static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) {
    paramtest::u32(b, e.first);
    paramtest::text(b, e.second);
  }
  return b;
}

// Counts the collector's notifications under key 0 (the slot names changed).
struct NamesListener : bvk::CUpdateListener {
  explicit NamesListener(CAudioVizCollector* viz) { setNotifier(viz, 0); }
  ~NamesListener() override { setNotifier(nullptr, 0); }
  void onUpdate(const bvk::CUpdateInfo*) override { ++calls; }
  int calls = 0;
};

// An exporting instance whose group 0 uses the slot (the parameter's value is the
// slot number + 1), named "Inst".
void exportGroup0(VizPlugin& p, int32_t slot) {
  p.param("io-params.group-names");
  p.setText("instance-name", 0, "Inst");
  p.setNumber("export-slot", 0, slot + 1);
  p.params->flushDeferredWrites();
  p.hostBlock();
}

}  // namespace

TEST_F(VizExport, GroupsClaimTheirSlotsAndNameThem) {
  VizPlugin a(tree, "viz-export-plugin", "a");
  ASSERT_NE(a.viz->slotTable, nullptr);
  CAudioVizSlotManager* table = a.viz->slotTable;
  a.param("export-slot");
  a.param("io-params.group-names");
  a.hostBlock();
  EXPECT_EQ(a.viz->ownedCount, 0);  // every group at 0: no slot, no name
  EXPECT_EQ(slotNames(a.viz), Bytes(4, 0));

  a.setText("instance-name", 0, "Inst");
  a.setNumber("opt1", 0, 4);
  a.setNumber("opt2", 0, 2.5);
  a.setNumber("export-slot", 0, 3);
  a.params->flushDeferredWrites();  // the names are rebuilt on the main loop
  EXPECT_EQ(slotNames(a.viz), namesPayload({{2, "3: Inst (Main)`opt1=4`opt2=3"}}));
  EXPECT_EQ(table->slots[2].owner, CVizSlot::noOwner);  // claimed by the audio thread
  a.hostBlock();
  EXPECT_EQ(a.viz->ownedSlots[0], &table->slots[2]);
  EXPECT_EQ(table->slots[2].owner, a.viz->clientId);

  // A second group, and a host track name instead of an empty instance name, with its
  // grave accents made apostrophes; a grave accent of an instance name stays.
  a.setNumber("export-slot", 1, 6);
  a.setText("instance-name", 0, "");
  a.setText("host-track-name", 0, "Kick`s");
  a.params->flushDeferredWrites();
  EXPECT_EQ(slotNames(a.viz), namesPayload({{2, "3: Kick's (Main)`opt1=4`opt2=3"}, {5, "6: Kick's (Side)`opt1=0`opt2=0"}}));
  a.setText("instance-name", 0, "A`B");
  a.params->flushDeferredWrites();
  EXPECT_EQ(slotNames(a.viz), namesPayload({{2, "3: A`B (Main)`opt1=4`opt2=3"}, {5, "6: A`B (Side)`opt1=0`opt2=0"}}));
  a.hostBlock();
  EXPECT_EQ(a.viz->ownedCount, 2);

  // Moving group 0 elsewhere gives slot 2 back.
  a.setNumber("export-slot", 0, 0);
  a.params->flushDeferredWrites();
  a.hostBlock();
  EXPECT_EQ(table->slots[2].owner, CVizSlot::noOwner);
  EXPECT_EQ(a.viz->ownedCount, 1);
  EXPECT_EQ(slotNames(a.viz), namesPayload({{5, "6: A`B (Side)`opt1=0`opt2=0"}}));
}

TEST_F(VizExport, ValuesThatNameNoSlot) {
  VizPlugin a(tree, "viz-export-plugin", "a");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double value;
    int32_t slot;
  } cases[] = {{0, -1},  {0.4, -1}, {0.5, 0},  {1, 0},     {48, 47},    {48.4, 47},
               {48.5, -1}, {49, -1},  {-1, -1}, {-0.5, -1}, {1e12, -1}, {nan, -1}};
  for (const auto& c : cases) {
    a.setNumber("export-slot", 0, c.value);
    int32_t slots[CAudioVizCollector::groupCount];
    a.viz->readSlotNumbers(slots);
    EXPECT_EQ(slots[0], c.slot) << c.value;
  }
  a.hostBlock();
  EXPECT_EQ(a.viz->ownedCount, 0);
  a.params->flushDeferredWrites();
  EXPECT_EQ(slotNames(a.viz), Bytes(4, 0));

  // Listening to a slot number outside 0..47 changes nothing.
  for (uint32_t slot : {48u, 1000u, 0xFFFFFFFEu}) a.viz->listenViz(slot, CString("modMeterOut"));
  EXPECT_EQ(a.viz->pendingRemote, nullptr);
}

TEST_F(VizExport, TwoInstancesShareTheTableAndWaitForASlot) {
  VizPlugin a(tree, "viz-export-plugin", "a");
  VizPlugin b(tree, "viz-export-plugin", "b");
  ASSERT_EQ(a.viz->slotTable, b.viz->slotTable);
  EXPECT_EQ(b.viz->clientId, a.viz->clientId + 1);
  CAudioVizSlotManager* table = a.viz->slotTable;
  exportGroup0(a, 2);
  b.param("io-params.group-names");
  b.setText("instance-name", 0, "Second");
  b.setNumber("export-slot", 0, 3);
  b.params->flushDeferredWrites();
  b.hostBlock();
  // The first to claim owns the slot and its name shows; the second waits behind it.
  EXPECT_EQ(table->slots[2].owner, a.viz->clientId);
  EXPECT_EQ(b.viz->ownedSlots[0], nullptr);
  EXPECT_TRUE(b.viz->claimFailed);
  EXPECT_EQ(slotNames(b.viz), namesPayload({{2, "3: Inst (Main)`opt1=0`opt2=0"}}));

  a.setNumber("export-slot", 0, 0);
  a.params->flushDeferredWrites();
  EXPECT_EQ(slotNames(b.viz), namesPayload({{2, "3: Second (Main)`opt1=0`opt2=0"}}));
  b.hostBlock();  // the owner has not let go yet
  EXPECT_EQ(b.viz->ownedSlots[0], nullptr);
  a.hostBlock();
  b.hostBlock();
  EXPECT_EQ(b.viz->ownedSlots[0], &table->slots[2]);
  EXPECT_EQ(table->slots[2].owner, b.viz->clientId);
  EXPECT_FALSE(b.viz->claimFailed);
}

TEST_F(VizExport, AViewerReadsTheRecordsOfAnotherInstance) {
  VizPlugin a(tree, "viz-export-plugin", "a");
  VizPlugin b(tree, "viz-export-plugin", "b");
  exportGroup0(a, 3);
  CAudioVizCollector::CSource* out = a.viz->getSource(CString("modMeterOut"));
  NamesListener names(b.viz);

  // b's editor listens to "modMeterOut" in slot 3: a applies it at its next block, and
  // its "-enable" parameter is made on the main loop and written at the block after.
  b.viz->listenViz(3, CString("modMeterOut"));
  a.hostBlock();
  EXPECT_EQ(out->totalListeners, 1u);
  EXPECT_EQ(out->groupListeners[0], 1u);
  a.params->flushDeferredWrites();
  a.hostBlock();
  EXPECT_EQ(a.enableAudioValue("modMeterOut"), 1.0);

  // All listeners are exported: the record itself goes to the slot, time 0, slot 3.
  a.viz->postVizData(out, meter(0, 0.5, 2.0));
  EXPECT_EQ(vizData(a.viz).size(), 12u);
  const Bytes bytes = vizData(b.viz);
  Bytes expected;
  paramtest::f64(expected, b.env->blockEndTime);
  paramtest::u32(expected, 1);
  paramtest::text(expected, "modMeterOut");
  for (uint32_t v : {0u, 40u, 0u, 0u, 1u}) paramtest::u32(expected, v);
  paramtest::f64(expected, 0.0);
  paramtest::u32(expected, 3);
  paramtest::f64(expected, 0.5);
  paramtest::f64(expected, 1.0);
  paramtest::u32(expected, 0);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(names.calls, 1);  // the first payload reports the names
  // Taken by its only expected reader, the item has left the queue.
  EXPECT_EQ(vizData(b.viz).size(), 12u);
  EXPECT_EQ(a.viz->slotTable->slots[3].queues->first()->value.first, nullptr);
  EXPECT_EQ(names.calls, 1);

  // a's own editor listens too: it keeps the record, the slot gets a copy. A record of
  // a group without exported listeners stays local.
  a.viz->addClient(out);
  a.hostBlock();
  a.viz->postVizData(out, meter(0, 0.25, 3.0));
  a.viz->postVizData(out, meter(1, 0.75, 3.0));
  Payload pa = readPayload(vizData(a.viz));
  ASSERT_EQ(pa.sections.size(), 1u);
  ASSERT_EQ(pa.sections[0].records.size(), 2u);
  EXPECT_EQ(pa.sections[0].records[0].slot, CAudioVizData::ownSlot);
  EXPECT_EQ(pa.sections[0].records[0].time, 3.0);
  Payload pb = readPayload(vizData(b.viz));
  ASSERT_EQ(pb.sections.size(), 1u);
  ASSERT_EQ(pb.sections[0].records.size(), 1u);
  EXPECT_EQ(pb.sections[0].records[0].level, 0.25);
  EXPECT_EQ(pb.sections[0].records[0].time, 0.0);

  // Listening twice counts as two expected readers but takes each item once: the
  // item stays until it is 0.75 s old at a block of the exporter.
  b.viz->listenViz(3, CString("modMeterOut"));
  a.hostBlock();
  a.viz->postVizData(out, meter(0, 0.125));
  EXPECT_EQ(levelsOf(readPayload(vizData(b.viz)), "modMeterOut"), std::vector<double>{0.125});
  EXPECT_EQ(levelsOf(readPayload(vizData(b.viz)), "modMeterOut"), std::vector<double>());
  CVizSlot& slot = a.viz->slotTable->slots[3];
  ASSERT_NE(slot.queues->first()->value.first, nullptr);
  const uint32_t halfSecond = static_cast<uint32_t>(a.env->sampleRate / 2);
  a.hostBlock(halfSecond);
  a.hostBlock(halfSecond);
  ASSERT_NE(slot.queues->first()->value.first, nullptr);  // 0.5 s old at that block
  a.hostBlock(64);
  EXPECT_EQ(slot.queues->first()->value.first, nullptr);  // 1 s old

  // The last exported listener leaving drops the slot's queue of the source; the local
  // listener keeps the source on.
  a.viz->postVizData(out, meter(0, 1.0));
  b.viz->unlistenViz(3, CString("modMeterOut"));
  b.viz->unlistenViz(3, CString("modMeterOut"));
  a.hostBlock();
  EXPECT_EQ(out->exportedListeners, 0u);
  EXPECT_EQ(slot.queues->find(CString("modMeterOut")), nullptr);
  EXPECT_EQ(a.enableAudioValue("modMeterOut"), 1.0);
  EXPECT_EQ(levelsOf(readPayload(vizData(b.viz)), "modMeterOut"), std::vector<double>());

  // A change of a's names reaches b's next payload as a notification.
  a.setText("instance-name", 0, "Renamed");
  a.params->flushDeferredWrites();
  (void)vizData(b.viz);
  EXPECT_EQ(names.calls, 2);
}

TEST_F(VizExport, ListenersOfAFreeSlotWaitForItsNextOwner) {
  VizPlugin a(tree, "viz-export-plugin", "a");
  VizPlugin b(tree, "viz-export-plugin", "b");
  b.viz->listenViz(7, CString("modGRMeter"));
  exportGroup0(a, 7);  // claims the slot and takes the waiting listener
  CAudioVizCollector::CSource* gr = a.viz->getSource(CString("modGRMeter"));
  EXPECT_EQ(gr->exportedListeners, 1u);
  // Released with the instance, the slot keeps its listener counts for the next owner.
  a.viz->flush();
  bvk::CObject::destroyTree(a.object);
  EXPECT_EQ(b.viz->slotTable->slots[7].owner, CVizSlot::noOwner);
  VizPlugin c(tree, "viz-export-plugin", "c");
  exportGroup0(c, 7);
  EXPECT_EQ(c.viz->getSource(CString("modGRMeter"))->exportedListeners, 1u);
  EXPECT_EQ(slotNames(b.viz), namesPayload({{7, "8: Inst (Main)`opt1=0`opt2=0"}}));
}
