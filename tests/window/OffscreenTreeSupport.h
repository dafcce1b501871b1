// The base of the window test fixtures: the main loop pumped by the test thread, the
// off-screen window system on the pump's clock, and a fresh shared tree and instance
// tree with a fixture description loaded (its "ui" object found).
#pragma once
#include <gtest/gtest.h>

#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/System/CError.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "object/ObjectTestSupport.h"

namespace wintest {

class OffscreenTree : public ::testing::Test {
 protected:
  bvk::CMainLoopPump pump;
  bvk::CPlatformWindowSystemOffscreen system;
  bvk::CPlatformWindowSystem* previousSystem = nullptr;
  bvk::CObject* shared = nullptr;
  bvk::CObject* root = nullptr;
  bvk::CObject* ui = nullptr;

  // The pump attached, the off-screen system on its clock installed.
  ::testing::AssertionResult startWindowSystem() {
    if (!pump.attach()) return ::testing::AssertionFailure() << "the main loop pump did not attach";
    system.followClock(&pump);
    previousSystem = bvk::CPlatformWindowSystem::setCurrent(&system);
    return ::testing::AssertionSuccess();
  }
  // The trees, with the root's "VisualScale" set first when a scale is given.
  ::testing::AssertionResult loadTrees(const char* description, double visualScale = 0.0) {
    // Objects built while no shared tree exists become read-only.
    shared = new bvk::CObject();
    shared->initAsRoot(nullptr);
    bvk::CObject::sharedObject = shared;
    root = new bvk::CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
    if (visualScale > 0.0) {
      objtest::ErrorText e(root->setAttrDouble(bvk::CString("VisualScale"), visualScale, true));
      if (e.failed()) return ::testing::AssertionFailure() << e.text();
    }
    objtest::ErrorText load(root->loadXMLData(bvk::CString(description), true));
    if (load.failed()) return ::testing::AssertionFailure() << load.text();
    ui = root->findObject(bvk::CString("ui"));
    if (!ui) return ::testing::AssertionFailure() << "no object \"ui\"";
    return ::testing::AssertionSuccess();
  }
  void TearDown() override {
    if (root) bvk::CObject::destroyTree(root);
    pump.runPending();
    bvk::CObject::destroyTree(shared);
    bvk::CObject::sharedObject = nullptr;
    bvk::CPlatformWindowSystem::setCurrent(previousSystem);
    pump.detach();
  }
};

}  // namespace wintest
