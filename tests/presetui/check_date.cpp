// The last check date: the stored date in the title template, and the check that opens
// the update page and stores today's date from the injected clock.
#include "Core/System/CAppData.h"
#include "Platform/CProcessLauncher.h"
#include "UI/Presets/CLastCheckDate.h"
#include "param/RuntimeSupport.h"
#include "uiparam/UIParamTestSupport.h"

namespace {

using namespace uiparamtest;
using bvk::CLastCheckDate;

// 1 December 2026, noon UTC: the same date in every time zone within 12 hours of UTC.
std::time_t checkDateDec1() { return 1796126400; }

class CheckDate : public UIParamTest {
 protected:
  CheckDate() {
    previousClock = CLastCheckDate::setClock(checkDateDec1);
    previousLauncher = bvk::CProcessLauncher::setCurrent(&launches);
  }
  ~CheckDate() override {
    CLastCheckDate::setClock(previousClock);
    bvk::CProcessLauncher::setCurrent(previousLauncher);
  }
  CLastCheckDate* make(const std::string& name, const char* title, bool withOpener = true) {
    std::vector<Node> kids;
    if (withOpener) kids.push_back(Node{"ui:url-opener", "url-opener", {{"url", "https://example.invalid/check?v=1 2"}}, {}});
    return editor->make<CLastCheckDate>(
        Node{"ui:last-check-date", name, {{"is-root-view", "true"}, {"title", title}}, std::move(kids)});
  }
  std::string shown(CObject* o) { return str(o->getAttrString("title")); }
  std::string stored() {
    CString out;
    bvk::getAppDataString(out, bvk::appDataLocal, CString("last-check-date"), CString("(none)"));
    return str(out);
  }

  paramtest::StoreFolder stores;
  bvk::CProcessLauncherRecorder launches;
  CLastCheckDate::Clock previousClock = nullptr;
  bvk::CProcessLauncher* previousLauncher = nullptr;
};

TEST_F(CheckDate, TheCheckOpensThePageAndStoresTheDate) {
  CLastCheckDate* view = make("date", "(last checked on %date%)");
  ASSERT_NE(view, nullptr);
  // Never checked: nothing shows, whatever the template.
  EXPECT_EQ(shown(view), "");
  EXPECT_EQ(stored(), "(none)");

  Err err(view->runEventNoParams(CString("check")));
  EXPECT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(stored(), "Dec 1, 2026");
  EXPECT_EQ(shown(view), "(last checked on Dec 1, 2026)");
  // The page opens on a later turn of the main loop.
  EXPECT_TRUE(launches.takeLaunched().empty());
  pump.runPending();
  EXPECT_EQ(launches.takeLaunched(),
            (std::vector<std::vector<std::string>>{{"xdg-open", "https://example.invalid/check?v=1%202"}}));

  // Another view built later reads the stored date; templates with two or no "%date%".
  EXPECT_EQ(shown(make("twice", "%date% / %date%")), "Dec 1, 2026 / Dec 1, 2026");
  EXPECT_EQ(shown(make("plain", "Checked.")), "Checked.");
  // Without an opener the date is still recorded.
  CLastCheckDate* lone = make("lone", "%date%", false);
  ASSERT_NE(lone, nullptr);
  bvk::setAppDataString(bvk::appDataLocal, CString("last-check-date"), CString("Jan 2, 2020"), nullptr);
  Err again(lone->runEventNoParams(CString("check")));
  EXPECT_EQ(stored(), "Dec 1, 2026");
}

TEST(CheckDateText, TheCLibraryFormTurnedIntoTheShownDate) {
  EXPECT_EQ(str(CLastCheckDate::dateText(checkDateDec1())), "Dec 1, 2026");
  EXPECT_EQ(str(CLastCheckDate::dateText(checkDateDec1() + 20 * 86400)), "Dec 21, 2026");
  EXPECT_EQ(str(CLastCheckDate::titleFor(CString("x %date%"), CString())), "");
}

}  // namespace
