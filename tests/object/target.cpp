// Checked references: resolution by path with the class check, change handler, event
// links that follow the path, logging of missing targets, reset.
#include "Core/Objects/CTarget.h"
#include "Core/System/CLog.h"
#include "EventTestSupport.h"

using namespace evtest;
using bvk::CTarget;

namespace {

// A listener that answers "request-view-area-updates" (as views do).
class CViewLike : public CListenerItem {
 public:
  int requests = 0;
  [[nodiscard]] CError* onRequestViewAreaUpdates() {
    ++requests;
    return nullptr;
  }
  static void regAttrs(bvk::CObjectClassInfo& info) {
    CListenerItem::regAttrs(info);
    BVK_REG_EVENT(info, "request-view-area-updates", CViewLike, onRequestViewAreaUpdates);
  }
};

// The owner: its attribute "ref" holds the path; "on-plain" counts target changes.
class Targets : public EventTree {
 protected:
  CListenerItem* owner = nullptr;
  CTarget<CListenerItem*> ref;

  void SetUp() override {
    EventTree::SetUp();
    static bool done = false;
    if (!done) {
      done = true;
      static const bvk::CObjectFactoryEntry table[] = {
          {"test:view-like", bvk::createObjectOf<CViewLike>, CViewLike::regAttrs},
          {"", nullptr, nullptr},
      };
      CError* err = bvk::CApplication::registerFactoryTable(table);
      EXPECT_EQ(err, nullptr);
      CError::destroy(err);
    }
    owner = listener(ui, "owner");
  }
  void TearDown() override {
    ref.reset();
    EventTree::TearDown();
  }
  void point(const char* path) { CError::destroy(owner->setAttrString(CString("ref"), CString(path), true)); }
  size_t changes() {
    size_t n = 0;
    for (auto& c : calls())
      if (c.who == "owner" && c.what == "plain") ++n;
    return n;
  }
};

TEST_F(Targets, ResolvesByPathAndReportsAnObjectOfTheWrongClass) {
  CListenerItem* a = listener(ui, "a");
  add(ui, "core:object", "plain");
  point("ui.a");
  ref.init(owner, CString(), CString("on-plain"), nullptr, CString("ref"));
  EXPECT_EQ(changes(), 1u);  // init tells the owner once
  EXPECT_EQ(ref.get(), a);
  EXPECT_EQ(changes(), 2u);
  EXPECT_EQ(ref.get(), a);
  EXPECT_EQ(changes(), 2u);  // unchanged: no call

  point("ui.plain");  // the path is re-read at every use
  ref.required = true;
  LogCapture log;
  EXPECT_EQ(ref.resolve(), nullptr);
  EXPECT_EQ(changes(), 3u);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"Target object not found: ui.plain (attr: ref)", "Owner: ui.owner"}));
}

TEST_F(Targets, ReResolvesAfterItsTargetIsReplacedAndLinksFollowThePath) {
  CListenerItem* a = listener(ui, "a");
  point("ui.a");
  ref.init(owner, CString(), CString("on-plain"), nullptr, CString("ref"));
  ref.linkEvent(CString("ping"), CString("on-ping"));
  ASSERT_EQ(ref.get(), a);
  const size_t before = changes();

  CObject::destroyTree(a);
  {
    LogCapture log;
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"NULL pointer usage detected!", "Owner: ui.owner", "ObjectName: ui.a"}));
  }
  EXPECT_EQ(changes(), before + 1);

  // Rebuilt at the same path: found again, and the event link applies to it without a
  // new init (links are registered by name).
  CListenerItem* again = listener(ui, "a");
  EXPECT_EQ(ref.get(), again);
  EXPECT_EQ(changes(), before + 2);
  CAttrMap p;
  p.findOrAdd("seq")->setInt(7);
  EXPECT_EQ(again->sendEvent(CString("ping"), p, 0), nullptr);
  EXPECT_EQ(calls().back().who, "owner");
  EXPECT_EQ(calls().back().seq, "7");

  // Replaced between two uses, possibly at the very same address: still a change.
  CObject::destroyTree(again);
  CListenerItem* third = listener(ui, "a");
  EXPECT_EQ(ref.get(), third);
  EXPECT_EQ(changes(), before + 3);
}

TEST_F(Targets, DefaultPathViewAreaLinkAndReset) {
  ref.init(owner, CString("ui.v"), CString("on-plain"), nullptr, CString());
  EXPECT_EQ(str(ref.getTargetName()), "ui.v");
  EXPECT_EQ(str(ref.targetName), "ui.v");
  ref.linkEvent(CString("view-area-update"), CString("on-ping"));
  EXPECT_TRUE(ref.viewAreaUpdates);
  EXPECT_EQ(ref.resolve(), nullptr);  // not there yet

  auto* v = dynamic_cast<CViewLike*>(add(ui, "test:view-like", "v"));
  ASSERT_NE(v, nullptr);
  const size_t before = changes();
  EXPECT_EQ(ref.get(), v);
  EXPECT_EQ(changes(), before + 1);
  EXPECT_EQ(v->requests, 1);

  EXPECT_EQ(root->rootContext->senders.count, 1);  // the view-area link
  ref.reset();
  EXPECT_EQ(root->rootContext->senders.count, 0);
  EXPECT_EQ(ref.owner, nullptr);
  EXPECT_EQ(str(ref.linkedPath), "ui.v");
  LogCapture log;
  EXPECT_EQ(ref.get(), nullptr);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"NULL pointer usage detected!", "ObjectName: "}));
}

}  // namespace
