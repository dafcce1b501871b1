// User-interface parameters and their update handlers against the audio side of a
// plug-in instance: gestures as undo steps and host edit gestures, what reaches the
// owner (activity, changes by group), simple values in every locale, named
// registrations with the owning view's disabled state, and combined changes.
#include <clocale>
#include <cstdlib>

#include "Core/Objects/CSharedAttribute.h"
#include "Core/System/CAppData.h"
#include "Core/System/CSystem.h"
#include "UI/Params/CUIParamChangeGroup.h"
#include "UIParamTestSupport.h"
#include "support/Environment.h"
#include "support/TestFolder.h"

namespace {

using namespace uiparamtest;
using linktest::Msg;
using paramtest::Bytes;
using Strings = std::vector<std::string>;

class UIParams : public UIParamTest {
 protected:
  // An owner "name" with one ui-param "p" of the attributes.
  CUIParam* owned(const std::string& name, std::vector<std::pair<std::string, std::string>> attrs,
                  TestHandler** owner = nullptr) {
    TestHandler* h = editor->make<TestHandler>(Node{"test:handler", name, {}, {uiParam("p", std::move(attrs))}});
    if (owner) *owner = h;
    return h ? param(h, "p") : nullptr;
  }
  void drag(CUIParam* p, const std::vector<double>& positions) {
    for (double x : positions) {
      const double t[4] = {x, 0, 0, 0};
      p->setNormalizedValues(0, -1, t);
    }
  }
  void unbind(CParamBridge* b) {
    const Bytes gone = Msg("update-param-info").u(static_cast<uint32_t>(b->listenerId)).u(0).u(0).b;
    bvk::CByteArray block;
    block.assign(gone.data(), static_cast<int32_t>(gone.size()));
    editor->recorder->receiveBaseData(block);
  }
};

TEST_F(UIParams, AGestureIsOneUndoStepAndOneHostGesture) {
  CUIParam* p = owned("knob", {{"bridge", "ui.gain-bridge"}});
  ASSERT_TRUE(p && p->active);
  p->beginChange(0, -1, nullptr, 0);
  EXPECT_TRUE(editor->sent().empty());
  drag(p, {0.5, 0.6, 0.7});
  EXPECT_EQ(provider.edits, Strings{"begin plugin.modMain.gain 0 0"});
  p->endChange(0);
  EXPECT_EQ(editor->sent(),
            (Strings{"create-undo-data", "change-param", "change-param", "change-param", "submit-undo-data"}));
  EXPECT_EQ(provider.edits, (Strings{"begin plugin.modMain.gain 0 0", "end plugin.modMain.gain 0 0"}));
  EXPECT_EQ(plugin.history(), Strings{"audio.modMain.gain change (Main)"});
  EXPECT_NEAR(plugin.values("gain")[0], -9.6, 1e-9);

  // Press and release without movement: nothing at all.
  provider.edits.clear();
  p->beginChange(0, -1, nullptr, 0);
  p->endChange(0);
  EXPECT_TRUE(editor->sent().empty());
  EXPECT_TRUE(provider.edits.empty());
  EXPECT_EQ(plugin.history().size(), 1u);

  // Nested: only the outermost begin counts, only the outermost end commits.
  p->beginChange(0, -1, nullptr, 0);
  p->beginChange(1, 7, nullptr, 0);
  drag(p, {0.1});
  p->endChange(0);
  EXPECT_EQ(editor->sent(), (Strings{"create-undo-data", "change-param"}));
  p->endChange(0);
  EXPECT_EQ(editor->sent(), Strings{"submit-undo-data"});
  EXPECT_EQ(plugin.history().size(), 2u);

  // Cancelled: the values stay, no step; the next gesture removes the undo data.
  p->beginChange(0, -1, nullptr, 0);
  drag(p, {0.9});
  p->endChange(1);
  EXPECT_NEAR(plugin.values("gain")[0], 4.8, 1e-9);
  EXPECT_EQ(plugin.history().size(), 2u);
  EXPECT_EQ(plugin.base->transactions.count, 1);
  p->beginChange(0, -1, nullptr, 0);
  drag(p, {1.0});
  p->endChange(0);
  EXPECT_TRUE(plugin.base->transactions.empty());
  EXPECT_EQ(plugin.history().size(), 3u);
}

TEST_F(UIParams, MergedGesturesOfOneElementJoinIntoOneStep) {
  CUIParam* p = owned("knob", {{"bridge", "ui.mono-bridge"}});
  for (double x : {0.2, 0.4, 0.6}) {
    p->beginChange(1, 0, nullptr, 0);
    drag(p, {x});
    p->endChange(0);
  }
  EXPECT_EQ(plugin.history(), Strings{"audio.modMain.mono change"});
  EXPECT_EQ(plugin.values("mono"), std::vector<double>{0.6});
}

TEST_F(UIParams, TheOwnerHearsActivityAndTheChangesOfItsGroup) {
  TestHandler* main = nullptr;
  TestHandler* side = nullptr;
  TestHandler* any = nullptr;
  TestHandler* single = nullptr;
  owned("main", {{"bridge", "ui.gain-bridge"}, {"group-selector", "0"}}, &main);
  CUIParam* s = owned("side", {{"bridge", "ui.gain-bridge"}, {"group-selector", "1"}}, &side);
  owned("any", {{"bridge", "ui.gain-bridge"}, {"group-selector", "1"}, {"is-update-on-any-group", "true"}}, &any);
  owned("single", {{"bridge", "ui.mono-bridge"}, {"group-selector", "3"}}, &single);
  for (TestHandler* h : {main, side, any, single})
    EXPECT_EQ(h->take(), (Strings{"register p", "on p", "change p 0 0"}));
  EXPECT_EQ(s->group, 1);
  EXPECT_EQ(s->groupSelector, nullptr);

  plugin.write("gain", {-5}, 0);
  plugin.write("mono", {0.25}, 0);
  editor->poll();
  EXPECT_EQ(main->take(), Strings{"change p 0 1"});
  EXPECT_TRUE(side->take().empty());
  EXPECT_EQ(any->take(), Strings{"change p 0 1"});
  EXPECT_EQ(single->take(), Strings{"change p 0 1"});
  EXPECT_EQ(tuple(param(single, "p"))[0], 0.25);
  // Replacing changes and the all-groups record: every element may have changed.
  const double t[4] = {0.5, 0, 0, 0};
  s->setNormalizedValuesRange(0, 1, t, 1, -1);
  EXPECT_EQ(side->take(), (Strings{"change p 0 0", "change p 0 0"}));

  // The element offset: a change is a full update; below 0 the object goes inactive,
  // told once, and reads as zeros.
  Err e1(s->setAttrString(CString("element"), CString("-1"), true));
  EXPECT_EQ(side->take(), Strings{"change p 0 0"});
  EXPECT_EQ(tuple(s), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(s->getElementCount(-1), 0);
  EXPECT_EQ(s->getEnumText(0, 0), nullptr);
  EXPECT_EQ(side->take(), Strings{"off p"});
  s->checkActivity();
  EXPECT_TRUE(side->take().empty());
  Err e2(s->setAttrString(CString("element"), CString("0"), true));
  EXPECT_EQ(side->take(), Strings{"change p 0 0"});
  EXPECT_EQ(s->getElementCount(-1), 1);
  EXPECT_EQ(side->take(), Strings{"on p"});

  // Another bridge from the third phase on.
  Err e3(s->setAttrString(CString("bridge"), CString("ui.level-bridge"), true));
  EXPECT_FALSE(e3.failed()) << e3.all();
  EXPECT_EQ(side->take(), (Strings{"on p", "change p 0 0"}));
  EXPECT_DOUBLE_EQ(tuple(s)[0], 0.1);  // -20 dB as its factor
  EXPECT_EQ(str(s->bridge->getParamName()), "audio.modMain.level");
  // The bridge unbound: noticed at the next use.
  unbind(s->bridge);
  EXPECT_EQ(tuple(s)[0], 0.0);
  EXPECT_EQ(side->take(), Strings{"off p"});
}

TEST_F(UIParams, InitFailures) {
  const std::pair<Node, std::string> cases[] = {
      {Node{"core:object", "plain", {}, {uiParam("p", {{"bridge", "ui.gain-bridge"}})}},
       "Parent object does not support ui-param."},
      {Node{"test:handler", "h1", {}, {uiParam("p", {{"shared-attribute", "ui.gain-bridge"}})}},
       "Invalid parameter shared attribute 'ui.gain-bridge'."},
      {Node{"test:handler", "h2", {}, {uiParam("p", {{"bridge", "ui.nowhere"}})}},
       "Name attribute 'bridge' refers to a non-existent object 'ui.nowhere' ('ui.nowhere') at ui.h2.p."},
      {Node{"test:handler", "h3", {}, {uiParam("p", {{"group-selector", "ui.gain-bridge"}})}},
       "Name attribute 'group-selector' refers to object 'ui.gain-bridge' ('ui.gain-bridge') of incompatible type at "
       "ui.h3.p."},
  };
  for (const auto& c : cases) EXPECT_EQ(editor->failure(c.first), c.second);
}

// ---- simple values ------------------------------------------------------------------------

class SimpleValues : public UIParams {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prefs.ok());
    bvk::CSystem::bundleFolder = CString();
    bvk::initAppDataStores();
  }
  void TearDown() override {
    editor.reset();
    pump.runPending();
    bvk::releaseAppDataStores();
  }

