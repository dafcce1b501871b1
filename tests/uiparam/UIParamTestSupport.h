// Helpers of the parameter-binding tests: the fixture description "UIParam.xml"
// (embedded as uiparamTestResources) with its parameter definitions, a plug-in instance
// in an audio-side root of its own, and a headless editor made from "uiparam-editor"
// (interface client, a recording client connector and one bridge per parameter) whose
// "BaseConnectorRootPtr" names the instance's root; test owners of ui-params that
// record what they are told (plain objects, and root views for the disabled state), and
// trees built from outlines the way a description builds them.
#pragma once
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Graphics/CColor.h"
#include "Platform/CMainLoop.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewServices.h"
#include "param/ParamTestSupport.h"
#include "shell/LinkTestSupport.h"
#include "support/Environment.h"
#include "support/FixturePlugin.h"
#include "support/ProductTables.h"
#include "support/TestFolder.h"
#include "view/ViewTestSupport.h"

extern char** environ;

namespace bvk {
extern const CResourceTableEntry uiparamTestResources[];
}

namespace uiparamtest {

using bvk::CAttrMap;
using bvk::CAttrValue;
using bvk::CAudioInterfaceClient;
using bvk::CAudioParam;
using bvk::CError;
using bvk::CObject;
using bvk::CParamBridge;
using bvk::CString;
using bvk::CUIParam;
using linktest::namesOf;
using linktest::TakeLog;
using paramtest::Err;
using paramtest::str;

// ---- owners that record ----------------------------------------------------------------

// What every test owner records, and its named registrations from attributes:
// "registrations" lists paths separated by ';' (a leading '?' marks one as not
// required); "allow-absent", "disable-when-absent" and "disable-when-inactive" set the
// handler's flags when given.
template <class Base>
class Recorder : public Base, public bvk::CUIParamUpdateHandler, public TakeLog {
 public:
  std::vector<CUIParam*> offered;
  std::vector<int32_t> ids;

  [[nodiscard]] CError* init() override {
    if (CError* err = Base::init()) return err;
    if (CAttrValue* v = this->findAttr("allow-absent")) allowAbsent = v->toBool();
    if (CAttrValue* v = this->findAttr("disable-when-absent")) disableWhenAbsent = v->toBool();
    if (CAttrValue* v = this->findAttr("disable-when-inactive")) disableWhenInactive = v->toBool();
    bvk::CStringArray items;
    this->getAttrString("registrations").split(';', items, true, true);
    for (int32_t i = 0; i < items.count; ++i) {
      CString item(*items[i]);
      const bool optional = item.charAt(0) == '?';
      ids.push_back(registerUIParam(optional ? item.substring(1) : item, optional ? 0 : 1));
    }
    return nullptr;
  }
  static std::string nameOf(CUIParam* p) { return p ? str(p->getShortName()) : "?"; }
  void performRegisterUIParam(CUIParam* p) override {
    offered.push_back(p);
    log.push_back("register " + nameOf(p));
  }
  void onUIParamActivated(CUIParam* p) override { log.push_back("on " + nameOf(p)); }
  void onUIParamDeactivated(CUIParam* p) override { log.push_back("off " + nameOf(p)); }
  [[nodiscard]] CError* onUIParamChanged(CUIParam* p, int32_t first, int32_t count) override {
    log.push_back("change " + nameOf(p) + " " + std::to_string(first) + " " + std::to_string(count));
    return nullptr;
  }
  [[nodiscard]] CError* onRegisteredUIParamChanged(const CChange& c, CUIParam* p, int32_t id) override {
    log.push_back("reg-change " + std::to_string(id) + " " + nameOf(p) + " " + std::to_string(c.firstElement) + " " +
                  std::to_string(c.elementCount));
    return nullptr;
  }
  [[nodiscard]] CError* onActivityChanged(bool nowActive) override {
    log.push_back(nowActive ? "active" : "inactive");
    return nullptr;
  }
};
using TestHandler = Recorder<CObject>;  // "test:handler"
using TestView = Recorder<bvk::CView>;  // "test:param-view" (built as a root view)

// "test:view-services": the window services and the palette a root view finds at
// "ui.window-shared-data" and "ui.palette".
class ViewServices : public CObject, public bvk::CViewWindowServices, public bvk::CViewPalette {
 public:
  bvk::CColor color;
  double getAnimationTime() override { return 0.0; }
  bvk::CLayerBlit* takeLayerRequest() override { return nullptr; }
  void addPrepareJob(bvk::CLayerBlit*, bvk::CImageLayer*, const bvk::CColor&, bool, double, double) override {}
  bvk::CColor* getColor(const CString&, double) override { return &color; }
  bvk::CColor* getDefaultColor() override { return &color; }
};

// ---- trees from outlines ---------------------------------------------------------------

// Outlines are the view tests' (a tag, a name, attributes as text, children), built with
// the phases of a description load.
using Node = viewtest::TreeNode;
using viewtest::build;

// A ui-param child outline.
inline Node uiParam(const std::string& name, std::vector<std::pair<std::string, std::string>> attrs) {
  return Node{"ui:ui-param", name, std::move(attrs), {}};
}

// ---- a locale with a decimal comma --------------------------------------------------------

// Sets, for the process, a locale whose decimal point is ',': an installed one, else
// one built with localedef into a temporary folder (the system may have none); restore
// returns to "C" and removes the folder.
class CommaLocale {
 public:
  ~CommaLocale() { restore(); }
  bool set() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
      if (std::setlocale(LC_ALL, name)) return active = true;
    folder = tarnotest::makeFolder("tarno-locale");
    if (folder.empty()) return false;
    const std::string out = folder + "/de_DE.UTF-8";
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    locales.reset(new tarnotest::Variable("LOCPATH", folder));
    return active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  void restore() {
    if (active) std::setlocale(LC_ALL, "C");
    active = false;
    locales.reset();
    if (folder.empty()) return;
    EXPECT_TRUE(tarnotest::removeTree(folder)) << "cannot remove " << folder;
    folder.clear();
  }

