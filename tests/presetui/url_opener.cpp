// The URL opener and the child processes under it: the address reaches the browser
// opener as one argument of an argument vector, with blanks as "%20" and nothing
// interpreted; a started child is collected. A "bundle-resource:" address opens a file
// of the bundle's Resources folder as a file:// URL, and never anything outside it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Core/System/CSystem.h"
#include "Platform/CChildProcess.h"
#include "Platform/CProcessLauncher.h"
#include "UI/Windows/CURLOpener.h"
#include "core/CoreTestSupport.h"
#include "support/Environment.h"
#include "support/TestFolder.h"
#include "support/TestStrings.h"
#include "tools/wait_limit/CWaitLimit.h"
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

// An installed bundle below a folder with a blank in its name:
// <root>/My Plug-ins/Tarnovelite.vst3/Contents/Resources/guide/{index.html,
// release-notes.html, pictures/main window.png}, a file of the bundle outside Resources
// (Contents/outside.html) and a link from inside Resources to it.
struct BundleLayout {
  BundleLayout() {
    if (!made.ok()) return;
    char real[PATH_MAX];
    root = realpath(made.path().c_str(), real) ? real : made.path();
    bundle = root + "/My Plug-ins/Tarnovelite.vst3";
    const std::string resources = bundle + "/Contents/Resources";
    for (const std::string& dir : {root + "/My Plug-ins", bundle, bundle + "/Contents", resources,
                                   resources + "/guide", resources + "/guide/pictures"})
      mkdir(dir.c_str(), 0755);
    for (const std::string& file : {resources + "/guide/index.html", resources + "/guide/release-notes.html",
                                    resources + "/guide/pictures/main window.png", bundle + "/Contents/outside.html"})
      std::ofstream(file) << "x";
    symlink((bundle + "/Contents/outside.html").c_str(), (resources + "/guide/link.html").c_str());
  }
  tarnotest::TempFolder made{"tarno-bundle"};
  std::string root;
  std::string bundle;
};

// The bundle's location for one test.
struct BundleAt {
  explicit BundleAt(const std::string& path) : saved(bvk::CSystem::bundlePath) {
    bvk::CSystem::bundlePath.assignUtf8(path.c_str());
  }
  ~BundleAt() { bvk::CSystem::bundlePath = saved; }
  CString saved;
};

TEST(UrlOpenerBundle, ResourcesResolveToFilesInsideTheBundleOnly) {
  BundleLayout layout;
  ASSERT_FALSE(layout.root.empty());
  const std::string resources = "file://" + tarnotest::urlPath(layout.root) + "/My%20Plug-ins/Tarnovelite.vst3/Contents/Resources/";
  struct Case {
    const char* url;
    const char* resolved;  // after the Resources folder's URL; null: refused
    const char* reason;    // a part of the reason when refused
  } cases[] = {
      {"bundle-resource:guide/index.html", "guide/index.html", nullptr},
      {"bundle-resource:guide/release-notes.html", "guide/release-notes.html", nullptr},
      {"bundle-resource:guide/release-notes.html#version-1.0.0", "guide/release-notes.html#version-1.0.0", nullptr},
      {"bundle-resource:guide/pictures/main window.png", "guide/pictures/main%20window.png", nullptr},
      {"bundle-resource:guide/index.html#a b&c", "guide/index.html#a%20b%26c", nullptr},
      {"bundle-resource:guide/missing.html", nullptr, "has no file"},
      {"bundle-resource:guide/pictures", nullptr, "has no file"},
      {"bundle-resource:", nullptr, "names no file"},
      {"bundle-resource:#top", nullptr, "names no file"},
      {"bundle-resource:/etc/passwd", nullptr, "not relative"},
      {"bundle-resource:../outside.html", nullptr, "\"..\""},
      {"bundle-resource:guide/../../outside.html", nullptr, "\"..\""},
      {"bundle-resource:guide/./index.html", nullptr, "\".\""},
      {"bundle-resource:guide//index.html", nullptr, "empty"},
      {"bundle-resource:guide/", nullptr, "empty"},
      {"bundle-resource:guide/link.html", nullptr, "outside the bundle's resources"},
      {"https://example.invalid/guide", nullptr, "does not name a file of the bundle"},
  };
  for (const Case& c : cases) {
    std::string url, reason;
    const bool ok = bvk::CURLOpener::resolveBundleResource(c.url, layout.bundle, url, reason);
    if (c.resolved) {
      EXPECT_TRUE(ok) << c.url << ": " << reason;
      EXPECT_EQ(url, resources + c.resolved) << c.url;
    } else {
      EXPECT_FALSE(ok) << c.url << " gave " << url;
      EXPECT_TRUE(url.empty()) << c.url;
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.url << ": " << reason;
    }
  }
  // Without a known bundle nothing resolves; a bundle without Resources neither.
  std::string url, reason;
  EXPECT_FALSE(bvk::CURLOpener::resolveBundleResource("bundle-resource:guide/index.html", "", url, reason));
  EXPECT_NE(reason.find("location is not known"), std::string::npos) << reason;
  EXPECT_FALSE(bvk::CURLOpener::resolveBundleResource("bundle-resource:guide/index.html",
                                                      layout.root + "/Other.vst3", url, reason));
  EXPECT_NE(reason.find("no resources folder"), std::string::npos) << reason;
}