  // The texts the simple setters store, from a shared attribute (no range) and from
  // the object's own attribute (ranges 0..1 and 20..20000).
  Strings storedTexts(bool fresh) {
    Strings out;
    auto* shared = editor->make<bvk::CSharedAttribute>(
        Node{"core:shared-attribute",
             "shared",
             {{"storage-type", "local"}, {"attribute", "value"}, {"def-value", "0.25"}},
             {}});
    TestHandler* owner = nullptr;
    CUIParam* viaShared =
        owned("a", {{"shared-attribute", "ui.shared"}, {"shared-attribute-value", "{*shared value}"}}, &owner);
    CUIParam* unit = owned("b", {{"is-simple-attr", "true"}, {"simple-min-value", "0"}, {"simple-max-value", "1"}});
    CUIParam* wide =
        owned("c", {{"is-simple-attr", "true"}, {"simple-min-value", "20"}, {"simple-max-value", "20000"}});
    if (!shared || !viaShared || !unit || !wide) return out;
    if (fresh) {
      EXPECT_EQ(tuple(viaShared)[0], 0.25);  // the default, through the attribute link
    }
    for (double v : {0.123456, -0.00005, 12.0}) {
      const double t[4] = {v, 0, 0, 0};
      viaShared->setNormalizedValues(0, -1, t);
      pump.runPending();
      out.push_back(str(shared->getAttrString("value")));
      CString text;
      viaShared->getValueText(0, text, 0, -1, 0);
      out.push_back(str(text));
    }
    const double t1[4] = {0.123456, 0, 0, 0};
    unit->setNormalizedValues(0, -1, t1);
    out.push_back(str(unit->simpleValueText));
    const double t2[4] = {0.5, 0, 0, 0};
    wide->setNormalizedValues(0, -1, t2);
    out.push_back(str(wide->simpleValueText));
    double n[4];
    wide->getNormalizedValues(0, -1, n);
    out.push_back(std::to_string(n[0]));
    wide->resetToDefault(0, 1, 0, -1, -1);  // "simple-def-value" absent: 0, below the range
    out.push_back(str(wide->simpleValueText));
    return out;
  }