 private:
  std::string folder;
  std::unique_ptr<tarnotest::Variable> locales;  // LOCPATH: the folder
  bool active = false;
};

// ---- the fixture tree ------------------------------------------------------------------

class UIParamTree : public linktest::LinkedTree<bvk::uiparamTestResources> {
 public:
  UIParamTree() : LinkedTree(load()) {}

 private:
  static const char* load() {
    static bool registered = false;
    if (!registered) {
      registered = true;
      reg<TestHandler>("test:handler", CObject::regAttrs);
      reg<TestView>("test:param-view", bvk::CView::regAttrs);
      reg<ViewServices>("test:view-services", CObject::regAttrs);
    }
    return "UIParam.xml";
  }
};

// The parameters of the fixture below "plugin.modMain.".
inline const std::vector<const char*>& fixtureParams() {
  static const std::vector<const char*> names = {"gain",
                                                 "mono",
                                                 "reversed",
                                                 "bands",
                                                 "pairs",
                                                 "level",
                                                 "mode",
                                                 "numbers",
                                                 "selected-group",
                                                 "label",
                                                 "slots",
                                                 "io-params.group-names",
                                                 "io-params.in-names",
                                                 "io-params.in-routing",
                                                 "io-params.grouping",
                                                 "io-params.ms-pairs",
                                                 "io-params.sidechain",
                                                 "io-params.mute"};
  return names;
}

// One plug-in instance "plugin" of "uiparam-plugin" (support/FixturePlugin.h), every
// fixture parameter bound to its definition.
struct Plugin : tarnotest::FixturePlugin {
  Plugin() : FixturePlugin("uiparam-plugin", fixtureParams()) {
    if (plugin) connector = find<bvk::CParamInterfaceBaseConnectorUni>(".base-connector");
  }

  bvk::CParamInterfaceBaseConnectorUni* connector = nullptr;
};

// A headless editor: its root's "BaseConnectorRootPtr" names the plug-in's root; "ui"
// holds the interface client, the recording connector, the bridges and the view
// services.
struct Editor : linktest::RecordingEditor {
  // With poll off, the audio side's answers (the bridges' binding) wait for poll.
  explicit Editor(Plugin& plugin, bool pollNow = true) : RecordingEditor(plugin, "uiparam-editor") {
    if (!ui) return;
    client = dynamic_cast<CAudioInterfaceClient*>(ui->findObject(CString(".interface-client")));
    make<ViewServices>(ui, Node{"test:view-services", "window-shared-data", {}, {}});
    make<ViewServices>(ui, Node{"test:view-services", "palette", {}, {}});
    if (pollNow) poll();
  }

  // The names of the messages sent since the last call.
  std::vector<std::string> sent() { return namesOf(recorder->takeSent()); }
  CParamBridge* bridge(const std::string& name) {
    return dynamic_cast<CParamBridge*>(ui->findObject(CString(("." + name + "-bridge").c_str())));
  }
  template <class T = CObject>
  T* find(const std::string& path) {
    return dynamic_cast<T*>(ui->findObject(CString(("." + path).c_str())));
  }
  // Builds under the parent and expects success.
  template <class T>
  static T* make(CObject* parent, const Node& node) {
    CObject* o = nullptr;
    Err err(build(parent, node, &o));
    EXPECT_FALSE(err.failed()) << err.all();
    return dynamic_cast<T*>(o);
  }
  template <class T>
  T* make(const Node& node) {
    return make<T>(ui, node);
  }
  // Builds under "ui" and returns the first line of the error it fails with.
  std::string failure(const Node& node) {
    Err err(build(ui, node));
    return err.first();
  }

  CAudioInterfaceClient* client = nullptr;
};

// Every test: the fixture tree, a main loop pumped by the test, one plug-in instance with
// its core's stand-in provider, and one editor whose bridges are bound.
class UIParamTest : public ::testing::Test {
 protected:
  UIParamTest() {
    EXPECT_TRUE(pump.attach());
    plugin.base->setDataProvider(&provider);
    editor = std::make_unique<Editor>(plugin);
    editor->sent();
  }
  ~UIParamTest() override {
    editor.reset();
    if (plugin.base) plugin.base->setDataProvider(nullptr);
  }

  CUIParam* param(CObject* owner, const std::string& name) {
    return dynamic_cast<CUIParam*>(owner->findObject(CString(("." + name).c_str())));
  }
  static std::vector<double> tuple(CUIParam* p, int32_t element = 0, int32_t group = -1) {
    double v[4];
    p->getValues(element, group, v);
    return std::vector<double>(v, v + 4);
  }

  bvk::CMainLoopPump pump;
  UIParamTree tree;
  Plugin plugin;
  linktest::Provider provider;
  std::unique_ptr<Editor> editor;
};

}  // namespace uiparamtest
