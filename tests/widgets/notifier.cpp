// The mouse-move notifier: every mouse event to its parent and, under a configured
// name, to its target; the parent first, and nothing to the target when the parent
// fails.
#include "WidgetTestSupport.h"

namespace {

using namespace widgettest;
using bvk::CString;

class Notifier : public WidgetTest {
 protected:
  bvk::CView* make(std::vector<std::pair<std::string, std::string>> notifierAttrs, const char* parentFail = "") {
    if (bvk::CObject* old = editor->find("knob")) bvk::CObject::destroyTree(old);
    editor->make<bvk::CView>(
        Node{"test:event-view", "knob", {{"is-root-view", "true"}},
             {Node{"test:event-view", "readout", {{"fail", parentFail}},
                   {Node{"ui:mouse-move-notifier", "n", std::move(notifierAttrs), {}}}}}});
    CEventView::log().clear();
    return editor->find<bvk::CView>("knob.readout.n");
  }
};

TEST_F(Notifier, EventsGoToTheParentAndUnderTheirNamesToTheTarget) {
  bvk::CView* n = make({{"is-send-to-parent", "true"}, {"target-view", "^^"}, {"mouse-enter-event", "readout-enter"},
                        {"mouse-wheel-event", "custom"}});
  ASSERT_NE(n, nullptr);
  bvk::CAttrMap none;
  ASSERT_EQ(nullptr, n->runEvent(CString("mouse-enter"), none));
  ASSERT_EQ(nullptr, n->runEvent(CString("mouse-press"), none));
  bvk::CAttrMap wheel;
  wheel.findOrAdd("delta")->setInt(-1);
  ASSERT_EQ(nullptr, n->runEvent(CString("mouse-wheel"), wheel));
  EXPECT_EQ(CEventView::log(), (std::vector<std::string>{"readout:mouse-enter", "knob:readout-enter", "readout:mouse-press",
                                                         "readout:mouse-wheel -1", "knob:custom -1"}));
}

TEST_F(Notifier, WithoutParentAndTargetEverythingIsSwallowed) {
  bvk::CView* n = make({});
  bvk::CAttrMap none;
  for (const char* e : {"mouse-enter", "mouse-press", "mouse-exit", "mouse-release-r"})
    EXPECT_EQ(nullptr, n->runEvent(CString(e), none)) << e;
  EXPECT_TRUE(CEventView::log().empty());
}

TEST_F(Notifier, AFailingParentStopsTheEventBeforeTheTarget) {
  bvk::CView* n = make({{"is-send-to-parent", "true"}, {"target-view", "^^"}, {"mouse-press-event", "custom"}},
                       "mouse-press");
  bvk::CAttrMap none;
  EXPECT_NE(nullptr, n->runEvent(CString("mouse-press"), none));
  EXPECT_EQ(CEventView::log(), (std::vector<std::string>{"readout:mouse-press"}));
  // A name the target does not know fails.
  bvk::CView* m = make({{"target-view", "^^"}, {"mouse-enter-event", "no-such-event"}});
  bvk::CError* err = m->runEvent(CString("mouse-enter"), none);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(uiparamtest::str(bvk::CError::toString(err)).find("Unknown event 'no-such-event'"), std::string::npos);
  bvk::CError::destroy(err);
}

}  // namespace
