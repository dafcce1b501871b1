// The parameter bridge against the audio side of a plug-in instance: binding and
// unbinding, what a change sends (defaults before a start beyond the stored elements,
// clamping into normal and reversed ranges, normalised input), texts and string items,
// undo titles of changes and resets, gestures without commit, group copies, and what is
// ignored.
#include "Audio/Link/CParamLinkMessage.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "UIParamTestSupport.h"

namespace {

using namespace uiparamtest;
using linktest::Msg;
using paramtest::Bytes;

class Bridge : public UIParamTest {
 protected:
  // The "change-param" blocks sent since the last call, without their listener id.
  std::vector<Bytes> changes() {
    std::vector<Bytes> out;
    for (const Bytes& b : editor->recorder->takeSent())
      if (linktest::nameOf(b) == "change-param") out.emplace_back(b.begin() + 4 + 12 + 4, b.end());
    return out;
  }
  // A change record after the undo id, as the bridge writes it for a numeric parameter
  // of element size 1.
  static Bytes record(uint32_t undo, uint32_t group, uint32_t first, const std::vector<double>& v, bool single = false,
                      bool truncate = false) {
    Msg m("x");
    m.b.clear();
    m.u(undo).u(group).u(first).u(static_cast<uint32_t>(v.size())).u(truncate ? 1 : 0).u(1).u(0).u(single ? 1 : 0).u(0);
    for (double d : v) m.d(d);
    return m.b;
  }
  void deliver(const Bytes& b) {
    bvk::CByteArray block;
    block.assign(b.data(), static_cast<int32_t>(b.size()));
    editor->recorder->receiveBaseData(block);
  }
};

TEST_F(Bridge, BindsWhenTheAudioSideAnswersAndReadsTheValues) {
  CParamBridge* bands = editor->bridge("bands");
  ASSERT_TRUE(bands && bands->isBound());
  EXPECT_EQ(str(bands->getParamName()), "audio.modMain.bands");
  EXPECT_EQ(bands->getElementCount(0), 3);
  EXPECT_EQ(bands->getElementCount(1), 1);
  EXPECT_EQ(bands->getElementCount(2), 0);
  EXPECT_EQ(bands->getElementCount(-1), 0);
  double v[4];
  EXPECT_EQ(bands->getGroupValues(0, 2, v), 1);
  EXPECT_EQ(v[0], 3.0);
  EXPECT_EQ(v[1], 0.0);
  // Not stored: the element's default tuple, or element 0's beyond the defaults.
  bands->getGroupValues(1, 2, v);
  EXPECT_EQ(v[0], 3.0);
  bands->getGroupValues(1, 7, v);
  EXPECT_EQ(v[0], 1.0);
  bands->getGroupValues(-1, 1, v);
  EXPECT_EQ(v[0], 2.0);
  EXPECT_EQ(bands->getDefaultValue(1, 0), 2.0);
  EXPECT_DOUBLE_EQ(bands->getDefaultNormalizedValue(2, 0), 0.03);

  // Element size 2: both components, normalised each by its own range.
  CParamBridge* pairs = editor->bridge("pairs");
  EXPECT_EQ(pairs->getGroupValues(0, 0, v), 2);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1, 0.5, 0, 0}));
  pairs->getNormalizedValues(0, 0, v);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{0.55, 0.5, 0, 0}));
  CString text;
  pairs->formatElementValue(0, 0, 1, text, 0);
  EXPECT_EQ(str(text), "0.500");
  pairs->formatElementValue(0, 0, 2, text, 0);
  EXPECT_EQ(str(text), "");

  // A single-group parameter reads group 0 whatever group is asked for.
  plugin.write("mono", {0.75});
  editor->poll();
  CParamBridge* mono = editor->bridge("mono");
  mono->getGroupValues(5, 0, v);
  EXPECT_EQ(v[0], 0.75);
  EXPECT_EQ(mono->getElementCount(5), 1);
}

