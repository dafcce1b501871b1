// The wire form of every message of the processor/editor link, byte for byte, in both
// directions; the ids a client hands out; the names of the handler tables and the
// location lines an error collects on its way through them.
#include <functional>

#include "Audio/Link/CAudioLinkMessages.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "LinkTestSupport.h"

namespace {

using namespace linktest;
using bvk::CAudioPreset;

class LinkMessages : public LinkTest {
 protected:
  // A second editor, so that its ids carry client number 1 in their upper bits.
  Editor first{plugin};
  Editor editor{plugin};
  CAudioInterfaceClient& client = *editor.client;
  ParamView view;
  RegistryView registry;

  static CAudioPreset& somePreset() {
    static CAudioPreset preset;
    preset.name = CString("97d2:Mine");
    *CAudioPreset::findOrAddValue(preset.values, CString("gain")) = [] {
      CByteArray b;
      b.assign("xy", 2);
      return b;
    }();
    return preset;
  }
};

TEST_F(LinkMessages, EditorRequestsByteForByte) {
  ASSERT_EQ(editor.id(), 1u);
  // What init sent: the undo history, the four audio requests, the group-names listener.
  const std::vector<Bytes> init = editor.sent();
  const std::vector<Bytes> initExpected = {
      Msg("request-undo-history").u(1).b, Msg("request-internal-channel-count").u(1).b,
      Msg("request-group-count").u(1).b,  Msg("request-io-channel-counts").u(1).b,
      Msg("request-sample-rate").u(1).b,  Msg("listen-param").s("plugin.modMain.io-params.group-names").u(0x10001).b,
  };
  EXPECT_EQ(init, initExpected);

  uint32_t reg = 0;
  const Bytes presetBytes = presetImage(somePreset());
  struct Case {
    const char* name;
    std::function<void()> act;
    Bytes expected;
  };
  const uint32_t gainId = 0x10002;
  const uint32_t undoId = 0x10001;
  const std::vector<Case> cases = {
      {"listen-param", [&] { EXPECT_EQ(client.listenParam(CString("plugin.modMain.gain"), &view), gainId); },
       Msg("listen-param").s("plugin.modMain.gain").u(gainId).b},
      {"create-undo-data", [&] { EXPECT_EQ(client.createUndoData(CString("Gain"), true, 7), undoId); },
       Msg("create-undo-data").u(undoId).s("Gain").u(1).u(7).b},
      {"change-param", [&] { client.changeParam(gainId, Change(0, 0, {1.5}).c, undoId); },
       Msg("change-param").u(gainId).u(undoId).change(0, 0, {1.5}, false).b},
      {"reset-param", [&] { client.resetParam(gainId, -1, -1, undoId, true); },
       Msg("reset-param").u(gainId).i(-1).i(-1).u(undoId).u(1).b},
      {"submit-undo-data", [&] { client.submitUndoData(undoId, CString()); },
       Msg("submit-undo-data").u(undoId).s("").b},
      {"remove-undo-data", [&] { client.removeUndoData(0x10009); }, Msg("remove-undo-data").u(0x10009).b},
      {"request-undo-history", [&] { client.requestUndoHistory(); }, Msg("request-undo-history").u(1).b},
      {"set-undo-history-pos", [&] { client.setUndoHistoryPos(0); }, Msg("set-undo-history-pos").u(0).b},
      {"unlisten-param", [&] { client.unlistenParam(gainId); }, Msg("unlisten-param").u(gainId).b},
      {"listen-registry", [&] { client.listenRegistry(CString("plugin.param-registry"), &registry, reg); },
       Msg("listen-registry").s("plugin.param-registry").u(0x10001).b},
      {"set-current-program", [&] { client.setCurrentProgram(reg, 1); }, Msg("set-current-program").u(0x10001).u(1).b},
      {"rename-preset", [&] { client.renamePreset(reg, 1, CString("Big")); },
       Msg("rename-preset").u(0x10001).u(1).s("Big").b},
      {"activate-factory-preset", [&] { client.activateFactoryPreset(reg, 1); },
       Msg("activate-factory-preset").u(0x10001).u(1).b},
      {"activate-preset", [&] { client.activatePreset(reg, somePreset(), 0xFFFFFFFF); },
       Msg("activate-preset").u(0x10001).u(0xFFFFFFFF).raw(presetBytes).b},
      {"request-preset", [&] { client.requestPreset(reg, 77, true, 1, 0xFFFFFFFF); },
       Msg("request-preset").u(0x10001).u(77).u(1).i(1).u(0xFFFFFFFF).b},
      {"request-bank", [&] { client.requestBank(reg, 78, false); }, Msg("request-bank").u(0x10001).u(78).u(0).b},
      {"set-default-preset", [&] { client.setDefaultPreset(reg, somePreset()); },
       Msg("set-default-preset").u(0x10001).raw(presetBytes).b},
      {"activate-default-preset", [&] { client.activateDefaultPreset(reg); },
       Msg("activate-default-preset").u(0x10001).b},
      {"exchange-shadow-preset", [&] { client.exchangeShadowPreset(reg); }, Msg("exchange-shadow-preset").u(0x10001).b},
      {"update-shadow-preset", [&] { client.updateShadowPreset(reg); }, Msg("update-shadow-preset").u(0x10001).b},
      {"unlisten-registry", [&] { client.unlistenRegistry(reg); }, Msg("unlisten-registry").u(0x10001).b},
      {"listen-viz", [&] { EXPECT_EQ(client.listenViz(bvk::audioLink::ownSource, CString("modMeterOut")), 0x10001u); },
       Msg("listen-viz").u(0xFFFFFFFF).s("modMeterOut").u(0x10001).b},
      {"unlisten-viz", [&] { client.unlistenViz(0x10001); }, Msg("unlisten-viz").u(0x10001).b},
      {"request-viz-data", [&] { client.requestVizData(30.0); }, Msg("request-viz-data").u(1).d(30.0).b},
      {"request-export-slot-names", [&] { client.requestExportSlotNames(); }, Msg("request-export-slot-names").u(1).b},
      {"request-sample-rate", [&] { client.requestSampleRate(); }, Msg("request-sample-rate").u(1).b},
      {"import-channel-labels",
       [&] {
         Err err(client.runEventNoParams(CString("import-channel-labels")));
         EXPECT_FALSE(err.failed()) << err.all();
       },
       Msg("import-channel-labels").b},
  };
  for (const Case& c : cases) {
    c.act();
    const std::vector<Bytes> sent = editor.sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(nameOf(sent[0]), c.name);
    EXPECT_EQ(sent[0], c.expected) << c.name;
  }
  EXPECT_EQ(registry.log.front(), "listen");
  EXPECT_EQ(provider.imports, 1);
}

TEST_F(LinkMessages, AudioNotificationsByteForByte) {
  editor.queued();  // the answers to init
  const uint32_t gainId = client.listenParam(CString("plugin.modMain.gain"), &view);
  const CAudioParam* gain = plugin.param("gain");
  const Bytes info = paramtest::written([&](bvk::COutputStream& s) { return gain->info->save(s); });
  EXPECT_EQ(editor.queued(), (std::vector<Bytes>{
                                 Msg("update-param-info").u(gainId).u(1).raw(info).u(1).change(9999, 0, {0}).b,
                                 Msg("update-param").u(gainId).change(0, 0, {0}).b,
                             }));

  // A change by another client reaches this listener as applied.
  const uint32_t otherGain = first.client->listenParam(CString("plugin.modMain.gain"), &view);
  first.client->changeParam(otherGain, Change(0, 0, {-6}, true).c, 0);
  EXPECT_EQ(editor.queued(), std::vector<Bytes>{Msg("update-param").u(gainId).change(0, 0, {-6}).b});

  uint32_t reg = 0;
  client.listenRegistry(CString("plugin.param-registry"), &registry, reg);
  EXPECT_EQ(editor.queued(),
            (std::vector<Bytes>{
                Msg("update-registry").u(reg).u(0).s("97d2").u(0).u(2).s("97d2:Default").s("97d2:Loud").b,
                Msg("update-registry").u(reg).u(1).s("97d2").u(0xFFFFFFFF).u(2).s("97d2:Default").s("97d2:Loud").b,
            }));

  client.requestPreset(reg, 77, true, 1, 0xFFFFFFFF);
  const Bytes loud = presetImage(*plugin.master->romBank->presets[1]);
  EXPECT_EQ(editor.queued(), std::vector<Bytes>{Msg("registry-data").u(reg).u(77).u(1).raw(loud).b});
  client.requestBank(reg, 78, true);
  const Bytes rom = bankImage(*plugin.master->romBank);
  EXPECT_EQ(editor.queued(), std::vector<Bytes>{Msg("registry-data").u(reg).u(78).u(0).raw(rom).b});

  client.requestUndoHistory();
  EXPECT_EQ(editor.queued(), std::vector<Bytes>{Msg("update-undo-history").u(0).u(1).s("Undo history start").b});

  struct Case {
    const char* name;
    std::function<void()> act;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"clear-client", [&] { plugin.base->sendClearClient(); }, Msg("clear-client").b},
      {"start-viz", [&] { plugin.base->sendStartViz(bvk::paramLink::allClients); }, Msg("start-viz").b},
      {"stop-viz", [&] { plugin.base->sendStopViz(bvk::paramLink::allClients); }, Msg("stop-viz").b},
      {"update-internal-channel-count", [&] { client.requestInternalChannelCount(); },
       Msg("update-internal-channel-count").u(8).b},
      {"update-group-count", [&] { client.requestGroupCount(); }, Msg("update-group-count").u(8).b},
      {"update-io-channel-counts", [&] { client.requestIOChannelCounts(); },
       Msg("update-io-channel-counts").u(4).u(2).u(2).b},
      // The instance answered two sample-rate requests during init (one per editor).
      {"update-sample-rate", [&] { client.requestSampleRate(); }, Msg("update-sample-rate").u(3).d(48000.0).b},
      {"viz-data", [&] { client.requestVizData(25.0); }, Msg("viz-data").d(0.0).u(0).b},
      {"export-slot-names", [&] { client.requestExportSlotNames(); }, Msg("export-slot-names").u(0).b},
  };
  for (const Case& c : cases) {
    c.act();
    const std::vector<Bytes> got = editor.queued();
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], c.expected) << c.name;
  }
  EXPECT_EQ(plugin.env->requestedVizRate, 25.0);
}