// Through the event, as the settings window's buttons send it: a file of the bundle goes
// to the opener as one file:// argument; a missing one is logged with its address and
// the reason, and nothing is started.
TEST_F(UrlOpener, ABundleResourceOpensTheBundlesFileOrLogsWhyNot) {
  BundleLayout layout;
  ASSERT_FALSE(layout.root.empty());
  BundleAt at(layout.bundle);
  const std::string resources = "file://" + tarnotest::urlPath(layout.root) + "/My%20Plug-ins/Tarnovelite.vst3/Contents/Resources/";
  for (const char* page : {"guide/index.html", "guide/release-notes.html"})
    EXPECT_EQ(open((std::string("bundle-resource:") + page).c_str()),
              (std::vector<Argv>{{"xdg-open", resources + page}}))
        << page;

  coretest::LogCapture log;
  EXPECT_TRUE(open("bundle-resource:guide/gone.html").empty());
  EXPECT_TRUE(open("bundle-resource:../outside.html").empty());
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[0].find("Unable to open bundle-resource:guide/gone.html: the bundle has no file " + layout.bundle +
                              "/Contents/Resources/guide/gone.html"),
            std::string::npos)
      << log.lines[0];
  EXPECT_NE(log.lines[1].find("Unable to open bundle-resource:../outside.html"), std::string::npos) << log.lines[1];

  // Outside a bundle (the location unknown) the guide cannot be found either.
  BundleAt none("");
  EXPECT_TRUE(open("bundle-resource:guide/index.html").empty());
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_NE(log.lines[2].find("location is not known"), std::string::npos) << log.lines[2];
}

// A fake "xdg-open" first on PATH records its arguments, one per line: the POSIX
// launcher starts it by name with the address as a single argument.
TEST(UrlOpenerProcess, TheDefaultLauncherStartsTheOpenerByName) {
  const tarnotest::TempFolder folder("tarno-opener");
  ASSERT_TRUE(folder.ok());
  const std::string dir = folder.path();
  const std::string out = dir + "/args";
  {
    std::ofstream script(dir + "/xdg-open");
    // The file is named beside the script, whatever the folder's name holds.
    script << "#!/bin/sh\nout=\"$(dirname \"$0\")/args\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
              "mv \"$out.tmp\" \"$out\"\n";
  }
  chmod((dir + "/xdg-open").c_str(), 0755);
  const tarnotest::Variable path("PATH", dir + ":" + tarnotest::currentPath());

  ASSERT_TRUE(CProcessLauncher::current().launch({"xdg-open", bvk::CURLOpener::openerArgument(CString("a b&c $(x)"))}));
  std::string text;
  EXPECT_TRUE(bvk::host::CWaitLimit::waitUntil("the opener's arguments", std::chrono::milliseconds(10), [&] {
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    return !text.empty();
  }));
  EXPECT_EQ(text, "a%20b&c%20$(x)\n");
  // The child is collected in the background.
  bvk::CChildProcess::shutdown();
  EXPECT_EQ(bvk::CChildProcess::watcherCount(), 0);
}

TEST(UrlOpenerProcess, AnOpenerThatCannotStartIsReported) {
  EXPECT_FALSE(bvk::CProcessLauncherChild().launch({"tarno-no-such-program-here", "x"}));
  EXPECT_FALSE(bvk::CProcessLauncherChild().launch({}));
}

}  // namespace
