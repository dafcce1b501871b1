// A knob turn on the product as a host hears it: one instance of the plug-in wrapper made
// from the compiled-in data and driven by the host library's in-process backend, and a
// headless editor whose ui-param drags an exported parameter through its bridge. The
// host sees one edit gesture, the history one undo step.
#include <memory>

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/System/CAppData.h"
#include "Platform/CMainLoop.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "shell/ProductTestSupport.h"
#include "tools/host/CWrapperHost.h"

namespace {

using namespace producttest;
using bvk::host::CHostEdit;
using bvk::host::CWrapperInstance;

ProductEnvironment* const env = environment();

void buildInto(CObject* parent, const char* tag, const char* name,
               const std::vector<std::pair<const char*, const char*>>& attrs, CObject** out = nullptr) {
  CObject* o = nullptr;
  Err added(parent->addChild(o, CString(tag), CString(name), false));
  ASSERT_FALSE(added.failed()) << added.all();
  if (out) *out = o;
  for (const auto& a : attrs) {
    Err set(o->setAttrString(CString(a.first), CString(a.second), false));
    ASSERT_FALSE(set.failed()) << set.all();
  }
  Err init(o->init());
  ASSERT_FALSE(init.failed()) << init.all();
  Err post(o->postInit());
  ASSERT_FALSE(post.failed()) << post.all();
}

void finish(CObject* o) {
  Err err(o->initChilds());
  ASSERT_FALSE(err.failed()) << err.all();
}

TEST(ProductEditor, AKnobTurnIsOneHostGestureAndOneUndoStep) {
  bvk::CMainLoopPump pump;  // this thread is the editor's main thread
  pump.attach();
  std::unique_ptr<CWrapperInstance> plugin;
  Err opened(bvk::host::openWrapperPlugin(plugin));
  ASSERT_FALSE(opened.failed()) << opened.all();
  uint32_t drive = 0;
  ASSERT_TRUE(plugin->findParam("Drive", drive));

  // The editor: its root names the instance's root as the view of a host editor does.
  CObject* audioRoot = plugin->wrapper().root;
  CObject* root = new CObject();
  root->initAsRoot(new bvk::CObjectRootContext());
  Err pointer(root->setAttrPointer(CString("BaseConnectorRootPtr"), &audioRoot, true));
  CObject* ui = nullptr;
  buildInto(root, "ui:ui-event-bridge", "ui", {}, &ui);
  ASSERT_NE(ui, nullptr);
  CObject* connector = nullptr;
  buildInto(ui, "other:param-interface-client-connector-uni", "connector",
            {{"base-connector", "plugin.base-connector"}}, &connector);
  finish(connector);
  CObject* client = nullptr;
  buildInto(ui, "audio:interface-client", "interface-client", {{"client-connector", "^connector"}}, &client);
  finish(client);
  CObject* bridge = nullptr;
  buildInto(ui, "ui:param-bridge", "drive-bridge",
            {{"param", "plugin.modMain.modTarnovelite.drive"}, {"interface-client", "ui.interface-client"}}, &bridge);
  finish(bridge);
  CObject* owner = nullptr;
  buildInto(ui, "ui:min-max", "knob", {}, &owner);
  CObject* made = nullptr;
  buildInto(owner, "ui:ui-param", "ui-param-min", {{"bridge", "ui.drive-bridge"}}, &made);
  finish(made);
  finish(owner);
  auto* p = dynamic_cast<bvk::CUIParam*>(made);
  ASSERT_NE(p, nullptr);
  Err polled(dynamic_cast<bvk::CParamInterfaceClientConnector*>(connector)->poll());
  ASSERT_TRUE(p->checkActivity());

  plugin->takeEdits();
  p->beginChange(0, -1, nullptr, 0);
  for (double x : {0.2, 0.3, 0.4}) {
    const double t[4] = {x, 0, 0, 0};
    p->setNormalizedValues(0, -1, t);
  }
  p->endChange(0);
  plugin->runMainLoop();
  const std::vector<CHostEdit> edits = plugin->takeEdits();
  ASSERT_GE(edits.size(), 3u);
  EXPECT_EQ(edits.front().kind, CHostEdit::begin);
  EXPECT_EQ(edits.front().id, drive);
  EXPECT_EQ(edits.back().kind, CHostEdit::end);
  EXPECT_EQ(edits.back().id, drive);
  int begins = 0, ends = 0;
  for (const CHostEdit& e : edits) {
    begins += e.kind == CHostEdit::begin;
    ends += e.kind == CHostEdit::end;
    if (e.kind == CHostEdit::perform) {
      EXPECT_EQ(e.id, drive);
    }
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_NEAR(plugin->paramValue(drive), 0.4, 1e-9);

  auto* history = dynamic_cast<bvk::CAudioParamUndo*>(plugin->wrapper().plugin->findObject(CString(".interface-base")));
  ASSERT_NE(history, nullptr);
  bvk::CStringArray titles;
  int32_t position = 0;
  history->getStepTitles(titles, position);
  ASSERT_EQ(titles.count, 2);
  EXPECT_EQ(str(*titles[1]), "audio.modMain.modTarnovelite.drive change (1)");

  CObject::destroyTree(root);
  plugin.reset();
  pump.runPending();
}

// The colour scheme parameter that the editor's palette binds starts with the scheme of
// the local settings item, here its compiled-in default.
TEST(ProductEditor, TheColourSchemeParameterStartsWithTheDefaultScheme) {
  bvk::CMainLoopPump pump;
  pump.attach();
  std::unique_ptr<CWrapperInstance> plugin;
  Err opened(bvk::host::openWrapperPlugin(plugin));
  ASSERT_FALSE(opened.failed()) << opened.all();
  auto* collector =
      dynamic_cast<bvk::CAudioParamCollector*>(plugin->wrapper().plugin->findObject(CString(".param-collector")));
  ASSERT_NE(collector, nullptr);
  bvk::CAudioParam* scheme = collector->getParam(CString("plugin.modMain.uicolor-params.palette"));
  ASSERT_NE(scheme, nullptr);
  const bvk::CAudioParamStorage& values = scheme->values;
  ASSERT_GT(values.getElementCount(0), 0);
  const bvk::CByteArray& held = values.data.getRaw(bvk::paramDataIdOf(values.getGroupValues(0)[0]));
  bvk::CByteArray item;
  bvk::appDataLocal->loadItem(CString("uicolor-palette"), item, bvk::CAppData::tagData, false);
  ASSERT_GE(item.size, 8);
  EXPECT_EQ(item.data[0], 1);  // version 1
  EXPECT_EQ(std::vector<uint8_t>(held.data, held.data + held.size),
            std::vector<uint8_t>(item.data, item.data + item.size));
  plugin.reset();
  pump.runPending();
}

}  // namespace
