// Parameters and undo over the processor/editor link, with headless editors: listening,
// changes from either editor and from the host, gestures as undo steps and host edit
// gestures, undo transactions and their ends, resets, and what is refused or ignored.
#include "Audio/Link/CParamLinkMessage.h"
#include "LinkTestSupport.h"

namespace {

using namespace linktest;

class LinkParams : public LinkTest {
 protected:
  // Sends raw bytes to the audio end, as an editor's connector does.
  void sendRaw(const Bytes& b) {
    Err err(plugin.connector->processClientData(b.data(), static_cast<int32_t>(b.size())));
    EXPECT_FALSE(err.failed()) << err.all();
  }
  std::vector<std::string> undoTitles(const Editor& e) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < e.client->undoTitles.count; ++i) out.push_back(str(*e.client->undoTitles[i]));
    out.push_back("@" + std::to_string(e.client->undoPosition));
    return out;
  }
};

TEST_F(LinkParams, ListeningSendsTheDefinitionThenEveryGroup) {
  Editor editor{plugin};
  editor.poll();
  ParamView view;
  plugin.hostWrite("bands", 5, 1);
  const uint32_t id = editor.client->listenParam(CString("plugin.modMain.bands"), &view);
  editor.poll();
  EXPECT_EQ(view.take(), (std::vector<std::string>{"info audio.modMain.bands", "g9999 f0 n2 t1 [1,2]",
                                                   "g0 f0 n2 t1 [1,2]", "g1 f0 n1 t1 [5]"}));
  // The same id again: one listener, no second set of notifications.
  sendRaw(Msg("listen-param").s("plugin.modMain.bands").u(id).b);
  editor.poll();
  EXPECT_TRUE(view.take().empty());
  EXPECT_EQ(plugin.base->paramListeners.count, 2);  // with the group-names listener of init

  // A path no definition names: the parameter is made, the answer says so.
  ParamView unknown;
  editor.client->listenParam(CString("plugin.modMain.nowhere"), &unknown);
  editor.poll();
  EXPECT_EQ(unknown.take(), std::vector<std::string>{"info none"});
  EXPECT_NE(plugin.collector->params.find(CString("plugin.modMain.nowhere")), nullptr);

  // Unlistening: no more notifications; an id never handed out sends nothing.
  editor.client->unlistenParam(id);
  editor.client->unlistenParam(0x999);
  EXPECT_EQ(namesOf(editor.sent()).back(), "unlisten-param");
  plugin.hostWrite("bands", 9);
  editor.poll();
  EXPECT_TRUE(view.take().empty());
}

TEST_F(LinkParams, TwoClientsSeeEachOthersAndTheHostsChanges) {
  Editor a{plugin};
  Editor b{plugin};
  ParamView viewA, viewB;
  const uint32_t idA = a.client->listenParam(CString("plugin.modMain.gain"), &viewA);
  const uint32_t idB = b.client->listenParam(CString("plugin.modMain.gain"), &viewB);
  a.poll();
  b.poll();
  viewA.take();
  viewB.take();

  // Neither editor writes the value it shows: both learn it from the audio side.
  a.client->changeParam(idA, Change(0, 0, {-12}, true).c, 0);
  EXPECT_TRUE(viewA.log.empty());
  a.poll();
  b.poll();
  EXPECT_EQ(viewA.take(), std::vector<std::string>{"g0 f0 n1 t1 [-12]"});
  EXPECT_EQ(viewB.take(), std::vector<std::string>{"g0 f0 n1 t1 [-12]"});
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{-12});

  b.client->changeParam(idB, Change(0, 0, {3}, true).c, 0);
  a.poll();
  b.poll();
  EXPECT_EQ(viewA.take(), std::vector<std::string>{"g0 f0 n1 t1 [3]"});
  EXPECT_EQ(viewB.take(), std::vector<std::string>{"g0 f0 n1 t1 [3]"});

  // The host's change reaches both although no editor asked for it.
  plugin.hostWrite("gain", 5);
  a.poll();
  b.poll();
  EXPECT_EQ(viewA.take(), std::vector<std::string>{"g0 f0 n1 t0 [5]"});
  EXPECT_EQ(viewB.take(), std::vector<std::string>{"g0 f0 n1 t0 [5]"});
  // A record beyond the group's end is widened before it is applied and reported so.
  a.client->changeParam(idA, Change(0, 2, {8}).c, 0);
  b.poll();
  EXPECT_EQ(viewB.take(), std::vector<std::string>{"g0 f1 n2 t0 [0,8]"});

  // A closed editor unsubscribes: the other still hears.
  a.close();
  EXPECT_EQ(plugin.base->paramListeners.count, 2);  // b's two
  plugin.hostWrite("gain", 1);
  b.poll();
  EXPECT_EQ(viewB.take(), std::vector<std::string>{"g0 f0 n1 t0 [1]"});
}