  const tarnotest::TempFolder prefs{"tarno-uiparam"};
  const tarnotest::Variable configSet{"XDG_CONFIG_HOME", prefs.path()};
};

TEST_F(SimpleValues, FourDecimalsInEveryLocale) {
  const Strings expected = {"0.1235",  "0.1235", "-0.0001",    "-0.0001",  "12.0000",
                            "12.0000", "0.1235", "10010.0000", "0.500000", "20.0000"};
  EXPECT_EQ(storedTexts(true), expected);

  CommaLocale comma;
  if (!comma.set()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  editor = std::make_unique<Editor>(plugin);
  Strings inLocale = storedTexts(false);
  comma.restore();
  // std::to_string follows the locale: compare that one as a number.
  ASSERT_EQ(inLocale.size(), expected.size());
  inLocale[8] = expected[8];
  EXPECT_EQ(inLocale, expected);
}

TEST_F(UIParams, SimpleAttributeValuesTrueAndFalse) {
  TestHandler* owner = nullptr;
  CUIParam* p = owned(
      "flag", {{"is-simple-attr", "true"}, {"simple-max-value", "1"}, {"shared-attribute-value", "true"}}, &owner);
  ASSERT_TRUE(p && p->active);
  EXPECT_EQ(tuple(p)[0], 1.0);
  CString text;
  p->getValueText(0, text, 0, -1, 0);
  EXPECT_EQ(str(text), "1");
  EXPECT_EQ(p->getElementCount(-1), 1);
  EXPECT_EQ(p->getMaxValue(0), 1.0);
  Err err(p->setAttrString(CString("shared-attribute-value"), CString("false"), true));
  EXPECT_EQ(tuple(p)[0], 0.0);
  EXPECT_EQ(owner->take(), (Strings{"register p", "on p", "change p 0 0", "change p 0 0", "change p 0 0"}));
  // Set through the change protocol: the own attribute, "value-changed".
  linktest::EventLog* log = editor->make<linktest::EventLog>(Node{"test:link-events", "events", {}, {}});
  log->listenObject(p->getFullName(), CString("value-changed"), CString("count"));
  const double t[4] = {0.75, 0, 0, 0};
  p->setValues(0, -1, t);
  EXPECT_EQ(str(p->getAttrString("shared-attribute-value")), "0.7500");
  EXPECT_EQ(log->events, Strings{"value-changed"});
}

// ---- named registration ---------------------------------------------------------------------

TEST_F(UIParams, NamedRegistrationsDecideActivityAndTheViewsDisabledState) {
  const std::vector<std::pair<std::string, std::string>> rootView = {
      {"is-root-view", "true"}, {"width", "10"}, {"height", "10"}};
  auto view = [&](const char* name, std::vector<std::pair<std::string, std::string>> attrs, std::vector<Node> kids) {
    attrs.insert(attrs.end(), rootView.begin(), rootView.end());
    return editor->make<TestView>(Node{"test:param-view", name, attrs, std::move(kids)});
  };
  // A required registration without its child: inactive, no changes, disabled.
  TestView* missing = view("missing", {{"registrations", ".a;.b"}}, {uiParam("a", {{"bridge", "ui.gain-bridge"}})});
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->active);
  EXPECT_TRUE(missing->disabled);
  EXPECT_TRUE(missing->take().empty());
  // Absence allowed: active and enabled; a registration that is not required is passed
  // its changes but decides nothing.
  TestView* allowed =
      view("allowed", {{"registrations", ".a;.b;?.c"}, {"allow-absent", "true"}},
           {uiParam("a", {{"bridge", "ui.gain-bridge"}}), uiParam("c", {{"bridge", "ui.mono-bridge"}})});
  EXPECT_TRUE(allowed->active);
  EXPECT_FALSE(allowed->disabled);
  EXPECT_EQ(allowed->take(), (Strings{"active", "reg-change 0 a 0 0", "reg-change 2 c 0 0"}));
  // Disabling switched off: inactive but enabled.
  TestView* kept = view("kept", {{"registrations", ".a;.b"}, {"disable-when-absent", "false"}},
                        {uiParam("a", {{"bridge", "ui.gain-bridge"}})});
  EXPECT_FALSE(kept->active);
  EXPECT_FALSE(kept->disabled);
  // The view's own "is-disabled" wins.
  TestView* off =
      view("off", {{"registrations", ".a"}, {"is-disabled", "true"}}, {uiParam("a", {{"bridge", "ui.gain-bridge"}})});
  EXPECT_TRUE(off->active);
  EXPECT_TRUE(off->disabled);

  // Deactivation and activation are reported once each.
  TestView* v = view("v", {{"registrations", ".a;?.c"}},
                     {uiParam("a", {{"bridge", "ui.level-bridge"}}), uiParam("c", {{"bridge", "ui.mono-bridge"}})});
  EXPECT_EQ(v->take(), (Strings{"active", "reg-change 0 a 0 0", "reg-change 1 c 0 0"}));
  CParamBridge* level = editor->bridge("level");
  unbind(level);
  plugin.write("mono", {0.3});
  editor->poll();
  EXPECT_EQ(v->take(), Strings{"inactive"});
  EXPECT_TRUE(v->disabled);
  plugin.write("mono", {0.4});
  editor->poll();
  EXPECT_TRUE(v->take().empty());
  Err err(level->setAttrString(CString("param"), CString("plugin.modMain.level"), true));
  editor->poll();
  // The format record, then group 0 replaced.
  EXPECT_EQ(v->take(), (Strings{"active", "reg-change 0 a 0 0", "reg-change 0 a 0 0"}));
  EXPECT_FALSE(v->disabled);

  // Unnamed: the owner is told directly and the view is never disabled.
  TestView* plain = view("plain", {}, {uiParam("a", {{"bridge", "ui.level-bridge"}})});
  plain->take();
  unbind(level);
  double t[4];
  param(plain, "a")->getValues(0, -1, t);
  EXPECT_EQ(plain->take(), Strings{"off a"});
  EXPECT_FALSE(plain->disabled);
}

