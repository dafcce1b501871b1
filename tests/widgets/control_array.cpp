// The control array: items made and released with the count, values written by popup
// results (unique values), value titles from a value list through its adapter, and the
// error state of values the list does not hold.
#include <algorithm>

#include "WidgetTestSupport.h"

#include "UI/Params/CControlArray.h"
#include "UI/Params/CValueList.h"

namespace {

using namespace widgettest;
using bvk::CControlArray;
using bvk::CString;
using bvk::CView;

class ControlArray : public WidgetTest {
 protected:
  CControlArray* make(std::vector<std::pair<std::string, std::string>> attrs, std::vector<Node> children = {}) {
    attrs.insert(attrs.begin(), {{"is-root-view", "true"}, {"object-tag", "test-item"}});
    return editor->make<CControlArray>(Node{"ui:control-array", "arr", attrs, children});
  }
  CView* item(int i) { return editor->find<CView>("arr.object" + std::to_string(i)); }
  bvk::CValueList* valueList(const char* separator, std::vector<const char*> texts) {
    auto* list = editor->make<bvk::CValueList>(Node{"ui:value-list-manual", "vals", {{"separator-char", separator}}, {}});
    bvk::CStringArray items;
    for (const char* t : texts) items.add(t);
    EXPECT_EQ(nullptr, list->setValues(items));
    return list;
  }
};

TEST_F(ControlArray, ShrinkingHidesTheSurplusThenReleasesItAndGrowingMakesNewItems) {
  EXPECT_EQ(editor->failure(Node{"ui:control-array", "bad", {{"is-root-view", "true"}}, {}}), "Object tag not defined.");
  CControlArray* arr = make({{"object-count", "5"}});
  ASSERT_NE(arr, nullptr);
  ASSERT_EQ(arr->objects.count, 5);
  EXPECT_EQ(attr(item(3), "object-index-incr"), "4");
  ASSERT_EQ(nullptr, arr->setObjectCount(2));
  EXPECT_EQ(arr->objects.count, 2);
  for (int i = 2; i < 5; ++i) {
    ASSERT_NE(item(i), nullptr) << i;  // released through the event bridge, later
    EXPECT_EQ(attr(item(i), "is-hidden"), "1") << i;
  }
  pump.runPending();
  for (int i = 2; i < 5; ++i) EXPECT_EQ(item(i), nullptr) << i;
  ASSERT_NE(item(1), nullptr);
  ASSERT_EQ(nullptr, arr->setObjectCount(3));
  ASSERT_NE(item(2), nullptr);
  EXPECT_EQ(attr(item(2), "object-index"), "2");
  // "object-count" -1 (or absent) makes none.
  CControlArray* none = editor->make<CControlArray>(
      Node{"ui:control-array", "none", {{"is-root-view", "true"}, {"object-tag", "test-item"}, {"object-count", "-1"}}, {}});
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->objects.count, 0);
}

TEST_F(ControlArray, APopupResultWritesTheElementAndClearsItsValueElsewhere) {
  plugin.write("slots", {0, 0, 0, 0, 3, 0});
  editor->poll();
  CControlArray* arr = make({{"object-count", "6"}, {"is-unique-values-only", "true"}},
                            {uiparamtest::uiParam("ui-param-values", {{"bridge", "ui.slots-bridge"}})});
  ASSERT_NE(arr, nullptr);
  ASSERT_NE(arr->valuesParam, nullptr);
  EXPECT_EQ(attr(item(4), "object-value"), "3");
  editor->sent();
  bvk::CAttrMap p;
  p.findOrAdd("source")->setString(CString("ui.arr.object1"));
  p.findOrAdd("index")->setInt(3);
  ASSERT_EQ(nullptr, arr->runEvent(CString("popup-result"), p));
  EXPECT_EQ(tuple(arr->valuesParam, 1)[0], 3.0);
  EXPECT_EQ(tuple(arr->valuesParam, 4)[0], 0.0);
  const std::vector<std::string> sent = editor->sent();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "change-param"), sent.end());
}

TEST_F(ControlArray, ValueTitlesComeFromTheValueListAndUnknownValuesShowAnError) {
  valueList("|", {"A|0", "B|2", "[N/A]C|5"});
  plugin.write("slots", {2, 3, 5, 0, 0, 0});
  editor->poll();
  CControlArray* arr =
      make({{"object-count", "3"}, {"object-value-list", "ui.vals"}, {"dynlist-value-list-tag", "ui:dynlist-value-list"},
            {"unknown-value-char", "?"}},
           {uiparamtest::uiParam("ui-param-values", {{"bridge", "ui.slots-bridge"}})});
  ASSERT_NE(arr, nullptr);
  // The value list got exactly one adapter, which the array lists from.
  ASSERT_NE(editor->find("arr.dynlist-value-list"), nullptr);
  EXPECT_EQ(editor->find("arr.dynlist-value-list#1"), nullptr);
  ASSERT_EQ(nullptr, arr->refreshValues());
  EXPECT_EQ(attr(item(0), "object-value"), "1");
  EXPECT_EQ(attr(item(0), "object-value-title"), "B");
  EXPECT_FALSE(item(0)->isStateSet(CString("error")));
  EXPECT_EQ(attr(item(1), "object-value-title"), "?");
  EXPECT_TRUE(item(1)->isStateSet(CString("error")));
  // The not-available mark is not shown.
  EXPECT_EQ(attr(item(2), "object-value-title"), "C");
  // A new value of element 1 that the list holds clears the error.
  const double zero[4] = {0, 0, 0, 0};
  arr->valuesParam->setValues(1, -1, zero);
  EXPECT_EQ(attr(item(1), "object-value-title"), "A");
  EXPECT_FALSE(item(1)->isStateSet(CString("error")));
}

}  // namespace