TEST_F(Bridge, ASetBeyondTheStoredElementsSendsTheDefaultsBeforeIt) {
  CParamBridge* bands = editor->bridge("bands");
  const double five[4] = {42, 0, 0, 0};
  bands->setValues(0, 5, five);
  EXPECT_EQ(changes(), std::vector<Bytes>{record(0xFFFFFFFFu, 0, 3, {1, 1, 42})});
  EXPECT_EQ(plugin.values("bands"), (std::vector<double>{1, 2, 3, 1, 1, 42}));
  EXPECT_EQ(bands->getElementCount(0), 6);
  // Within the stored elements: just the element.
  const double one[4] = {7, 0, 0, 0};
  bands->setValues(0, 1, one);
  EXPECT_EQ(changes(), std::vector<Bytes>{record(0xFFFFFFFFu, 0, 1, {7})});
  // A negative group changes nothing.
  bands->setValues(-1, 0, one);
  EXPECT_TRUE(changes().empty());
}

TEST_F(Bridge, ValuesAreClampedIntoTheRangeInEitherOrder) {
  struct Case {
    const char* bridge;
    double in;
    bool normalised;
    double sent;
  };
  const Case cases[] = {
      {"mono", 1.5, false, 1.0},      {"mono", -3.0, false, 0.0},    {"reversed", 1.5, false, 1.0},
      {"reversed", -0.5, false, 0.0}, {"reversed", 0.4, false, 0.4}, {"gain", -0.2, true, -60.0},
      {"gain", 1.7, true, 12.0},      {"gain", 0.5, true, -24.0},    {"reversed", 0.25, true, 0.75},
  };
  for (const Case& c : cases) {
    CParamBridge* b = editor->bridge(c.bridge);
    const double t[4] = {c.in, 0, 0, 0};
    if (c.normalised)
      b->setNormalizedValue(0, 0, t);
    else
      b->setValues(0, 0, t);
    const std::string name = c.bridge;
    EXPECT_EQ(plugin.values(name), std::vector<double>{c.sent}) << name << " " << c.in;
    EXPECT_EQ(changes(), std::vector<Bytes>{record(0xFFFFFFFFu, 0, 0, {c.sent}, name == "mono")})
        << name << " " << c.in;
  }
}

TEST_F(Bridge, AChangeIsAppliedAtOnceAndTheAnswerTakenIn) {
  TestHandler* owner =
      editor->make<TestHandler>(Node{"test:handler", "owner", {}, {uiParam("p", {{"bridge", "ui.gain-bridge"}})}});
  owner->take();
  const double t[4] = {-6, 0, 0, 0};
  editor->bridge("gain")->setValues(0, 0, t);
  // The local change, then the audio side's answer, both before the call returned.
  EXPECT_EQ(owner->take(), (std::vector<std::string>{"change p 0 1", "change p 0 1"}));
  EXPECT_TRUE(plugin.connector->clientQueues.empty() || plugin.connector->clientQueues.first()->value.size() == 0);
  EXPECT_EQ(tuple(param(owner, "p"))[0], -6.0);
}

TEST_F(Bridge, TextsAndStringItems) {
  CParamBridge* gain = editor->bridge("gain");
  gain->setValueText(0, 0, 0, CString("-12.5"));
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{-12.5});
  gain->setValueText(0, 0, 0, CString("loud"));
  gain->setValueText(0, 0, 1, CString("3"));
  EXPECT_TRUE(changes().size() == 1);
  CString text;
  gain->formatValue(text, 0, 0, 1.0);
  EXPECT_EQ(str(text), "12.000");
  bool ok = false;
  EXPECT_EQ(gain->parseValueText(0, CString("4"), &ok), 4.0);
  EXPECT_TRUE(ok);

  CParamBridge* label = editor->bridge("label");
  EXPECT_EQ(str(label->getEnumText(0, 1, 0)), "Two");
  // Element 2 of a group of two: element 0's default.
  EXPECT_EQ(str(label->getEnumText(0, 2, 0)), "One");
  EXPECT_EQ(str(label->getEnumText(0, 0, 1)), "");
  label->setValueText(0, 1, 0, CString("Zwei"));
  EXPECT_EQ(str(plugin.param("label")->getString(0, 1)), "Zwei");
  EXPECT_EQ(str(label->getEnumText(0, 1, 0)), "Zwei");
  // The record's own item does not stay behind in the bridge's store.
  EXPECT_EQ(label->values.data.items.count, label->values.getBaseRowCount() + 2);
  // Raw data only on raw parameters.
  bvk::CByteArray bytes;
  bytes.assign(reinterpret_cast<const uint8_t*>("ab"), 2);
  label->setValueData(0, 0, 0, bytes);
  EXPECT_EQ(str(plugin.param("label")->getString(0, 0)), "One");
}

