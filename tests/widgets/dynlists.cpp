// Dynamic lists: the value-list adapter's titles and values, the preset lists (banks,
// the flat list with its user part, activation, a list id beyond the banks), and the
// change log built from the shared tree.
#include "WidgetTestSupport.h"

#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "UI/Params/CDynListValueList.h"
#include "UI/Params/CValueList.h"
#include "UI/Presets/CDynListPresets.h"
#include "param/RuntimeSupport.h"

namespace {

using namespace widgettest;
using bvk::CString;
using bvk::CStringArray;
using bvk::CObject;

std::vector<std::string> items(bvk::CDynList* list, int32_t listId) {
  CStringArray titles;
  list->clearItems(listId);
  list->getItems(listId, titles);
  std::vector<std::string> out;
  for (int32_t i = 0; i < titles.count; ++i) out.push_back(uiparamtest::str(*titles[i]));
  return out;
}

class DynLists : public WidgetTest {
 protected:
  paramtest::StoreFolder stores;

  bvk::CValueList* valueList(const char* name, const char* separator, std::vector<const char*> texts) {
    auto* list = editor->make<bvk::CValueList>(Node{"ui:value-list-manual", name, {{"separator-char", separator}}, {}});
    CStringArray t;
    for (const char* s : texts) t.add(s);
    EXPECT_EQ(nullptr, list->setValues(t));
    return list;
  }
  // A settings item of banks, each bank (name, preset names).
  static void storeBanks(const char* item, std::vector<std::pair<const char*, std::vector<const char*>>> banks) {
    bvk::CWriteSeqBuffer buffer;
    EXPECT_EQ(nullptr, buffer.writeUInt32(static_cast<uint32_t>(banks.size())));
    for (const auto& b : banks) {
      bvk::CAudioPresetBank bank;
      bank.name = CString(b.first);
      for (const char* name : b.second) {
        bvk::CAudioPreset* preset = bvk::CAudioPresetBank::addPreset(bank.presets);
        ASSERT_NE(preset, nullptr);
        preset->name = CString(name);
      }
      EXPECT_EQ(nullptr, bank.save(buffer));
    }
    bvk::CByteArray bytes;
    buffer.moveTo(bytes);
    bvk::appDataLocal->saveItem(CString(item), bytes, nullptr, bvk::CAppData::tagList);
  }
};

TEST_F(DynLists, AValueListServesItsTitlesWithTheNumbersAfterTheSeparator) {
  valueList("vals", "|", {"Low|10", "High|x", "Mid"});
  valueList("plain", "", {"a|1", "b"});
  auto* adapter = editor->make<bvk::CDynListValueList>(Node{"ui:dynlist-value-list", "adapter", {{"value-list", "ui.vals"}}, {}});
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(items(adapter, 0), (std::vector<std::string>{"Low", "High", "Mid"}));
  EXPECT_EQ(adapter->getItemValue(0, 0), 10);
  EXPECT_EQ(adapter->getItemValue(0, 1), 1);
  EXPECT_EQ(adapter->getItemValue(0, 2), 2);
  // Every list id gets the same items.
  EXPECT_EQ(items(adapter, 5), (std::vector<std::string>{"Low", "High", "Mid"}));
  auto* plain = editor->make<bvk::CDynListValueList>(Node{"ui:dynlist-value-list", "p", {{"value-list", "ui.plain"}}, {}});
  EXPECT_EQ(items(plain, 0), (std::vector<std::string>{"a|1", "b"}));
  EXPECT_EQ(plain->getItemValue(0, 0), 0);
  EXPECT_EQ(plain->getItemValue(0, 1), 1);
  // A change of the value list reaches the adapter's listeners.
  auto* listener = editor->make<bvk::CDynListValueList>(Node{"ui:dynlist-value-list", "l", {}, {}});
  listener->listenObject(CString("ui.adapter"), CString("dynamic-list-updated"), CString("values-changed"));
  adapter->itemRecord(0, 0);
  CStringArray t;
  t.add("New|4");
  ASSERT_EQ(nullptr, editor->find<bvk::CValueList>("vals")->setValues(t));
  EXPECT_EQ(adapter->itemInfo.get(0), nullptr);  // the records were cleared
}

TEST_F(DynLists, TheBankListNamesTheSessionAndFactoryBanksBeforeAnyAnswer) {
  storeBanks("shared-banks", {{"Mine", {"u1:One", "u1:Two"}}});
  auto* presets = editor->make<bvk::CDynListPresets>(Node{
      "ui:dynlist-presets", "presets",
      {{"is-show-banks", "true"}, {"store-name", "shared-banks"}, {"interface-client", "ui.interface-client"}}, {}});
  ASSERT_NE(presets, nullptr);
  EXPECT_EQ(presets->getSubListId(-1, 0), 0);
  EXPECT_EQ(presets->getSubListId(0, 2), 3);
  EXPECT_EQ(items(presets, 0), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));
  EXPECT_TRUE(items(presets, 1).empty());
  EXPECT_TRUE(items(presets, 2).empty());
  EXPECT_EQ(items(presets, 3), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(items(presets, 7), (std::vector<std::string>{"Invalid list identifier 7"}));
  EXPECT_TRUE(bvk::CDynList::isItemDisabled(presets, 7, 0));
}

TEST_F(DynLists, TheFlatListPutsTheUserPresetsBehindASeparatorThatActivatesNothing) {
  storeBanks("sys-presets", {{"", {"a:One", "b:Two", "c:Three"}}});
  storeBanks("user-presets", {{"", {"d:Four", "e:Five"}}});
  auto* presets = editor->make<bvk::CDynListPresets>(Node{
      "ui:dynlist-presets", "presets",
      {{"store-name", "sys-presets"}, {"store-name-user", "user-presets"}, {"interface-client", "ui.interface-client"}},
      {}});
  ASSERT_NE(presets, nullptr);
  EXPECT_EQ(items(presets, 0),
            (std::vector<std::string>{"One", "Two", "Three", "[IMG=is.button#HR:Action]", "Four", "Five"}));
  // As though the registry answered: activations go out.
  presets->listenerId = 7;
  editor->sent();
  auto activate = [&](int32_t index) {
    bvk::CAttrMap p;
    p.findOrAdd("list-id")->setInt(0);
    p.findOrAdd("index")->setInt(index);
    EXPECT_EQ(nullptr, presets->runEvent(CString("activate-preset"), p));
    return editor->sent();
  };
  EXPECT_TRUE(activate(3).empty());  // the separator
  EXPECT_EQ(activate(4), (std::vector<std::string>{"activate-preset"}));
  EXPECT_TRUE(activate(6).empty());
  presets->listenerId = UINT32_MAX;
}

TEST_F(DynLists, TheChangeLogListsEveryEntryWithItsLines) {
  CObject* shared = bvk::CObject::sharedObject;
  ASSERT_NE(shared, nullptr);
  ASSERT_GT(shared->children.count, 0);  // the fixture's objects come first
  CObject* entry = editor->make<CObject>(
      shared, Node{"core:object", "whatsnew", {{"version", "2.20"}, {"date", "07-jul-2025"}},
                   {Node{"core:object", "p", {}, {Node{"core:object", "content", {{"value", "Faster."}}, {}},
                                                  Node{"core:object", "content", {{"value", "Fixed."}}, {}}}}}});
  ASSERT_NE(entry, nullptr);
  auto* log = editor->make<bvk::CDynListWhatsNew>(Node{"ui:dynlist-whats-new", "log", {}, {}});
  ASSERT_NE(log, nullptr);
  const std::vector<std::string> expected = {"[IMG=is.button#HR:Action]", "[B]Version 2.20, 07-jul-2025[/B]",
                                             "[IMG=is.button#DynListCircle:ListItemMarker] Faster.",
                                             "[IMG=is.button#DynListCircle:ListItemMarker] Fixed."};
  EXPECT_EQ(items(log, 0), expected);
  EXPECT_EQ(items(log, 3), expected);
  CObject::destroyTree(entry);
}

}  // namespace