TEST_F(LinkMessages, TextRecordsAreRenumberedOnTheWire) {
  editor.queued();
  // Two elements naming the same stored item, under whatever ids the storage uses.
  CAudioParam* names = plugin.param("io-params.group-names");
  {
    bvk::CParamLock lock(names, nullptr);
    names->setString(0, 0, CString("Same"), nullptr, &lock, bvk::CParamUpdateContext());
    names->setString(0, 1, CString("Same"), nullptr, &lock, bvk::CParamUpdateContext());
  }
  editor.queued();  // the group-names listener of init heard the writes
  const uint32_t id = client.listenParam(CString("plugin.modMain.io-params.group-names"), &view);
  const std::vector<Bytes> got = editor.queued();
  ASSERT_EQ(got.size(), 2u);
  Bytes table;
  paramtest::u32(table, 2);
  for (uint32_t k = 1; k <= 2; ++k) {
    paramtest::u32(table, k);
    paramtest::u32(table, 1);
    paramtest::text(table, "Same");
  }
  const Bytes expected = Msg("update-param").u(id).u(0).u(0).u(2).u(1).u(1).u(1).u(0).u(0).u(1).u(2).raw(table).b;
  EXPECT_EQ(got[1], expected);
}

TEST_F(LinkMessages, IdsCarryTheClientNumber) {
  // Editors 0 and 1 exist; two more make client 3.
  Editor second{plugin};
  Editor third{plugin};
  ASSERT_EQ(third.id(), 3u);
  // The group-names listener of init was client 3's first parameter listener.
  EXPECT_TRUE(third.client->paramListeners.contains(0x30001));
  uint32_t reg = 0;
  third.client->listenRegistry(CString("plugin.param-registry"), &registry, reg);
  EXPECT_EQ(reg, 196609u);
  EXPECT_EQ(third.client->createUndoData(CString("x"), false, 0), 0x30001u);
  EXPECT_EQ(third.client->listenParam(CString("plugin.modMain.gain"), &view), 0x30002u);
  EXPECT_EQ(third.client->listenViz(bvk::audioLink::ownSource, CString("a")), 0x30001u);
  EXPECT_EQ(third.client->listenViz(bvk::audioLink::ownSource, CString("b")), 0x30002u);
  EXPECT_EQ(bvk::paramLink::makeId(2, 1), 131073u);
  EXPECT_EQ(bvk::paramLink::clientOf(0x10005), 1u);
  // The answers to a listener go to the client its id names, and to no other.
  second.queued();
  third.queued();
  editor.queued();
  first.queued();
  third.client->listenParam(CString("plugin.modMain.drive"), &view);
  EXPECT_EQ(namesOf(third.queued()), (std::vector<std::string>{"update-param-info", "update-param"}));
  EXPECT_TRUE(second.queued().empty());
  EXPECT_TRUE(first.queued().empty());
}

