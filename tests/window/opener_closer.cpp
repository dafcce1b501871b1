// The window opener (requests that wait for an older window, refreshed requests, the
// update timer, a failing template) and the window closer (queue ids, answers,
// denials), and the renderer's side of a closed popup.
#include "RenderTestSupport.h"

#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowOpener.h"

using namespace rendertest;
using bvk::CAttrValue;

namespace {

// "test:popup-owner": a view that records "popup-created" and "popup-closed" and
// answers "pre-close-window" as its "answer" attribute says ("confirm", "deny", or
// nothing: no answer now).
class CPopupOwner : public CView {
 public:
  std::vector<std::string> log;
  [[nodiscard]] CError* onPopupCreated(CAttrMap& p) override {
    CAttrValue* window = p.findValue("window");
    CAttrValue* local = p.findValue("is-local-popup");
    CAttrValue* tag = p.findValue("window-tag");
    log.push_back("created " + (tag ? str(tag->toText()) : "") + " " + (local ? str(local->toText()) : "") + " " +
                  (window ? str(window->toText()) : ""));
    return CView::onPopupCreated(p);
  }
  [[nodiscard]] CError* onPopupClosed() override {
    log.push_back("closed");
    return nullptr;
  }
  [[nodiscard]] CError* onPreCloseWindow(CAttrMap& p) override {
    log.push_back("asked");
    const CString& answer = getAttrString("answer");
    if (answer == "confirm") return answerCloseRequest(p, true, false);
    if (answer == "deny") return answerCloseRequest(p, false, false);
    lastQuestion = p;
    return nullptr;
  }
  CAttrMap lastQuestion;
};

class OpenerCloser : public RenderTree {
 protected:
  bvk::CWindowOpener* realOpener = nullptr;
  bvk::CWindowCloser* realCloser = nullptr;
  CPopupOwner* owner = nullptr;

  void SetUp() override {
    RenderTree::SetUp();
    static bool registered = false;
    if (!registered) {
      registered = true;
      static const bvk::CObjectFactoryEntry table[] = {
          {"test:popup-owner", bvk::createObjectOf<CPopupOwner>, CView::regAttrs},
          {"", nullptr, nullptr},
      };
      viewtest::ErrorText e(bvk::CApplication::registerFactoryTable(table));
      EXPECT_FALSE(e.failed()) << viewtest::allLines(e);
    }
    CObject* o = nullptr;
    viewtest::ErrorText e(viewtest::build(
        ui, TreeNode{"ui:window-opener", "opener", {{"wait-timeout", "0.5"}, {"update-interval", "1"},
                                                    {"interval-timer-tag", "ui:interval-timer"}}, {}}, &o));
    ASSERT_FALSE(e.failed()) << viewtest::allLines(e);
    realOpener = dynamic_cast<bvk::CWindowOpener*>(o);
    viewtest::ErrorText e2(viewtest::build(ui, TreeNode{"ui:window-closer", "closer", {}, {}}, &o));
    ASSERT_FALSE(e2.failed()) << viewtest::allLines(e2);
    realCloser = dynamic_cast<bvk::CWindowCloser*>(o);
    CWindowRenderer* w = openWindow("main", 300, 200, {placed("test:popup-owner", "owner", 0, 0, 50, 20)});
    ASSERT_NE(w, nullptr);
    owner = find<CPopupOwner>("ui.main.owner");
    ASSERT_TRUE(realOpener && realCloser && owner);
  }
  [[nodiscard]] CError* open(const char* childName, const char* wait, const char* tag = "ui:view") {
    CAttrMap params;
    params.findOrAdd("marker")->setText(CString(childName));
    return realOpener->openWindow(CString("ui.main.owner"), CString(tag), CString(childName), params, CString(wait), false);
  }
  void advance(double seconds) {
    pump.advance(seconds);
  }
};

TEST_F(OpenerCloser, ARequestWaitsForTheOldWindowAndIsDroppedAfterTheTimeout) {
  ASSERT_EQ(nullptr, open("first", ""));
  ASSERT_NE(find("ui.main.owner.first"), nullptr);
  EXPECT_EQ(owner->log, (std::vector<std::string>{"created ui:view 0 "}));
  EXPECT_EQ(realOpener->updateTimer, nullptr);
  // Waiting for the first one: nothing opens, the timer comes.
  ASSERT_EQ(nullptr, open("second", "ui.main.owner.first"));
  EXPECT_EQ(find("ui.main.owner.second"), nullptr);
  ASSERT_NE(realOpener->updateTimer, nullptr);
  // A second request of the same opener and template replaces the waiting one.
  ASSERT_EQ(nullptr, open("third", "ui.main.owner.first"));
  EXPECT_EQ(realOpener->requests.getCount(), 1);
  EXPECT_EQ(str(realOpener->requests[0]->childName), "third");
  // Gone: the next tick opens it and the timer goes.
  CObject::destroyTree(find("ui.main.owner.first"));
  ASSERT_EQ(nullptr, realOpener->onUpdateTimer());
  ASSERT_NE(find("ui.main.owner.third"), nullptr);
  EXPECT_EQ(find("ui.main.owner.second"), nullptr);
  EXPECT_EQ(realOpener->updateTimer, nullptr);
  EXPECT_EQ(find("ui.opener.update-timer"), nullptr);
  // Outliving the wait timeout: dropped, nothing opens.
  ASSERT_EQ(nullptr, open("fourth", "ui.main.owner.third"));
  advance(0.6);
  ASSERT_EQ(nullptr, realOpener->onUpdateTimer());
  EXPECT_EQ(realOpener->requests.getCount(), 0);
  EXPECT_EQ(find("ui.main.owner.fourth"), nullptr);
}

TEST_F(OpenerCloser, AFailingTemplateDropsThePassesOpenedRequestsAndKeepsTheOthers) {
  // One waits (a different template), then a failure.
  ASSERT_EQ(nullptr, open("waiting", "ui.main", "test:popup-owner"));
  ASSERT_EQ(realOpener->requests.getCount(), 1);
  viewtest::LogCapture log;
  // A control array without its item template fails its initialisation.
  viewtest::ErrorText e(open("bad", "", "ui:control-array"));
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.line(0), "Object tag not defined.");
  EXPECT_EQ(realOpener->requests.getCount(), 1);
  EXPECT_EQ(str(realOpener->requests[0]->childName), "waiting");
  EXPECT_NE(realOpener->updateTimer, nullptr);
  bool logged = false;
  for (const std::string& line : log.lines) logged = logged || line.rfind("Window open request failed", 0) == 0;
  EXPECT_TRUE(logged);
  // The next tick does not try the failing one again.
  viewtest::ErrorText again(realOpener->onUpdateTimer());
  EXPECT_FALSE(again.failed()) << viewtest::allLines(again);
}