TEST_F(LinkParams, AGestureIsOneUndoStepAndOneHostGesture) {
  Editor a{plugin};
  Editor b{plugin};
  ParamView view;
  const uint32_t gain = a.client->listenParam(CString("plugin.modMain.gain"), &view);
  a.poll();
  b.poll();
  view.take();
  EventLog* logB = b.listenToClient({"undo-history-changed"});

  const uint32_t undo = a.client->createUndoData(CString("Gain drag"), false, 0);
  for (int k = 1; k <= 20; ++k) a.client->changeParam(gain, Change(0, 0, {static_cast<double>(-k)}, true).c, undo);
  EXPECT_EQ(provider.edits, std::vector<std::string>{"begin plugin.modMain.gain 0 0"});
  EXPECT_EQ(plugin.history(), (std::vector<std::string>{"Undo history start", "@0"}));
  a.client->submitUndoData(undo, CString());
  EXPECT_EQ(provider.edits, (std::vector<std::string>{"begin plugin.modMain.gain 0 0", "end plugin.modMain.gain 0 0"}));
  EXPECT_EQ(plugin.history(), (std::vector<std::string>{"Undo history start", "Gain drag", "@1"}));
  EXPECT_TRUE(plugin.base->transactions.empty());

  // Every client hears of the step once.
  b.poll();
  EXPECT_EQ(logB->events, std::vector<std::string>{"undo-history-changed"});
  EXPECT_EQ(undoTitles(b), (std::vector<std::string>{"Undo history start", "Gain drag", "@1"}));

  // Undo from the other editor: the value comes back, reported as any change.
  a.poll();
  EXPECT_EQ(view.log.size(), 20u);
  EXPECT_EQ(view.log.back(), "g0 f0 n1 t1 [-20]");
  view.take();
  b.client->setUndoHistoryPos(0);
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{0});
  a.poll();
  EXPECT_EQ(view.take(), std::vector<std::string>{"g0 f0 n1 t1 [0]"});
  EXPECT_EQ(undoTitles(a), (std::vector<std::string>{"Undo history start", "Gain drag", "@0"}));
  // The position it stands at, or one outside the history, sends nothing.
  b.poll();
  logB->events.clear();
  b.client->setUndoHistoryPos(0);
  b.client->setUndoHistoryPos(5);
  b.poll();
  EXPECT_TRUE(logB->events.empty());
  b.client->setUndoHistoryPos(1);
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{-20});
}

TEST_F(LinkParams, EditKeysPerElementAndGroup) {
  Editor a{plugin};
  ParamView view;
  const uint32_t drive = a.client->listenParam(CString("plugin.modMain.drive"), &view);
  const uint32_t undo = a.client->createUndoData(CString("Drive"), false, 0);
  a.client->changeParam(drive, Change(1, 0, {4, 5, 6}).c, undo);
  a.client->changeParam(drive, Change(1, 1, {7}).c, undo);
  a.client->changeParam(drive, Change(1, 0, {8, 9, 1}).c, undo);
  EXPECT_EQ(provider.edits,
            (std::vector<std::string>{"begin plugin.modMain.drive 1 0", "begin plugin.modMain.drive 1 1",
                                      "begin plugin.modMain.drive 1 2"}));
  provider.edits.clear();
  a.client->submitUndoData(undo, CString("Drive edit"));
  EXPECT_EQ(provider.edits, (std::vector<std::string>{"end plugin.modMain.drive 1 0", "end plugin.modMain.drive 1 1",
                                                      "end plugin.modMain.drive 1 2"}));
  EXPECT_EQ(plugin.history(), (std::vector<std::string>{"Undo history start", "Drive edit", "@1"}));
  // Without a transaction a change opens no gesture and records no step.
  provider.edits.clear();
  a.client->changeParam(drive, Change(0, 0, {2}).c, 0x777);
  EXPECT_TRUE(provider.edits.empty());
  EXPECT_EQ(plugin.history().size(), 3u);
  EXPECT_EQ(plugin.values("drive"), (std::vector<double>{2, 2, 3}));
}