TEST_F(LinkMessages, HandlerTablesAndTheirLocationLines) {
  // Sixteen entries on the editor side, thirty-one on the audio side, each taking no
  // parameters except the object model's "release-child-bridged".
  const auto& clientMap = *client.classEventHandlers;
  const auto& baseMap = *plugin.base->classEventHandlers;
  EXPECT_EQ(clientMap.count, 16);
  EXPECT_EQ(baseMap.count, 31);
  for (const auto* map : {&clientMap, &baseMap}) {
    for (auto* n = map->first(); n; n = map->next(n)) {
      const bool bridged = str(n->key) == "release-child-bridged";
      EXPECT_EQ(n->value.takesParams, bridged ? 1 : 0) << str(n->key);
      EXPECT_EQ(n->value.handler == nullptr, bridged) << str(n->key);
    }
  }
  // Names are exact: capital initials are another, unknown event.
  Bytes wrongCase = Msg("Listen-Viz").u(0xFFFFFFFF).s("x").u(0x10001).b;
  CByteArray block;
  block.assign(wrongCase.data(), static_cast<int32_t>(wrongCase.size()));
  Err unknown(plugin.connector->processClientData(block.data, block.size));
  EXPECT_EQ(unknown.first(), "Unknown event 'Listen-Viz'.");
  // A handler's error: its own line, then the handler table's, then the transport's.
  const Bytes cut = Msg("request-group-count").b;
  Err failed(plugin.connector->processClientData(cut.data(), static_cast<int32_t>(cut.size())));
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed.first().rfind("Premature end of memory resource while reading", 0), 0u) << failed.all();
  std::vector<std::string> files;
  for (int32_t i = 1; i < failed.err->lineCount(); ++i) {
    const std::string l = str(failed.err->line(i));
    files.push_back(l.substr(0, l.find('(')));
  }
  ASSERT_GE(files.size(), 4u);
  const std::vector<std::string> tail(files.end() - 4, files.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Sources/Audio/Link/CAudioInterfaceBase.cpp",
                                            "Sources/Audio/Link/CAudioInterfaceBaseTable.cpp",
                                            "Sources/Core/Objects/CObjectEvents.cpp", "Sources/Audio/Link/CParamInterface.cpp"}))
      << failed.all();
  EXPECT_TRUE(failed.hasLocation("Sources/Audio/Link/CAudioInterfaceBase.cpp", "plugin.interface-base")) << failed.all();
}

}  // namespace
