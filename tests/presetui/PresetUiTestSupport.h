// Helpers of the preset UI tests: the fake chooser (FakeChooser.h), a requester that
// records the result events it gets, and the parameter-binding fixture with a main loop.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Objects/CObjectClassInfo.h"
#include "Core/Text/CStringUtf8.h"
#include "Platform/CChildProcess.h"
#include "Platform/CMainLoop.h"
#include "UI/Presets/CFileDialog.h"
#include "UI/Views/CView.h"
#include "presetui/FakeChooser.h"
#include "uiparam/UIParamTestSupport.h"

namespace presetuitest {

using bvk::CString;

// "test:dialog-requester" (a plain object): listens to its own event "on-chosen" and records every
// result as "key=value" lines in key order (without the dispatcher's own keys).
class Requester : public bvk::CObject {
 public:
  std::vector<std::vector<std::string>> results;
  [[nodiscard]] bvk::CError* initChilds() override {
    if (bvk::CError* err = bvk::CObject::initChilds()) return err;
    listenObject(getFullName(), CString("on-chosen"), CString("chosen"));
    return nullptr;
  }
  [[nodiscard]] bvk::CError* onChosen(bvk::CAttrMap& p) {
    std::vector<std::string> lines;
    for (auto* n = p.first(); n; n = p.next(n)) {
      // The dispatcher's own keys.
      const std::string key = uiparamtest::str(n->key);
      if (key == "event-name" || key == "sender" || key.rfind("listener", 0) == 0) continue;
      lines.push_back(uiparamtest::str(n->key) + "=" + bvk::utf8String(n->value.toText()));
    }
    results.push_back(lines);
    return nullptr;
  }
  static void regAttrs(bvk::CObjectClassInfo& info) {
    bvk::CObject::regAttrs(info);
    BVK_REG_EVENT_PARAMS(info, "chosen", Requester, onChosen);
  }
};

inline void registerPresetUiClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  static bvk::CObjectClassInfo info;
  Requester::regAttrs(info);
  bvk::CError::destroy(
      bvk::CObject::registerCreator(CString("test:dialog-requester"), bvk::createObjectOf<Requester>, &info));
}

class PresetUiTest : public uiparamtest::UIParamTest {
 protected:
  PresetUiTest() { registerPresetUiClasses(); }
  ~PresetUiTest() override { bvk::CFileDialog::releaseShared(); }

  // Runs the main loop until no dialog is open (or five seconds pass).
  void finishDialogs() {
    for (int i = 0; i < 500 && bvk::CFileDialog::openCount() > 0; ++i) {
      pump.waitForWork(0.01);
      pump.runPending();
    }
    EXPECT_EQ(0, bvk::CFileDialog::openCount());
  }
};

}  // namespace presetuitest