TEST_F(LinkParams, EveryEndOfATransactionEndsItsGestures) {
  Editor a{plugin};
  ParamView view;
  const uint32_t gain = a.client->listenParam(CString("plugin.modMain.gain"), &view);

  // Removed: gestures end, no step, the value stays.
  uint32_t undo = a.client->createUndoData(CString("Dropped"), false, 0);
  a.client->changeParam(gain, Change(0, 0, {4}, true).c, undo);
  a.client->removeUndoData(undo);
  EXPECT_EQ(provider.edits, (std::vector<std::string>{"begin plugin.modMain.gain 0 0", "end plugin.modMain.gain 0 0"}));
  EXPECT_EQ(plugin.history().size(), 2u);
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{4});

  // Replaced by a new transaction of the same id: the old one's gestures end too.
  provider.edits.clear();
  a.client->changeParam(gain, Change(0, 0, {1}, true).c, 0);
  sendRaw(Msg("create-undo-data").u(0x5).s("First").u(0).u(0).b);
  a.client->changeParam(gain, Change(0, 0, {2}, true).c, 0x5);
  sendRaw(Msg("create-undo-data").u(0x5).s("Second").u(0).u(0).b);
  EXPECT_EQ(provider.edits, (std::vector<std::string>{"begin plugin.modMain.gain 0 0", "end plugin.modMain.gain 0 0"}));
  sendRaw(Msg("submit-undo-data").u(0x5).s("").b);
  EXPECT_EQ(plugin.history().size(), 2u);  // the second recorded nothing: dropped

  // Unknown undo ids change nothing.
  sendRaw(Msg("submit-undo-data").u(0x6).s("x").b);
  sendRaw(Msg("remove-undo-data").u(0x6).b);

  // Left open by an editor that goes: its gestures end when it unregisters.
  Editor b{plugin};
  ParamView viewB;
  const uint32_t gainB = b.client->listenParam(CString("plugin.modMain.gain"), &viewB);
  const uint32_t open = b.client->createUndoData(CString("Orphan"), false, 0);
  a.client->createUndoData(CString("Kept"), false, 0);
  provider.edits.clear();
  b.client->changeParam(gainB, Change(0, 0, {9}, true).c, open);
  EXPECT_EQ(plugin.base->transactions.count, 2);
  b.close();
  EXPECT_EQ(provider.edits, (std::vector<std::string>{"begin plugin.modMain.gain 0 0", "end plugin.modMain.gain 0 0"}));
  EXPECT_EQ(plugin.base->transactions.count, 1);  // a's stays
  EXPECT_TRUE(plugin.base->transactions.contains(bvk::paramLink::makeId(a.id(), 2)));
}

TEST_F(LinkParams, MergedGesturesAndTitles) {
  Editor a{plugin};
  ParamView view;
  const uint32_t gain = a.client->listenParam(CString("plugin.modMain.gain"), &view);
  for (double v : {1.0, 2.0, 3.0}) {
    const uint32_t undo = a.client->createUndoData(CString("Nudge"), true, 42);
    a.client->changeParam(gain, Change(0, 0, {v}, true).c, undo);
    a.client->submitUndoData(undo, CString());
  }
  EXPECT_EQ(plugin.history(), (std::vector<std::string>{"Undo history start", "Nudge", "@1"}));
  a.client->setUndoHistoryPos(0);
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{0});
  a.client->setUndoHistoryPos(1);
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{3});
}