TEST_F(Bridge, GestureUndoTitlesAndGesturesWithoutCommit) {
  CParamBridge* gain = editor->bridge("gain");
  const double t[4] = {-1, 0, 0, 0};
  gain->beginChange(1, 0, -1, nullptr, 0);
  gain->setValues(1, 0, t);
  // A second gesture before the first was committed: only its undo data stays.
  gain->beginChange(2, 0, -1, nullptr, 0);
  EXPECT_EQ(plugin.base->transactions.count, 1);
  gain->setValues(2, 0, t);
  gain->commitChange();
  EXPECT_EQ(plugin.history(), std::vector<std::string>{"audio.modMain.gain change (Third)"});
  EXPECT_TRUE(plugin.base->transactions.empty());

  bvk::CArray<int32_t> groups;
  groups.append(0);
  groups.append(2);
  gain->beginChange(0, 0, -1, &groups, 0);
  gain->setValues(0, 0, t);
  gain->commitChange();
  // Single-group: no group suffix, and every group argument addresses group 0.
  CParamBridge* mono = editor->bridge("mono");
  mono->beginChange(3, 0, -1, nullptr, 0);
  mono->setValues(3, 0, t);
  mono->commitChange();
  EXPECT_EQ(plugin.history(),
            (std::vector<std::string>{"audio.modMain.gain change (Third)", "audio.modMain.gain change (Main, Third)",
                                      "audio.modMain.mono change"}));
  EXPECT_EQ(plugin.values("mono"), std::vector<double>{0});
  // Without a gesture a change belongs to no step.
  gain->setValues(0, 0, t);
  EXPECT_EQ(plugin.history().size(), 3u);
  // Undo data still held at release is removed.
  gain->beginChange(0, 0, -1, nullptr, 0);
  editor->sent();
  editor.reset();
  EXPECT_TRUE(plugin.base->transactions.empty());
}

TEST_F(Bridge, ResetsAndTheirUndoSteps) {
  CParamBridge* gain = editor->bridge("gain");
  plugin.write("gain", {-30}, 1);
  plugin.write("gain", {-40}, 2);
  gain->resetToDefault(1, 0, -1, true, false);
  gain->resetToDefault(-1, 0, -1, true, false);
  EXPECT_EQ(plugin.history(),
            (std::vector<std::string>{"audio.modMain.gain reset (Side)", "audio.modMain.gain reset"}));
  EXPECT_EQ(plugin.values("gain", 2), std::vector<double>{});
  // Without create-undo: no step.
  plugin.write("gain", {-30}, 1);
  gain->resetToDefault(1, 0, -1, false, false);
  EXPECT_EQ(plugin.history().size(), 2u);
  EXPECT_EQ(plugin.values("gain", 1), std::vector<double>{0});
  // Inside a gesture the reset joins the gesture's step.
  const double t[4] = {-3, 0, 0, 0};
  gain->beginChange(0, 0, -1, nullptr, 0);
  gain->setValues(0, 0, t);
  gain->resetToDefault(0, 0, -1, true, false);
  gain->commitChange();
  EXPECT_EQ(plugin.history().back(), "audio.modMain.gain change (Main)");
  EXPECT_EQ(plugin.history().size(), 3u);
  // The event "reset": its parameters, an undo id that is no number counting as none.
  plugin.write("gain", {5}, 0);
  CAttrMap params;
  params.findOrAdd("group")->setInt(0);
  params.findOrAdd("undo-id")->setText(CString("none"));
  params.findOrAdd("do-create-undo")->setBool(true);
  Err err(gain->runEvent(CString("reset"), params));
  EXPECT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(plugin.history().back(), "audio.modMain.gain reset (Main)");
  EXPECT_EQ(plugin.values("gain"), std::vector<double>{0});
}

