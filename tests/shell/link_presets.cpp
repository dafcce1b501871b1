// Registries and presets over the processor/editor link: headless editors listen to
// the registries, select, rename, activate, request, reset and compare presets, and
// every client learns the effects from the notifications that come back.
#include "Audio/Link/CParamLinkMessage.h"
#include "LinkTestSupport.h"

namespace {

using namespace linktest;

// One headless editor following the master registry and the gain.
struct PresetEditor {
  explicit PresetEditor(Plugin& plugin) : editor(plugin) {
    editor.client->listenRegistry(CString("plugin.param-registry"), &registry, reg);
    gain = editor.client->listenParam(CString("plugin.modMain.gain"), &gainView);
    editor.poll();
    history = editor.listenToClient({"undo-history-changed"});
  }
  // Handles what is queued; the registry notifications and gain values since the last call.
  void poll() { editor.poll(); }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < editor.client->undoTitles.count; ++i) out.push_back(str(*editor.client->undoTitles[i]));
    out.push_back("@" + std::to_string(editor.client->undoPosition));
    return out;
  }
  CAudioInterfaceClient& client() { return *editor.client; }

  Editor editor;
  RegistryView registry;
  ParamView gainView;
  uint32_t reg = 0;
  uint32_t gain = 0;
  EventLog* history = nullptr;
};

class LinkPresets : public LinkTest {};

// The latest change of group 0 among the records a view was given.
std::string lastOfGroup0(const std::vector<std::string>& log) {
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->rfind("g0 ", 0) == 0) return *it;
  return std::string();
}

TEST_F(LinkPresets, ListeningToRegistries) {
  Editor editor{plugin};
  RegistryView master, plain, none;
  uint32_t masterId = 0, plainId = 0, noneId = 0;
  editor.client->listenRegistry(CString("plugin.param-registry"), &master, masterId);
  editor.client->listenRegistry(CString("plugin.param-registry-filter"), &plain, plainId);
  editor.client->listenRegistry(CString("plugin.no-registry"), &none, noneId);
  editor.poll();
  EXPECT_EQ(master.take(), (std::vector<std::string>{"listen", "current 97d2 @0 [97d2:Default,97d2:Loud]",
                                                     "factory 97d2 @-1 [97d2:Default,97d2:Loud]"}));
  EXPECT_EQ(plain.take(), (std::vector<std::string>{"listen", "current BVKc3 @-1 []"}));
  EXPECT_EQ(none.take(), std::vector<std::string>{"listen"});

  // A listener without registry, and an id never registered, fail every request.
  const Bytes select = Msg("set-current-program").u(noneId).u(1).b;
  Err nullRegistry(plugin.connector->processClientData(select.data(), static_cast<int32_t>(select.size())));
  EXPECT_EQ(nullRegistry.first(), "Param registry object '" + std::to_string(noneId) + "' is NULL.");
  const Bytes unknown = Msg("set-current-program").u(0x1234).u(1).b;
  Err noRegistry(plugin.connector->processClientData(unknown.data(), static_cast<int32_t>(unknown.size())));
  EXPECT_EQ(noRegistry.first(), "No param registry object '4660' found.");
  EXPECT_TRUE(noRegistry.hasLocation("Sources/Audio/Link/CParamInterfaceBaseRegistry.cpp", "plugin.interface-base"))
      << noRegistry.all();
  EXPECT_EQ(plugin.master->getCurrentPreset(), 0);
  // A bank of a registry that is not a master: the failure is logged, the reply goes out.
  editor.client->requestBank(plainId, 5, false);
  editor.poll();
  EXPECT_TRUE(plain.take().empty());  // an empty bank does not parse: the client drops it

  // Unlistening: no more notifications of that registry.
  editor.client->unlistenRegistry(masterId);
  EXPECT_FALSE(plugin.base->registryListeners.contains(static_cast<int32_t>(masterId)));
  plugin.master->renamePreset(1, CString("Later"), nullptr);
  editor.poll();
  EXPECT_TRUE(master.take().empty());
}