TEST_F(LinkParams, ChangesAndResetsThatAreRefusedOrIgnored) {
  Editor a{plugin};
  ParamView view;
  const uint32_t gain = a.client->listenParam(CString("plugin.modMain.gain"), &view);
  const uint32_t nowhere = a.client->listenParam(CString("plugin.modMain.nowhere"), &view);
  a.poll();
  view.take();
  // A record of another format, a parameter without definition, an unknown listener.
  a.client->changeParam(gain, Change(0, 0, {1, 2}, true, 2).c, 0);
  a.client->changeParam(nowhere, Change(0, 0, {1}, true).c, 0);
  a.client->changeParam(0x7777, Change(0, 0, {1}, true).c, 0);
  a.client->resetParam(nowhere, -1, -1, 0, false);
  a.client->resetParam(0x7777, -1, -1, 0, false);
  a.poll();
  EXPECT_TRUE(view.take().empty());
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{0});

  // Resets: one element (from the first element's default with the flag), then all
  // groups; no host gesture, but recorded into an open transaction.
  const uint32_t drive = a.client->listenParam(CString("plugin.modMain.drive"), &view);
  a.client->changeParam(drive, Change(0, 0, {7, 8, 9}, true).c, 0);
  const uint32_t undo = a.client->createUndoData(CString("Reset"), false, 0);
  a.client->resetParam(drive, 0, 2, undo, true);
  EXPECT_EQ(plugin.values("drive"), (std::vector<double>{7, 8, 1}));
  a.client->resetParam(drive, -1, -1, undo, false);
  EXPECT_EQ(plugin.values("drive"), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(provider.edits.empty());
  a.client->submitUndoData(undo, CString());
  EXPECT_EQ(plugin.history(), (std::vector<std::string>{"Undo history start", "Reset", "@1"}));

  // A payload that ends early is refused with the reader's error; nothing applies.
  const Bytes cut = Msg("change-param").u(drive).u(0).u(0).u(0).u(1).b;
  Err err(plugin.connector->processClientData(cut.data(), static_cast<int32_t>(cut.size())));
  EXPECT_EQ(err.first().rfind("Premature end of memory resource while reading", 0), 0u) << err.all();
  EXPECT_TRUE(err.hasLocation("Sources/Audio/Link/CParamInterfaceBase.cpp", "plugin.interface-base")) << err.all();
  EXPECT_TRUE(err.hasLocation("Sources/Audio/Link/CParamInterfaceBaseTable.cpp", "")) << err.all();
}

TEST_F(LinkParams, IdsOfClientsThatAreNotConnectedAreIgnored) {
  Editor a{plugin};
  a.queued();
  // Listener and undo ids naming client 7, and requests for clients 9 and 0xFFFF.
  sendRaw(Msg("listen-param").s("plugin.modMain.gain").u(0x70001).b);
  sendRaw(Msg("create-undo-data").u(0x70001).s("x").u(0).u(0).b);
  sendRaw(Msg("listen-registry").s("plugin.param-registry").u(0x70001).b);
  sendRaw(Msg("request-undo-history").u(9).b);
  EXPECT_FALSE(plugin.base->paramListeners.contains(0x70001));
  EXPECT_TRUE(plugin.base->transactions.empty());
  EXPECT_FALSE(plugin.base->registryListeners.contains(0x70001));
  EXPECT_TRUE(a.queued().empty());
  // A request for every client is answered to every client.
  sendRaw(Msg("request-undo-history").u(0xFFFFFFFF).b);
  EXPECT_EQ(namesOf(a.queued()), std::vector<std::string>{"update-undo-history"});
}

TEST_F(LinkParams, AfterReleaseNothingIsSent) {
  Editor a{plugin};
  ParamView view;
  const uint32_t gain = a.client->listenParam(CString("plugin.modMain.gain"), &view);
  const uint32_t undo = a.client->createUndoData(CString("Open"), false, 0);
  a.client->changeParam(gain, Change(0, 0, {2}, true).c, undo);
  a.queued();
  Err err(plugin.base->release());
  EXPECT_FALSE(err.failed());
  // The gesture left open ends; changes no longer reach any editor; messages fail.
  EXPECT_EQ(provider.edits.back(), "end plugin.modMain.gain 0 0");
  plugin.hostWrite("gain", 4);
  EXPECT_TRUE(a.queued().empty());
  CByteArray block;
  const Bytes request = Msg("request-undo-history").u(a.id()).b;
  block.assign(request.data(), static_cast<int32_t>(request.size()));
  EXPECT_FALSE(a.connector->sendBaseData(block));
}

}  // namespace