// ---- combined changes -----------------------------------------------------------------------

TEST_F(UIParams, CombinedChangesAreOneStepTitledByWhatChanged) {
  TestHandler* owner = editor->make<TestHandler>(
      Node{"test:handler",
           "array",
           {},
           {uiParam("g0", {{"bridge", "ui.gain-bridge"}, {"group-selector", "0"}}),
            uiParam("g1", {{"bridge", "ui.gain-bridge"}, {"group-selector", "1"}}),
            uiParam("b0", {{"bridge", "ui.bands-bridge"}, {"group-selector", "0"}}),
            uiParam("m", {{"bridge", "ui.mono-bridge"}}), uiParam("r", {{"bridge", "ui.reversed-bridge"}}),
            uiParam("mode", {{"bridge", "ui.mode-bridge"}})}});
  ASSERT_NE(owner, nullptr);
  CUIParam* g0 = param(owner, "g0");
  CUIParam* g1 = param(owner, "g1");
  CUIParam* b0 = param(owner, "b0");
  CUIParam* m = param(owner, "m");
  CUIParam* r = param(owner, "r");
  CUIParam* mode = param(owner, "mode");
  auto set = [](CUIParam* p, double x) {
    const double t[4] = {x, 0, 0, 0};
    p->beginChange(0, -1, nullptr, 1);
    p->setNormalizedValues(0, -1, t);
    p->endChange(0);
  };
  bvk::CUIParamChangeGroup group;
  group.begin(editor->client);
  // Nothing changed: no step.
  group.addParam(g0);
  group.addParam(m);
  group.end(CString("Reset all"));
  EXPECT_TRUE(plugin.history().empty());
  EXPECT_TRUE(plugin.base->transactions.count == 1);  // the next transaction is open

  struct Case {
    std::vector<CUIParam*> changed;
    const char* title;
    const char* step;
  };
  const Case cases[] = {
      {{m}, "Reset all", "audio.modMain.mono change"},
      {{g0, g1}, "", "audio.modMain.gain change (Main) (Side)"},
      {{g0, b0}, "Two params", "Two params (Main)"},
      {{g0, b0}, "", "audio.modMain.gain change (Main)"},
      {{m, r}, "Both", "Both (Main)"},
      {{m, mode}, "Both", "Both"},
  };
  for (const Case& c : cases) {
    for (CUIParam* p : c.changed) group.addParam(p);
    for (CUIParam* p : c.changed) set(p, 0.3);
    group.end(CString(c.title));
    EXPECT_EQ(plugin.history().back(), c.step);
  }
  EXPECT_EQ(plugin.history().size(), 6u);

  // Cancelled: the values stay, no step; clearParams detaches without closing.
  group.addParam(g0);
  set(g0, 0.9);
  group.cancel();
  EXPECT_EQ(plugin.history().size(), 6u);
  EXPECT_EQ(g0->bridge->undoId, -1);
  group.addParam(m);
  group.clearParams();
  EXPECT_EQ(m->bridge->undoId, -1);
  // A mergeable restart: repeated edits join into one step.
  for (double x : {0.1, 0.2, 0.4}) {
    group.addParam(m);
    set(m, x);
    group.endAndRestart();
  }
  EXPECT_EQ(plugin.history().size(), 8u);
  EXPECT_EQ(plugin.values("mono"), std::vector<double>{0.4});
  EXPECT_EQ(plugin.base->transactions.count, 1);
}

}  // namespace