TEST_F(LinkPresets, RequestsRenamesABAndResetReachTheRegistriesAndEveryClient) {
  PresetEditor a{plugin};
  PresetEditor b{plugin};
  a.registry.take();
  b.registry.take();
  a.gainView.take();
  b.gainView.take();

  // Selecting a preset: the registry switches, the values change, every client hears.
  a.client().setCurrentProgram(a.reg, 1);
  EXPECT_EQ(plugin.master->getCurrentPreset(), 1);
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{6});
  a.poll();
  b.poll();
  for (PresetEditor* e : {&a, &b}) {
    ASSERT_FALSE(e->registry.log.empty());
    EXPECT_EQ(e->registry.take().back(), "current 97d2 @1 [97d2:Default,97d2:Loud]");
    EXPECT_EQ(e->gainView.take().back(), "g0 f0 n1 t1 [6]");
  }

  // Renaming from the other editor.
  b.client().renamePreset(b.reg, 0, CString("Calm"));
  a.poll();
  b.poll();
  EXPECT_EQ(a.registry.take().back(), "current 97d2 @1 [97d2:Calm,97d2:Loud]");
  EXPECT_EQ(b.registry.take().back(), "current 97d2 @1 [97d2:Calm,97d2:Loud]");

  // A factory preset, as one undo step every client is told of.
  a.client().activateFactoryPreset(a.reg, 0);
  a.client().activateFactoryPreset(a.reg, 9);  // outside the list: nothing
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{0});
  a.poll();
  b.poll();
  EXPECT_EQ(b.titles(), (std::vector<std::string>{"Undo history start", "ROM preset activate", "@1"}));
  EXPECT_EQ(a.titles(), b.titles());
  // The preset's name parameter renamed the current session preset: both hear it.
  EXPECT_EQ(a.registry.take().back(), "current 97d2 @1 [97d2:Calm,97d2:Default]");
  EXPECT_EQ(b.registry.take().back(), "current 97d2 @1 [97d2:Calm,97d2:Default]");

  // A preset requested from the factory list comes back to the asking client only, and
  // activating it (all groups) is one step titled by the registry's naming.
  a.client().requestPreset(a.reg, 41, true, 1, 0xFFFFFFFF);
  a.poll();
  b.poll();
  EXPECT_EQ(a.registry.take(), std::vector<std::string>{"preset 41 97d2:Loud 3"});
  EXPECT_TRUE(b.registry.take().empty());
  EXPECT_TRUE(a.client().activatePreset(a.reg, a.registry.last, 0xFFFFFFFF));
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{6});
  EXPECT_EQ(plugin.history(),
            (std::vector<std::string>{"Undo history start", "ROM preset activate", "Master preset activate", "@2"}));
  // For one group the title names the group.
  a.client().activatePreset(a.reg, a.registry.last, 1);
  EXPECT_EQ(plugin.history()[3], "Master preset activate (Side)");
  // A preset of another registry is refused.
  bvk::CAudioPreset foreign;
  foreign.assign(a.registry.last);
  foreign.name = CString("BVKc3:Other");
  const Bytes image = presetImage(foreign);
  const Bytes refused = Msg("activate-preset").u(a.reg).u(0xFFFFFFFF).raw(image).b;
  Err incompatible(plugin.connector->processClientData(refused.data(), static_cast<int32_t>(refused.size())));
  EXPECT_EQ(incompatible.first(), "Incompatible preset.");

  // The current preset, with the values the parameters hold now; the session bank.
  a.poll();
  a.registry.take();
  a.client().requestPreset(a.reg, 42, false, -1, 0xFFFFFFFF);
  a.client().requestBank(a.reg, 43, false);
  a.poll();
  EXPECT_EQ(a.registry.take(), (std::vector<std::string>{"preset 42 97d2:Loud 7", "bank 43 Session Bank 2"}));
  // An index past the end: the reply holds the ids and the kind only.
  a.editor.queued();
  a.client().requestPreset(a.reg, 44, false, 7, 0xFFFFFFFF);
  EXPECT_EQ(a.editor.queued(), std::vector<Bytes>{Msg("registry-data").u(a.reg).u(44).u(1).b});

  // A/B: store the current state, change it, exchange twice.
  b.client().updateShadowPreset(b.reg);
  const uint32_t undo = b.client().createUndoData(CString("Gain"), false, 0);
  b.client().changeParam(b.gain, Change(0, 0, {-30}, true).c, undo);
  b.client().submitUndoData(undo, CString());
  const std::vector<std::string> withGain = plugin.history();
  b.poll();
  a.poll();
  a.gainView.take();
  b.client().exchangeShadowPreset(b.reg);
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{6});
  EXPECT_EQ(plugin.history().back(), "@3");
  a.poll();
  b.poll();
  EXPECT_EQ(lastOfGroup0(a.gainView.take()), "g0 f0 n1 t1 [6]");
  EXPECT_EQ(a.titles(), plugin.history());
  b.client().exchangeShadowPreset(b.reg);
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{-30});
  EXPECT_EQ(plugin.history(), withGain);
  a.poll();
  EXPECT_EQ(a.titles(), withGain);

  // New defaults, then the master reset to them, as one step.
  bvk::CAudioPreset defaults;
  defaults.assign(a.registry.last);
  auto* gainBlob = bvk::CAudioPreset::findOrAddValue(defaults.values, CString("gain"));
  ASSERT_NE(gainBlob, nullptr);
  {
    paramtest::Bytes blob;
    paramtest::text(blob, "audio.modMain.gain");
    for (uint32_t v : {1u, 1u, 0u, 1u, 1u}) paramtest::u32(blob, v);
    paramtest::f64(blob, -9);
    gainBlob->assign(blob.data(), static_cast<int32_t>(blob.size()));
  }
  a.client().setDefaultPreset(a.reg, defaults);
  a.client().activateDefaultPreset(a.reg);
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{-9});
  EXPECT_EQ(plugin.history()[plugin.history().size() - 2], "Master reset");
  a.poll();
  b.poll();
  EXPECT_EQ(lastOfGroup0(a.gainView.take()), "g0 f0 n1 t1 [-9]");
  EXPECT_EQ(lastOfGroup0(b.gainView.take()), "g0 f0 n1 t1 [-9]");
  EXPECT_EQ(b.titles(), plugin.history());
  EXPECT_FALSE(b.history->events.empty());
}

}  // namespace
