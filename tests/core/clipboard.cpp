// Clipboard text: the conversions of CSystem over the in-memory clipboard (flavour
// order, UTF-16 / UTF-8 / byte texts, unreadable parts). The X11 backend's tests are
// in tests/window/x11_clipboard.cpp.
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "Core/System/CSystem.h"
#include "Core/Text/CString.h"
#include "Platform/CClipboard.h"

using bvk::CClipboard;
using bvk::CClipboardMemory;
using bvk::CString;
using bvk::CSystem;

namespace {

std::vector<uint32_t> codes(const CString& s) {
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < s.length(); ++i) out.push_back(s.charAt(i));
  return out;
}

std::string utf16(const std::vector<uint16_t>& units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

CClipboardMemory::StoredFlavor flavor(const char* type, int32_t kind, const std::string& data,
                                      bool copyFails = false) {
  CClipboardMemory::StoredFlavor f;
  f.type = type;
  f.kind = kind;
  f.data = data;
  f.copyFails = copyFails;
  return f;
}

// Installs an in-memory clipboard for one test.
class ClipboardMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { CClipboard::setCurrent(&clip); }
  void TearDown() override { CClipboard::setCurrent(nullptr); }
  void setItems(const std::vector<CClipboardMemory::Item>& items) { clip.setItems(items); }
  static CClipboardMemory::Item item(const std::vector<CClipboardMemory::StoredFlavor>& flavors,
                                     bool unreadable = false) {
    CClipboardMemory::Item it;
    it.flavors = flavors;
    it.unreadable = unreadable;
    return it;
  }
  CClipboardMemory clip;
};

}  // namespace

TEST_F(ClipboardMemoryTest, ReadingFollowsTheFlavourOrderAndDecodesEachKind) {
  struct Case {
    const char* what;
    std::vector<CClipboardMemory::Item> items;
    std::vector<uint32_t> expected;
    bool wide;
  };
  const std::string utf8Text = "A\xC3\xA9\xE2\x82\xAC";  // A, e-acute, euro sign
  const std::vector<Case> cases = {
      {"image only", {item({flavor("public.png", CClipboard::flavorOther, "\x89PNG")})}, {}, false},
      {"UTF-8 listed before UTF-16 wins",
       {item({flavor("public.png", CClipboard::flavorOther, "x"),
              flavor("public.utf8-plain-text", CClipboard::flavorUtf8, utf8Text),
              flavor("public.utf16-plain-text", CClipboard::flavorUtf16, utf16({'Z'}))})},
       {'A', 0xE9, 0x20AC},
       true},
      {"UTF-16 below 256 stays narrow, odd byte ignored",
       {item({flavor("public.utf16-plain-text", CClipboard::flavorUtf16, utf16({'h', 0xE9}) + "\x01")})},
       {'h', 0xE9},
       false},
      {"UTF-16 widens, surrogate pair stays two characters",
       {item({flavor("public.utf16-plain-text", CClipboard::flavorUtf16, utf16({'a', 0x20AC, 0xD83D, 0xDE00}))})},
       {'a', 0x20AC, 0xD83D, 0xDE00},
       true},
      {"plain bytes one character each", {item({flavor("public.plain-text", CClipboard::flavorPlain, "\xC3\xA9")})},
       {0xC3, 0xA9},
       false},
      {"a flavour that cannot be copied is skipped",
       {item({flavor("public.utf8-plain-text", CClipboard::flavorUtf8, "no", true),
              flavor("public.plain-text", CClipboard::flavorPlain, "yes")})},
       {'y', 'e', 's'},
       false},
      {"an item without text gives way to the next item",
       {item({flavor("public.png", CClipboard::flavorOther, "x")}),
        item({flavor("public.utf8-plain-text", CClipboard::flavorUtf8, "ok")})},
       {'o', 'k'},
       false},
      {"an unreadable item is passed over",
       {item({flavor("public.utf8-plain-text", CClipboard::flavorUtf8, "hidden")}, true),
        item({flavor("public.utf8-plain-text", CClipboard::flavorUtf8, "seen")})},
       {'s', 'e', 'e', 'n'},
       false},
      {"the first usable item decides", 
       {item({flavor("public.utf8-plain-text", CClipboard::flavorUtf8, "one")}),
        item({flavor("public.utf8-plain-text", CClipboard::flavorUtf8, "two")})},
       {'o', 'n', 'e'},
       false},
      {"empty clipboard", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setItems(c.items);
    CString text("previous contents");
    CSystem::getClipboardText(text);
    EXPECT_EQ(codes(text), c.expected);
    if (!c.expected.empty()) {
      EXPECT_EQ(text.isWide(), c.wide);
    }
  }
}

TEST_F(ClipboardMemoryTest, UnreachableClipboardGivesEmptyTextAndKeepsTheWidth) {
  setItems({item({flavor("public.utf8-plain-text", CClipboard::flavorUtf8, "text")})});
  CString wide;
  wide.appendCode(0x1F600);
  ASSERT_TRUE(wide.isWide());

  clip.setCountUnreadable(true);
  CSystem::getClipboardText(wide);
  EXPECT_EQ(wide.length(), 0);
  EXPECT_TRUE(wide.isWide());
  clip.setCountUnreadable(false);

  clip.setUnavailable(true);
  CString text("x");
  CSystem::getClipboardText(text);
  EXPECT_TRUE(text.isEmpty());
  // Writing to a clipboard that cannot be opened leaves it unchanged.
  CSystem::setClipboardText(CString("new"));
  clip.setUnavailable(false);
  CSystem::getClipboardText(text);
  EXPECT_STREQ(text.c_str(), "text");
}

TEST_F(ClipboardMemoryTest, WritingStoresOneUtf8Item) {
  CString wide("a");
  wide.appendCode(0xE9);
  wide.appendCode(0x1F600);  // four bytes in UTF-8
  CSystem::setClipboardText(wide);
  std::vector<CClipboardMemory::Item> items = clip.getItems();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].flavors.size(), 1u);
  EXPECT_EQ(items[0].flavors[0].type, "public.utf8-plain-text");
  EXPECT_EQ(items[0].flavors[0].data, "a\xC3\xA9\xF0\x9F\x98\x80");

  CString back;
  CSystem::getClipboardText(back);
  EXPECT_EQ(codes(back), codes(wide));

  CSystem::setClipboardText(CString());
  items = clip.getItems();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].flavors.size(), 1u);
  EXPECT_EQ(items[0].flavors[0].data, "");
}
