// The undo history view against the audio side's undo history: the change log's items,
// the marked step and the undo and redo buttons' states, and the positions it asks for.
#include "UI/Params/CValueList.h"
#include "UI/Presets/CHistory.h"
#include "uiparam/UIParamTestSupport.h"

namespace {

using namespace uiparamtest;
using bvk::CHistory;
using linktest::Msg;
using paramtest::Bytes;
using Strings = std::vector<std::string>;

Strings historyItemsOf(const bvk::CStringArray& a) {
  Strings out;
  for (int32_t i = 0; i < a.count; ++i) out.push_back(str(*a[i]));
  return out;
}

class HistoryView : public UIParamTest {
 protected:
  CHistory* make(bool log, bool withRedo = true) {
    std::vector<Node> kids = {Node{"core:object", "button-undo", {}, {}},
                              Node{"ui:value-list-manual", "history-list", {}, {}}};
    if (withRedo) kids.push_back(Node{"core:object", "button-redo", {}, {}});
    if (log) kids.push_back(Node{"core:object", "button-select", {}, {}});
    view = editor->make<CHistory>(Node{"ui:history",
                                       "history",
                                       {{"is-root-view", "true"},
                                        {"interface-client", "ui.interface-client"},
                                        {"is-log-enabled", log ? "true" : "false"}},
                                       std::move(kids)});
    return view;
  }
  // "is-disabled" of the undo and the redo button.
  std::pair<int, int> disabled() {
    return {view->undoButton->getAttrInt("is-disabled"), view->redoButton->getAttrInt("is-disabled")};
  }
  // One undo step on the audio side (a reset of the gain of a group), answered.
  void step(int32_t group) {
    plugin.write("gain", {-10.0 - group}, static_cast<uint32_t>(group));
    editor->bridge("gain")->resetToDefault(group, 0, -1, true, false);
    editor->poll();
  }
  CHistory* view = nullptr;
};

TEST_F(HistoryView, ButtonStatesFollowThePosition) {
  ASSERT_NE(make(true), nullptr);
  editor->client->requestUndoHistory();
  editor->poll();
  // Only the start entry: nothing to undo or redo.
  EXPECT_EQ(historyItemsOf(view->historyList->itemTexts), Strings{"Undo history start"});
  EXPECT_EQ(disabled(), std::make_pair(1, 1));
  EXPECT_EQ(view->selectButton->getAttrInt("selected-item"), 0);

  step(0);
  step(1);
  EXPECT_EQ(historyItemsOf(view->historyList->itemTexts),
            (Strings{"Undo history start", "audio.modMain.gain reset (Main)", "audio.modMain.gain reset (Side)"}));
  // The newest step: undo only.
  EXPECT_EQ(disabled(), std::make_pair(0, 1));
  EXPECT_EQ(view->selectButton->getAttrInt("selected-item"), 2);

  // Undo asks for the position before; the answer enables both.
  editor->sent();
  Err undo(view->runEventNoParams(CString("undo-clicked")));
  EXPECT_FALSE(undo.failed()) << undo.all();
  editor->poll();
  EXPECT_EQ(editor->client->undoPosition, 1u);
  EXPECT_EQ(disabled(), std::make_pair(0, 0));
  EXPECT_EQ(plugin.values("gain", 1), std::vector<double>{-11});

  Err undoAgain(view->runEventNoParams(CString("undo-clicked")));
  editor->poll();
  // The first entry: redo only.
  EXPECT_EQ(disabled(), std::make_pair(1, 0));
  EXPECT_EQ(view->selectButton->getAttrInt("selected-item"), 0);

  Err redo(view->runEventNoParams(CString("redo-clicked")));
  editor->poll();
  EXPECT_EQ(editor->client->undoPosition, 1u);
  EXPECT_EQ(plugin.values("gain", 0), std::vector<double>{0});
}

TEST_F(HistoryView, TheChangeLogChoosesAPosition) {
  ASSERT_NE(make(true), nullptr);
  step(0);
  step(1);
  step(2);
  editor->sent();
  struct Case {
    const char* index;  // null: no "index"
    uint32_t position;
  } cases[] = {{"2", 2}, {"x", 0}, {nullptr, 0}, {"3", 3}};
  for (const Case& c : cases) {
    CAttrMap params;
    if (c.index) params.findOrAdd("index")->setText(CString(c.index));
    Err err(view->runEvent(CString("popup-result"), params));
    EXPECT_FALSE(err.failed()) << err.all();
    const std::vector<Bytes> sent = editor->recorder->takeSent();
    ASSERT_EQ(sent.size(), 1u) << (c.index ? c.index : "(none)");
    EXPECT_EQ(sent[0], Msg("set-undo-history-pos").u(c.position).b) << (c.index ? c.index : "(none)");
    editor->poll();
    EXPECT_EQ(view->selectButton->getAttrInt("selected-item"), static_cast<int32_t>(c.position));
  }
}

TEST_F(HistoryView, ChildrenItNeeds) {
  // Without the change log no select button is needed, and none is marked.
  ASSERT_NE(make(false), nullptr);
  EXPECT_EQ(view->selectButton, nullptr);
  step(0);
  EXPECT_EQ(disabled(), std::make_pair(0, 1));

  // A missing button fails the initialisation with the finder's message.
  const std::string failure = editor->failure(Node{"ui:history",
                                                   "broken",
                                                   {{"is-root-view", "true"}, {"interface-client", "ui.interface-client"}},
                                                   {Node{"core:object", "button-undo", {}, {}},
                                                    Node{"ui:value-list-manual", "history-list", {}, {}}}});
  EXPECT_NE(failure.find("Unable to find object '.button-redo'"), std::string::npos) << failure;
}

}  // namespace
