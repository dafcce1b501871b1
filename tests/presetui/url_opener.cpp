// The URL opener and the child processes under it: the address reaches the browser
// opener as one argument of an argument vector, with blanks as "%20" and nothing
// interpreted; a started child is collected.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/CChildProcess.h"
#include "Platform/CProcessLauncher.h"
#include "UI/Windows/CURLOpener.h"
#include "uiparam/UIParamTestSupport.h"

namespace {

using namespace uiparamtest;
using bvk::CProcessLauncher;
using bvk::CProcessLauncherRecorder;
using Argv = std::vector<std::string>;

// Installs a recording launcher for the test's lifetime.
struct RecordLaunches {
  RecordLaunches() { previous = CProcessLauncher::setCurrent(&recorder); }
  ~RecordLaunches() { CProcessLauncher::setCurrent(previous); }
  CProcessLauncherRecorder recorder;
  CProcessLauncher* previous = nullptr;
};

class UrlOpener : public UIParamTest {
 protected:
  // Builds an opener (with "url" when given) and sends it "open-url".
  std::vector<Argv> open(const char* url) {
    std::vector<std::pair<std::string, std::string>> attrs;
    if (url) attrs.emplace_back("url", url);
    CObject* opener = editor->make<CObject>(Node{"ui:url-opener", "opener" + std::to_string(++count), attrs, {}});
    EXPECT_NE(dynamic_cast<bvk::CURLOpener*>(opener), nullptr);
    if (!opener) return {};
    Err err(opener->runEventNoParams(CString("open-url")));
    EXPECT_FALSE(err.failed()) << err.all();
    return launches.recorder.takeLaunched();
  }
  RecordLaunches launches;
  int count = 0;
};

TEST_F(UrlOpener, TheAddressIsOneArgumentWithBlanksEncoded) {
  struct Case {
    const char* url;
    const char* argument;
  } cases[] = {
      {"a b&c", "a%20b&c"},
      {"https://example.invalid/x%20y?q=1&r=2", "https://example.invalid/x%20y?q=1&r=2"},
      {"a;b $(id) `id` 'q' \"d\" | > c", "a;b%20$(id)%20`id`%20'q'%20\"d\"%20|%20>%20c"},
      {"  ", "%20%20"},
      {nullptr, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(open(c.url), (std::vector<Argv>{{"xdg-open", c.argument}})) << (c.url ? c.url : "(no url)");

  // Text beyond 8 bits goes out as UTF-8.
  CObject* opener = editor->make<CObject>(Node{"ui:url-opener", "wide", {}, {}});
  CString wide;
  wide.assignWide(L"http://\u00fc\u20ac");
  Err set(opener->setAttrString(CString("url"), wide, true));
  Err run(opener->runEventNoParams(CString("open-url")));
  EXPECT_EQ(launches.recorder.takeLaunched(), (std::vector<Argv>{{"xdg-open", "http://\xc3\xbc\xe2\x82\xac"}}));

  // An opener that cannot be started is not an error of the event.
  launches.recorder.setFails(true);
  EXPECT_EQ(open("x").size(), 1u);
}

// A fake "xdg-open" first on PATH records its arguments, one per line: the POSIX
// launcher starts it by name with the address as a single argument.
TEST(UrlOpenerProcess, TheDefaultLauncherStartsTheOpenerByName) {
  char folder[] = "/tmp/tarno-opener-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string out = dir + "/args";
  {
    std::ofstream script(dir + "/xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << ".tmp'\nmv '" << out
           << ".tmp' '" << out << "'\n";
  }
  chmod((dir + "/xdg-open").c_str(), 0755);
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  setenv("PATH", (dir + ":" + saved).c_str(), 1);

  ASSERT_TRUE(CProcessLauncher::current().launch({"xdg-open", bvk::CURLOpener::openerArgument(CString("a b&c $(x)"))}));
  std::string text;
  for (int i = 0; i < 500 && text.empty(); ++i) {
    std::ifstream in(out);
    if (in) {
      std::stringstream s;
      s << in.rdbuf();
      text = s.str();
    }
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(text, "a%20b&c%20$(x)\n");
  // The child is collected in the background.
  bvk::CChildProcess::shutdown();
  EXPECT_EQ(bvk::CChildProcess::watcherCount(), 0);
  unlink(out.c_str());
  unlink((dir + "/xdg-open").c_str());
  rmdir(folder);
}

TEST(UrlOpenerProcess, AnOpenerThatCannotStartIsReported) {
  EXPECT_FALSE(bvk::CProcessLauncherChild().launch({"tarno-no-such-program-here", "x"}));
  EXPECT_FALSE(bvk::CProcessLauncherChild().launch({}));
}

}  // namespace