TEST_F(Bridge, GroupCopiesReplaceTheTargetGroup) {
  CParamBridge* bands = editor->bridge("bands");
  bands->copyGroupValues(0, 2, -1);
  EXPECT_EQ(plugin.values("bands", 2), (std::vector<double>{1, 2, 3}));
  // Nothing is applied locally before the answer.
  EXPECT_EQ(bands->getElementCount(2), 0);
  editor->poll();
  EXPECT_EQ(bands->getElementCount(2), 3);
  bands->copyGroupValues(1, 0, -1);
  EXPECT_EQ(plugin.values("bands", 0), (std::vector<double>{4}));
  // Single-group parameters have nothing to copy.
  editor->sent();
  editor->bridge("mono")->copyGroupValues(0, 1, -1);
  EXPECT_TRUE(editor->sent().empty());
}

TEST_F(Bridge, UnboundBridges) {
  CParamBridge* gain = editor->bridge("gain");
  const Bytes gone = Msg("update-param-info").u(static_cast<uint32_t>(gain->listenerId)).u(0).u(0).b;
  deliver(gone);
  EXPECT_FALSE(gain->isBound());
  EXPECT_EQ(gain->getDefaultNormalizedValue(0, 0), 0.5);
  EXPECT_EQ(gain->getDefaultValue(0, 0), 0.0);
  EXPECT_EQ(gain->normalizedToValue(0, 0.3), 0.0);
  EXPECT_EQ(gain->normalizedToDisplayValue(0, 0.3), 0.0);
  EXPECT_EQ(gain->valueToNormalized(0, 3), 0.0);
  CString text("x");
  gain->formatValue(text, 0, 0, 0.5);
  EXPECT_TRUE(text.isEmpty());
  const double t[4] = {1, 0, 0, 0};
  gain->setValues(0, 0, t);
  gain->beginChange(0, 0, -1, nullptr, 0);
  gain->resetToDefault(0, 0, -1, true, false);
  EXPECT_TRUE(editor->sent().empty());

  // A new path: unlisten, listen, bound again at the answer.
  Err err(gain->setAttrString(CString("param"), CString("plugin.modMain.level"), true));
  EXPECT_EQ(editor->sent(), (std::vector<std::string>{"unlisten-param", "listen-param"}));
  EXPECT_FALSE(gain->isBound());
  editor->poll();
  ASSERT_TRUE(gain->isBound());
  EXPECT_EQ(str(gain->getParamName()), "audio.modMain.level");
  EXPECT_NEAR(gain->normalizedToDisplayValue(0, 0.0), -60.0, 1e-9);
  EXPECT_NEAR(gain->normalizedToDisplayValue(0, 1.0), 0.0, 1e-9);

  // A record of another format (stale data for another definition) is ignored.
  TestHandler* owner =
      editor->make<TestHandler>(Node{"test:handler", "owner", {}, {uiParam("p", {{"bridge", "ui.gain-bridge"}})}});
  owner->take();
  Msg stale("update-param");
  stale.u(static_cast<uint32_t>(gain->listenerId)).u(0).u(0).u(1).u(0).u(2).u(0).u(0).u(0).d(1).d(2);
  deliver(stale.b);
  EXPECT_TRUE(owner->take().empty());
}

}  // namespace
