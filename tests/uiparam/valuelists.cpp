// Value lists, audio value lists and their routing labels, the parameter group selector
// and the minimum/maximum pair, against the audio side of a plug-in instance.
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CValueListAudio.h"
#include "UIParamTestSupport.h"

namespace {

using namespace uiparamtest;
using bvk::CMinMax;
using bvk::CParamGroupSelector;
using bvk::CValueList;
using bvk::CValueListAudio;
using linktest::EventLog;
using linktest::Msg;
using paramtest::Bytes;
using Strings = std::vector<std::string>;
using Attrs = std::vector<std::pair<std::string, std::string>>;

Strings texts(const bvk::CStringArray& a) {
  Strings out;
  for (int32_t i = 0; i < a.count; ++i) out.push_back(a[i] ? str(*a[i]) : "<null>");
  return out;
}

Node content(const std::string& name, const std::string& text) { return Node{"content", name, {{"value", text}}, {}}; }

class Lists : public UIParamTest {
 protected:
  // An event log of "ui.<name>" (listening before the object exists).
  EventLog* events(const std::string& name, const Strings& names) {
    EventLog* log = editor->make<EventLog>(Node{"test:link-events", "events-" + name, {}, {}});
    for (const std::string& e : names)
      log->listenObject(CString(("ui." + name).c_str()), CString(e.c_str()), CString("count"));
    return log;
  }
  CValueList* manual(const std::string& name, Attrs attrs, std::vector<Node> items) {
    return editor->make<CValueList>(Node{"ui:value-list-manual", name, std::move(attrs), std::move(items)});
  }
  CValueListAudio* audio(const std::string& name, Attrs attrs) {
    attrs.emplace_back("ui-param-tag", "ui-param");
    return editor->make<CValueListAudio>(Node{"ui:value-list", name, std::move(attrs), {}});
  }
  CParamGroupSelector* selector(const std::string& name, Attrs attrs, std::vector<Node> kids = {}) {
    attrs.emplace_back("interface-client", "ui.interface-client");
    return editor->make<CParamGroupSelector>(Node{"ui:param-group-selector", name, std::move(attrs), std::move(kids)});
  }
  // Sets a string element of a parameter through its bridge.
  void setText(const char* bridge, int32_t element, const char* text) {
    editor->bridge(bridge)->setValueText(0, element, 0, CString(text));
  }
};

// ---- value lists ------------------------------------------------------------------------

TEST_F(Lists, ManualItemsFromParagraphs) {
  EventLog* log = events("para", {"value-list-ready", "values-changed"});
  CValueList* list = manual("para", {},
                            {content("c1", "x"), Node{"ui:textview-p", "p", {{"content", "y"}}, {content("c2", "z")}},
                             Node{"ui:textview-br", "br", {}, {}}, content("c3", "w")});
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(texts(list->titles), (Strings{"xy", "z", "[BR]w"}));
  EXPECT_EQ(log->events, (Strings{"values-changed", "value-list-ready"}));

  // A first build without items: ready, nothing changed.
  EventLog* emptyLog = events("empty", {"value-list-ready", "values-changed"});
  manual("empty", {}, {});
  EXPECT_EQ(emptyLog->events, Strings{"value-list-ready"});

  // The same texts again: no event; setValues always sends.
  log->events.clear();
  Err same(list->runEventNoParams(CString("update-values")));
  EXPECT_TRUE(log->events.empty());
  Err set(list->setValues(list->itemTexts));
  EXPECT_EQ(log->events, Strings{"values-changed"});
}

TEST_F(Lists, SeparatorsCapacityAndTheEmptyValue) {
  const std::vector<Node> five = {
      Node{"ui:textview-p", "p0", {{"content", "A;B;3"}}, {}}, Node{"ui:textview-p", "p1", {{"content", "two"}}, {}},
      Node{"ui:textview-p", "p2", {{"content", "three"}}, {}}, Node{"ui:textview-p", "p3", {{"content", "four"}}, {}},
      Node{"ui:textview-p", "p4", {{"content", "five"}}, {}}};
  CValueList* titled = manual("titled", {{"separator-char", ";"}}, five);
  EXPECT_EQ(texts(titled->titles)[0], "A;B");
  EXPECT_EQ(texts(titled->itemTexts)[0], "A;B;3");
  CValueList* whole = manual("whole", {}, five);
  EXPECT_EQ(texts(whole->titles)[0], "A;B;3");
  // The capacity counts the items after the fixed ones.
  CValueList* capped = manual("capped", {{"add-empty-value", "true"}, {"max-capacity", "2"}}, five);
  EXPECT_EQ(texts(capped->titles), (Strings{"---", "A;B;3", "two"}));
  Err none(capped->setAttrString(CString("max-capacity"), CString("0"), true));
  EXPECT_EQ(capped->titles.count, 6);
  Err negative(capped->setAttrString(CString("max-capacity"), CString("-3"), true));
  EXPECT_EQ(capped->titles.count, 6);
  // Manual items as fixed items are not limited.
  CValueList* fixed = manual("fixed", {{"is-add-manual-items", "true"}, {"max-capacity", "1"}}, five);
  EXPECT_EQ(fixed->titles.count, 5);
  EXPECT_EQ(fixed->fixedItemCount, 5u);
}

TEST(ListItems, MarksAndSelectability) {
  struct Case {
    const char* text;
    bool selectable;
    const char* marked;
    const char* unmarked;
  };
  const Case cases[] = {
      {"Main;1", true, "[N/A]Main;1", "Main;1"},
      {"[N/A]Main;1", false, "[N/A]Main;1", "Main;1"},
      {"[IMG=is.button#HR:Action]", false, "[IMG=is.button#HR:Action]", "[IMG=is.button#HR:Action]"},
      {"[N/", true, "[N/A][N/", "[N/"},
      {"", true, "[N/A]", ""},
  };
  for (const Case& c : cases) {
    const CString text(c.text);
    EXPECT_EQ(bvk::isSelectableListItem(text), c.selectable) << c.text;
    EXPECT_EQ(str(CValueList::markItemNA(text, false)), c.marked) << c.text;
    EXPECT_EQ(str(CValueList::markItemNA(text, true)), c.unmarked) << c.text;
  }
}

// ---- audio value lists --------------------------------------------------------------------

TEST_F(Lists, ChannelInputAndOutputLists) {
  provider.outputs = 3;
  provider.internal = 12;
  CValueListAudio* outs = audio("outs", {{"mode", "audio-outs"}});
  CValueListAudio* channels = audio("channels", {{"mode", "audio-channels"}});
  CValueListAudio* ins = audio("ins", {{"mode", "audio-ins"}});
  ASSERT_TRUE(outs && channels && ins);
  EXPECT_EQ(texts(outs->titles), (Strings{"OUT1", "OUT2"}));  // the counts the client had
  editor->client->requestIOChannelCounts();
  editor->client->requestInternalChannelCount();
  editor->poll();
  EXPECT_EQ(texts(outs->titles), (Strings{"OUT1", "OUT2", "OUT3"}));
  EXPECT_EQ(texts(channels->titles), (Strings{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
  // Four inputs, the last two side-chain inputs.
  setText("in-channel-names", 2, "SL");
  setText("in-channel-names", 3, "");
  EXPECT_EQ(texts(ins->titles), (Strings{"L", "R", "(SL)", "(?)"}));
  // Six inputs: the names parameter names four, so the last two have no name (not the
  // first input's).
  provider.inputs = 6;
  editor->client->requestIOChannelCounts();
  editor->poll();
  EXPECT_EQ(texts(ins->titles), (Strings{"L", "R", "SL", "?", "(?)", "(?)"}));
}

TEST_F(Lists, NumbersOfAMinMaxList) {
  CValueListAudio* one = audio(
      "one",
      {{"mode", "audio-min-max"}, {"value-count", "1"}, {"min-value", "0"}, {"max-value", "10"}, {"format", "%0.1f"}});
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(texts(one->titles), Strings{"5.0"});
  Err three(one->setAttrString(CString("value-count"), CString("3"), true));
  EXPECT_EQ(texts(one->titles), (Strings{"0.0", "5.0", "10.0"}));
  {
    // The same texts whatever locale the process set.
    CommaLocale comma;
    if (comma.set()) {
      Err again(one->setAttrString(CString("value-count"), CString("2"), true));
      EXPECT_EQ(texts(one->titles), (Strings{"0.0", "10.0"}));
    }
  }
  // A format that is not one floating-point conversion is replaced by "%g".
  CValueListAudio* bad = audio("bad", {{"mode", "audio-min-max"},
                                       {"value-count", "2"},
                                       {"min-value", "0.5"},
                                       {"max-value", "1e21"},
                                       {"format", "%s%n"}});
  EXPECT_EQ(texts(bad->titles), (Strings{"0.5", "1e+21"}));
  EXPECT_EQ(str(bad->format), "%g");
  // With a value parameter: its texts of the positions in the style of "format-id".
  CValueListAudio* gain = audio(
      "gain", {{"mode", "audio-min-max"}, {"value-count", "3"}, {"bridge", "ui.gain-bridge"}, {"format-id", "normal"}});
  EXPECT_EQ(texts(gain->titles), (Strings{"-60.000", "-24.000", "12.000"}));

  struct Case {
    const char* format;
    bool safe;
  };
  const Case formats[] = {{"%g", true},      {"%0.1f dB", true}, {"%+08.3e", true}, {"100%% %lf", true},
                          {"%.2G%%", true},  {"", false},        {"%d", false},     {"%f %f", false},
                          {"%*f", false},    {"%Lf", false},     {"%s", false},     {"%n%f", false},
                          {"%1000f", false}, {"abc%", false},    {"%.4000f", false}};
  for (const Case& c : formats) EXPECT_EQ(CValueListAudio::isSafeNumberFormat(CString(c.format)), c.safe) << c.format;
}

TEST_F(Lists, EnumeratedAndParameterValueLists) {
  CValueListAudio* all = audio("all", {{"mode", "audio-enum-value"}, {"bridge", "ui.mode-bridge"}});
  CValueListAudio* hidden =
      audio("hidden", {{"mode", "audio-enum-value"}, {"bridge", "ui.mode-bridge"}, {"is-hide-reserve", "true"}});
  CValueListAudio* numbers = audio("numbers", {{"mode", "audio-enum-value"}, {"bridge", "ui.numbers-bridge"}});
  CValueListAudio* valued = audio("valued", {{"mode", "audio-enum-value"},
                                             {"bridge", "ui.numbers-bridge"},
                                             {"add-empty-value", "true"},
                                             {"separator-char", ";"}});
  CValueListAudio* indexed = audio("indexed", {{"mode", "audio-enum-value"},
                                               {"bridge", "ui.label-bridge"},
                                               {"is-enum-index-mode", "true"},
                                               {"enum-min-index", "0"},
                                               {"enum-max-index", "1"}});
  CValueListAudio* values = audio("values", {{"mode", "audio-param-values"}, {"bridge", "ui.bands-bridge"}});
  ASSERT_TRUE(all && hidden && numbers && valued && indexed && values);
  EXPECT_EQ(texts(all->titles), (Strings{"A", "B", "Reserve", "C"}));
  EXPECT_EQ(texts(hidden->titles), (Strings{"A", "B"}));
  EXPECT_EQ(texts(numbers->titles), (Strings{"0", "1", "2", "3", "4"}));
  EXPECT_EQ(texts(valued->itemTexts), (Strings{"---", "1;1", "2;2", "3;3", "4;4"}));
  EXPECT_EQ(texts(valued->titles), (Strings{"---", "1", "2", "3", "4"}));
  EXPECT_EQ(texts(indexed->titles), (Strings{"One", "Two"}));
  EXPECT_EQ(texts(values->titles), (Strings{"1.0", "2.0", "3.0"}));
  // The list follows its parameter.
  plugin.write("bands", {12.5}, 0, 3);
  editor->poll();
  EXPECT_EQ(texts(values->titles), (Strings{"1.0", "2.0", "3.0", "13"}));

  // A required parameter missing or inactive: nothing, not even the empty value.
  CValueListAudio* missing = audio("missing", {{"mode", "audio-enum-value"}, {"add-empty-value", "true"}});
  EXPECT_EQ(missing->titles.count, 0);
  CParamBridge* bands = editor->bridge("bands");
  const Bytes gone = Msg("update-param-info").u(static_cast<uint32_t>(bands->listenerId)).u(0).u(0).b;
  bvk::CByteArray block;
  block.assign(gone.data(), static_cast<int32_t>(gone.size()));
  editor->recorder->receiveBaseData(block);
  Err update(values->runEventNoParams(CString("update-values")));
  EXPECT_EQ(values->titles.count, 0);
  Err rebind(bands->setAttrString(CString("param"), CString("plugin.modMain.bands"), true));
  editor->poll();
  EXPECT_EQ(values->titles.count, 4);
}

TEST_F(Lists, ListsBuiltBeforeTheAudioSideAnswers) {
  editor = std::make_unique<Editor>(plugin, false);
  EventLog* log = events("enum", {"values-changed"});
  CValueListAudio* list = audio("enum", {{"mode", "audio-enum-value"}, {"bridge", "ui.mode-bridge"}});
  CValueListAudio* groups = audio("groups", {{"mode", "audio-groups"}});
  ASSERT_TRUE(list && groups);
  EXPECT_EQ(list->titles.count, 0);
  EXPECT_FALSE(list->paramsReady);
  editor->poll();
  EXPECT_TRUE(list->paramsReady);
  EXPECT_EQ(texts(list->titles), (Strings{"A", "B", "Reserve", "C"}));
  EXPECT_FALSE(log->events.empty());
  // The client's counts came with the same poll: eight groups, the names beyond the
  // third read as the first element's default.
  EXPECT_EQ(groups->titles.count, 8);
}

TEST_F(Lists, GroupListsAndTheirFailures) {
  provider.groups = 3;
  editor->client->requestGroupCount();
  editor->poll();
  CValueListAudio* groups = audio("groups", {{"mode", "audio-groups"}});
  EXPECT_EQ(texts(groups->titles), (Strings{"Main", "Side", "Third"}));
  setText("group-names", 1, "");
  EXPECT_EQ(texts(groups->titles), (Strings{"Main", "?", "Third"}));

  CParamGroupSelector* sel = selector("sel", {});
  CValueListAudio* current = audio("current", {{"mode", "audio-curgroup"}, {"group-selector", "ui.sel"}});
  EXPECT_EQ(texts(current->titles), Strings{"?"});  // nothing selected yet
  Err pick(sel->setSelectedGroup(2));
  EXPECT_EQ(texts(current->titles), Strings{"Third"});
  CAttrMap params;
  params.findOrAdd("index")->setText(CString("first"));
  Err other(current->runEvent(CString("group-change"), params));
  EXPECT_EQ(current->currentGroup, -1);

  EXPECT_EQ(editor->failure(Node{"ui:value-list", "bogus", {{"mode", "bogus"}}, {}}),
            "Invalid value list mode specified: bogus");
  EXPECT_EQ(editor->failure(
                Node{"ui:value-list", "routing", {{"mode", "audio-routing-labels"}, {"routing-label-mode", "x"}}, {}}),
            "Invalid routing label mode specified: x");
  EXPECT_EQ(editor->failure(Node{"ui:value-list", "untagged", {{"mode", "audio-groups"}}, {}}),
            "Run-time template '' does not exist.");
}

// ---- routing labels ---------------------------------------------------------------------------

TEST_F(Lists, RoutingLabels) {
  CParamGroupSelector* sel = selector("sel", {{"group-index", "0"}});
  ASSERT_NE(sel, nullptr);
  const char* modes[] = {"full",
                         "active-channels",
                         "active-channel-names",
                         "active-in-channel-labels",
                         "active-groups",
                         "active-groups-with-channels",
                         "active-group-per-channel"};
  std::vector<CValueListAudio*> lists;
  for (const char* m : modes)
    lists.push_back(audio(std::string("routing-") + m, {{"mode", "audio-routing-labels"},
                                                        {"routing-label-mode", m},
                                                        {"group-selector", "ui.sel"},
                                                        {"routing-label-disable-current", "true"}}));
  for (CValueListAudio* l : lists) ASSERT_NE(l, nullptr);

  // Inputs L, R, S1, C (the last two side-chain inputs) into three channels.
  struct Scenario {
    const char* what;
    std::vector<double> routing, grouping, pairs, sidechain, mute;
    std::vector<Strings> lists;  // by mode, in the order above
  };
  const Scenario scenarios[] = {
      {"L and R feed channel 1, S1 channel 3",
       {1, 1, 3, 0},
       {0, 0, 0},
       {0, 0, 0},
       {-1, -1, -1},
       {0, 0, 0},
       {{"(L+R)[SUP]1[/SUP]", "S1[SUP]3[/SUP]"},
        {"1", "3"},
        {"L", "S1"},
        {"L;1", "S1;3"},
        {"[N/A]Main;1"},
        {"[N/A]Main;1"},
        {"0", "-1", "0"}}},
      {"a mid/side pair",
       {1, 2, 0, 0},
       {0, 0, 0},
       {1, 1, 0},
       {-1, -1, -1},
       {0, 0, 0},
       {{"m(L & R)[SUP]1[/SUP]", "s(L & R)[SUP]2[/SUP]"},
        {"1", "2"},
        {"L", "R"},
        {"L;1", "R;2"},
        {"[N/A]Main;1"},
        {"[N/A]Main;1"},
        {"0", "0", "-1"}}},
      {"a pair number of three channels marks none",
       {1, 2, 3, 0},
       {0, 0, 0},
       {1, 1, 1},
       {-1, -1, -1},
       {0, 0, 0},
       {{"L[SUP]1[/SUP]", "R[SUP]2[/SUP]", "S1[SUP]3[/SUP]"},
        {"1", "2", "3"},
        {"L", "R", "S1"},
        {"L;1", "R;2", "S1;3"},
        {"[N/A]Main;1"},
        {"[N/A]Main;1"},
        {"0", "0", "0"}}},
      {"L, R and C into one channel",
       {1, 1, 0, 1},
       {0, 0, 0},
       {0, 0, 0},
       {-1, -1, -1},
       {0, 0, 0},
       {{"(L+R+C)[SUP]1[/SUP]"}, {"1"}, {"L"}, {"L;1"}, {"[N/A]Main;1"}, {"[N/A]Main;1"}, {"0", "-1", "-1"}}},
      {"a side-chain source",
       {1, 0, 2, 0},
       {0, 0, 0},
       {0, 0, 0},
       {1, -1, -1},
       {0, 0, 0},
       {{"L:sc(S1)[SUP]1[/SUP]", "S1[SUP]2[/SUP]"},
        {"1", "2"},
        {"L", "S1"},
        {"L;1", "S1;2"},
        {"[N/A]Main;1"},
        {"[N/A]Main;1"},
        {"0", "0", "-1"}}},
      {"groups 0, 0 and 2, only the first channel fed",
       {1, 0, 0, 0},
       {0, 0, 2},
       {0, 0, 0},
       {-1, -1, -1},
       {0, 0, 0},
       {{"L[SUP]1[/SUP]"}, {"1"}, {"L"}, {"L;1"}, {"[N/A]Main;1", "Third;3"}, {"[N/A]Main;1"}, {"0", "-1", "-1"}}},
      {"a muted channel",
       {1, 2, 3, 0},
       {0, 0, 1},
       {0, 0, 0},
       {-1, -1, -1},
       {1, 0, 0},
       {{"R[SUP]2[/SUP]"},
        {"2"},
        {"R"},
        {"R;2"},
        {"[N/A]Main;1", "Side;2"},
        {"[N/A]Main;1", "Side;2"},
        {"-1", "0", "-1"}}},
  };
  for (const Scenario& s : scenarios) {
    plugin.write("io-params.in-routing", s.routing);
    plugin.write("io-params.grouping", s.grouping);
    plugin.write("io-params.ms-pairs", s.pairs);
    plugin.write("io-params.sidechain", s.sidechain);
    plugin.write("io-params.mute", s.mute);
    editor->poll();
    for (size_t m = 0; m < lists.size(); ++m)
      EXPECT_EQ(texts(lists[m]->titles), s.lists[m]) << s.what << " / " << modes[m];
  }

  // Another current group; every group shown.
  Err side(sel->setSelectedGroup(1));
  EXPECT_EQ(texts(lists[0]->titles), Strings{"S1[SUP]3[/SUP]"});
  EXPECT_EQ(texts(lists[4]->titles), (Strings{"Main;1", "[N/A]Side;2"}));
  EXPECT_EQ(texts(lists[6]->titles), (Strings{"-1", "-1", "1"}));
  Err all(lists[0]->setAttrString(CString("routing-label-show-all-groups"), CString("true"), true));
  EXPECT_EQ(texts(lists[0]->titles), (Strings{"R[SUP]2[/SUP]", "S1[SUP]3[/SUP]"}));
}

// ---- the group selector ---------------------------------------------------------------------

TEST(GroupSelector, GroupIndexOfAnItem) {
  const std::pair<const char*, int32_t> cases[] = {{"Main;1", 0}, {"B;2", 1},   {"C;3", 2},   {"Whole", 0}, {"Z;0", -1},
                                                   {"Y;ab", -1},  {"A;B;3", 2}, {"W;0x2", 1}, {";", -1}};
  for (const auto& c : cases) EXPECT_EQ(CParamGroupSelector::parseGroupIndex(CString(c.first)), c.second) << c.first;
}

TEST_F(Lists, TheSelectionIsRestrictedToTheActiveGroups) {
  EventLog* log = events("sel", {"group-change", "group-selector-ready"});
  CValueList* active = manual("active", {},
                              {Node{"ui:textview-p", "a", {{"content", "Side;2"}}, {}},
                               Node{"ui:textview-p", "b", {{"content", "Third;3"}}, {}},
                               Node{"ui:textview-p", "c", {{"content", "Side again;2"}}, {}}});
  CParamGroupSelector* sel = selector("sel", {{"active-groups-list", "ui.active"}});
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->getSelectedGroup(), -1);  // nothing selected yet
  EXPECT_EQ(log->events, Strings{"group-selector-ready"});
  bvk::CArray<int32_t> groups;
  sel->getActiveGroups(groups);
  EXPECT_EQ(std::vector<int32_t>(groups.begin(), groups.end()), (std::vector<int32_t>{1, 2}));

  // A ui-param follows the selection.
  TestHandler* owner = editor->make<TestHandler>(
      Node{"test:handler", "owner", {}, {uiParam("p", {{"bridge", "ui.gain-bridge"}, {"group-selector", "ui.sel"}})}});
  CUIParam* p = param(owner, "p");
  owner->take();
  log->events.clear();
  Err zero(sel->setAttrString(CString("group-index"), CString("0"), true));
  EXPECT_EQ(sel->storedGroup, 0);
  EXPECT_EQ(sel->getSelectedGroup(), 1);  // the first active group
  EXPECT_EQ(log->events, Strings{"group-change"});
  EXPECT_EQ(p->group, 1);
  EXPECT_EQ(owner->take(), Strings{"change p 0 0"});
  Err same(sel->setAttrString(CString("group-index"), CString("1"), true));
  EXPECT_EQ(log->events.size(), 1u);
  Err third(sel->setSelectedGroup(2));
  EXPECT_EQ(p->group, 2);
  // The active groups change and the selection falls back.
  bvk::CStringArray only;
  only.addCopy(CString("Side;2"));
  Err shrink(active->setValues(only));
  EXPECT_EQ(p->group, 1);
  EXPECT_EQ(log->events.size(), 3u);
  // An unbound list: the stored selection as it is.
  Err unbound(sel->setAttrString(CString("active-groups-list"), CString(""), true));
  EXPECT_EQ(sel->getSelectedGroup(), 2);
}

TEST_F(Lists, TheSelectionInAParameter) {
  CParamGroupSelector* sel = selector("sel", {}, {uiParam("ui-param-group", {{"bridge", "ui.selected-group-bridge"}})});
  ASSERT_NE(sel, nullptr);
  EXPECT_TRUE(sel->active);
  EXPECT_EQ(sel->getSelectedGroup(), 0);
  TestHandler* owner = editor->make<TestHandler>(
      Node{"test:handler", "owner", {}, {uiParam("p", {{"bridge", "ui.gain-bridge"}, {"group-selector", "ui.sel"}})}});
  Err three(sel->setSelectedGroup(3));
  EXPECT_EQ(plugin.values("selected-group"), std::vector<double>{3});
  EXPECT_EQ(sel->storedGroup, -1);
  EXPECT_EQ(param(owner, "p")->group, 3);
  // The host changes it.
  plugin.write("selected-group", {5});
  editor->poll();
  EXPECT_EQ(param(owner, "p")->group, 5);
}

// ---- minimum/maximum pairs ----------------------------------------------------------------------

TEST_F(Lists, MinMaxFromAttributesAndParameters) {
  EventLog* log = events("range", {"min-max-ready", "min-max-update"});
  CMinMax* range = editor->make<CMinMax>(Node{"ui:min-max",
                                              "range",
                                              {{"is-log", "true"}},
                                              {uiParam("ui-param-param-min-max", {{"bridge", "ui.level-bridge"}})}});
  ASSERT_NE(range, nullptr);
  EXPECT_TRUE(range->isLog);
  EXPECT_NEAR(range->min, -60.0, 1e-9);
  EXPECT_NEAR(range->max, 0.0, 1e-9);
  EXPECT_EQ(log->events, (Strings{"min-max-update", "min-max-ready"}));
  CParamBridge* level = editor->bridge("level");
  const Bytes gone = Msg("update-param-info").u(static_cast<uint32_t>(level->listenerId)).u(0).u(0).b;
  bvk::CByteArray block;
  block.assign(gone.data(), static_cast<int32_t>(gone.size()));
  editor->recorder->receiveBaseData(block);
  param(range, "ui-param-param-min-max")->checkActivity();
  EXPECT_EQ(range->min, 0.0);
  EXPECT_EQ(range->max, 0.0);

  // Two parameters: their current values.
  CMinMax* pair =
      editor->make<CMinMax>(Node{"ui:min-max",
                                 "pair",
                                 {},
                                 {uiParam("ui-param-min", {{"bridge", "ui.gain-bridge"}}),
                                  uiParam("ui-param-max", {{"bridge", "ui.bands-bridge"}, {"element", "2"}})}});
  EXPECT_NEAR(pair->min, 0.0, 1e-9);
  EXPECT_NEAR(pair->max, 3.0, 1e-9);
  plugin.write("gain", {-12});
  editor->poll();
  EXPECT_NEAR(pair->min, -12.0, 1e-9);
  // One of them inactive: 0 to 0, told once.
  EventLog* pairLog = events("pair", {"min-max-update"});
  Err off(param(pair, "ui-param-max")->setAttrString(CString("element"), CString("-1"), true));
  EXPECT_EQ(pair->min, 0.0);
  EXPECT_EQ(pair->max, 0.0);
  EXPECT_EQ(pairLog->events.size(), 1u);

  // A lone minimum parameter changes nothing; the attributes set the range.
  EventLog* loneLog = events("lone", {"min-max-update"});
  CMinMax* lone = editor->make<CMinMax>(Node{"ui:min-max",
                                             "lone",
                                             {{"min", "-5"}, {"max", "-10"}},
                                             {uiParam("ui-param-min", {{"bridge", "ui.gain-bridge"}})}});
  EXPECT_EQ(lone->min, -5.0);
  EXPECT_EQ(lone->max, -10.0);  // kept as given
  plugin.write("gain", {-3});
  editor->poll();
  EXPECT_EQ(lone->min, -5.0);
  loneLog->events.clear();
  Err same(lone->setAttrString(CString("min"), CString("-5"), true));
  EXPECT_TRUE(loneLog->events.empty());
  Err power(lone->setAttrString(CString("scale-power"), CString("2"), true));
  EXPECT_EQ(lone->scalePower, 2.0);
  EXPECT_EQ(loneLog->events, Strings{"min-max-update"});
}

}  // namespace