TEST_F(OpenerCloser, CloseQueuesAnswersAndDenials) {
  CWindowRenderer* w = openWindow("win", 200, 100,
                                  {placed("test:popup-owner", "a", 0, 0, 10, 10), placed("test:popup-owner", "b", 20, 0, 10, 10),
                                   placed("test:popup-owner", "c", 40, 0, 10, 10)});
  ASSERT_NE(w, nullptr);
  const int32_t id = realCloser->createQueue(CString("ui.win.window"));
  EXPECT_EQ(id, 1);
  for (const char* v : {"ui.win.a", "ui.win.b", "ui.win.c"}) realCloser->addToQueue(id, CString(v));
  ASSERT_EQ(nullptr, realCloser->startQueue(id));
  EXPECT_EQ(find<CPopupOwner>("ui.win.a")->log, (std::vector<std::string>{"asked"}));
  auto answer = [&](const char* view, bool confirm) {
    CAttrMap p;
    p.findOrAdd("queue-id")->setInt(id);
    p.findOrAdd("window")->setString(CString(view));
    return realCloser->runEvent(CString(confirm ? "confirm-close-window" : "deny-close-window"), p);
  };
  // The second denies while the first has not answered: the queue stays.
  ASSERT_EQ(nullptr, answer("ui.win.b", false));
  EXPECT_NE(realCloser->findQueue(id), nullptr);
  // Unknown queues and paths change nothing.
  realCloser->setAnswer(9, CString("ui.win.a"), true);
  realCloser->setAnswer(id, CString("ui.win.x"), true);
  EXPECT_FALSE(realCloser->hasDenial(id));
  // The first confirms: now the denial counts and the queue goes at the next denial.
  ASSERT_EQ(nullptr, answer("ui.win.a", true));
  EXPECT_TRUE(realCloser->hasDenial(id));
  ASSERT_EQ(nullptr, answer("ui.win.c", false));
  EXPECT_EQ(realCloser->findQueue(id), nullptr);
  // A new queue, the first view denies: dropped at once; ids go on.
  const int32_t id2 = realCloser->createQueue(CString("ui.win.window"));
  EXPECT_EQ(id2, 2);
  realCloser->addToQueue(id2, CString("ui.win.a"));
  realCloser->addToQueue(id2, CString("ui.win.b"));
  CAttrMap deny;
  deny.findOrAdd("queue-id")->setInt(id2);
  deny.findOrAdd("window")->setString(CString("ui.win.a"));
  ASSERT_EQ(nullptr, realCloser->onDenyCloseWindow(deny));
  EXPECT_EQ(realCloser->findQueue(id2), nullptr);
  // Every view confirms at once: the window gets "perform-close-window".
  for (const char* v : {"ui.win.a", "ui.win.b", "ui.win.c"})
    ASSERT_EQ(nullptr, find(v)->setAttrString(CString("answer"), CString("confirm"), true));
  const int32_t id3 = realCloser->createQueue(CString("ui.win.window"));
  for (const char* v : {"ui.win.a", "ui.win.b", "ui.win.c"}) realCloser->addToQueue(id3, CString(v));
  ASSERT_EQ(nullptr, realCloser->startQueue(id3));
  EXPECT_EQ(realCloser->findQueue(id3), nullptr);
  EXPECT_EQ(w->nativeOpen, 0);
  pump.runPending();
  EXPECT_EQ(find("ui.win"), nullptr);
}

TEST_F(OpenerCloser, APerformedPopupCloseReachesItsOpener) {
  CWindowRenderer* popup = openWindow("pop", 50, 40, {}, {{"is-popup-window", "true"}, {"opener", "ui.main.owner"}});
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(sharedData->getPopupWindow(), popup);
  ASSERT_EQ(nullptr, popup->runEventNoParams(CString("perform-close-window")));
  EXPECT_EQ(owner->log, (std::vector<std::string>{"closed"}));
  EXPECT_EQ(sharedData->getPopupWindow(), nullptr);
  // A window that is no popup tells nobody.
  CWindowRenderer* plain = openWindow("plain", 50, 40, {}, {{"opener", "ui.main.owner"}});
  ASSERT_EQ(nullptr, plain->runEventNoParams(CString("perform-close-window")));
  EXPECT_EQ(owner->log.size(), 1u);
}

}  // namespace
