// The controller assignment table: the local item "ccmap" read once at start-up,
// damaged items, controller numbers outside 0..127.
#include <string>
#include <vector>

#include "Audio/Params/CAudioCCTable.h"
#include "RuntimeSupport.h"
#include "core/CoreTestSupport.h"

using bvk::CAudioCCTable;
using namespace paramtest;

namespace {

struct Entry {
  uint32_t controller;
  std::string path;
};

Bytes ccmap(uint32_t count, const std::vector<Entry>& entries) {
  Bytes b;
  u32(b, count);
  for (const Entry& e : entries) {
    u32(b, e.controller);
    text(b, e.path);
  }
  return b;
}

class ParamCCTable : public ::testing::Test {
 protected:
  StoreFolder stores;
  RuntimeTree tree;

  static void store(const Bytes& b) {
    bvk::CByteArray bytes;
    bytes.assign(b.data(), static_cast<int32_t>(b.size()));
    bvk::appDataLocal->saveItem(CString("ccmap"), bytes, nullptr, bvk::CAppData::tagData);
  }
  static CAudioCCTable* table(Instance& in) { return dynamic_cast<CAudioCCTable*>(in.plugin->findObject(CString(".cctable"))); }
  static int assigned(CAudioCCTable* t) {
    int n = 0;
    for (int32_t cc = 0; cc < CAudioCCTable::controllerCount; ++cc) n += t->getPath(cc).isEmpty() ? 0 : 1;
    return n;
  }
};

}  // namespace

TEST_F(ParamCCTable, NoItemNoAssignmentsNoLog) {
  coretest::LogCapture log;
  Instance in(tree, "plugin1");
  ASSERT_NE(table(in), nullptr);
  EXPECT_EQ(assigned(table(in)), 0);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ParamCCTable, EntriesAreReadOnceWithTheLaterOneWinning) {
  store(ccmap(4, {{7, "plugin.modMain.gain"}, {200, "plugin.modMain.drive"}, {7, "plugin.modMain.bypass"}, {127, "x"}}));
  coretest::LogCapture log;
  Instance in(tree, "plugin1");
  CAudioCCTable* t = table(in);
  EXPECT_EQ(str(t->getPath(7)), "plugin.modMain.bypass");
  EXPECT_EQ(str(t->getPath(127)), "x");
  EXPECT_EQ(assigned(t), 2);
  EXPECT_EQ(t->getParam(7), nullptr) << "a path names no object that is a parameter";
  EXPECT_TRUE(t->getPath(-1).isEmpty());
  EXPECT_TRUE(t->getPath(128).isEmpty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            "Controller number 200 of 'plugin.modMain.drive' is outside 0-127; entry skipped. // plugin1.cctable");
  // A later change of the item is not read.
  store(ccmap(1, {{1, "y"}}));
  EXPECT_TRUE(t->getPath(1).isEmpty());
}

TEST_F(ParamCCTable, ADamagedItemKeepsWhatWasReadAndIsLogged) {
  store(ccmap(2, {{3, "plugin.a"}}));
  coretest::LogCapture log;
  Instance in(tree, "plugin1");  // initialisation still succeeds
  CAudioCCTable* t = table(in);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(str(t->getPath(3)), "plugin.a");
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0].rfind("Premature end of memory resource while reading", 0), 0u) << log.lines[0];
  bool located = false;
  for (const std::string& l : log.lines) located |= l.find("Sources/Audio/Params/CAudioCCTable.cpp") != std::string::npos &&
                                                    l.find("// plugin1.cctable") != std::string::npos;
  EXPECT_TRUE(located);
  // A count with its top bit set means no entries.
  store(ccmap(0x80000001u, {{5, "z"}}));
  Err none(t->loadTable());
  EXPECT_FALSE(none.failed());
  EXPECT_EQ(assigned(t), 0);
}
