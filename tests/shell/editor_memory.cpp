// The editor's fonts and image sets in the shared tree: while instances run without an
// editor none of them is decoded; the first editor opened decodes what it shows, an
// editor of a second instance decodes nothing again and draws from the same sets, and
// the decoded sets stay when the editors close. A program of its own: the shared tree is
// the process's, and the first check needs it as the set-up left it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Views/CView.h"
#include "tools/host/CWrapperHost.h"

namespace {

using bvk::CFontObject;
using bvk::CImageSet;
using bvk::CImageSetObject;
using bvk::CObject;
using bvk::CString;
using producttest::str;

producttest::ProductEnvironment* const memoryEnv = producttest::environment();

// The image sets ("shared::is.NAME") and fonts ("shared::font.NAME") of the shared tree.
template <class T>
std::vector<T*> sharedOf(const char* group) {
  std::vector<T*> out;
  CObject* shared = CObject::sharedObject ? CObject::sharedObject->root : nullptr;
  CObject* parent = shared ? shared->findObject(CString(group)) : nullptr;
  if (!parent) return out;
  for (int32_t i = 0; i < parent->children.count; ++i)
    if (T* t = dynamic_cast<T*>(parent->children[i])) out.push_back(t);
  return out;
}

// The image sets the views of a tree draw from.
void viewSets(CObject* object, std::vector<const CImageSet*>& sets) {
  if (auto* view = dynamic_cast<bvk::CView*>(object))
    if (view->imageSet) sets.push_back(view->imageSet);
  for (int32_t i = 0; i < object->children.count; ++i) viewSets(object->children[i], sets);
}

class EditorMemory : public producteditor::EditorFixture {
 protected:
  void TearDown() override {
    closeSecondEditor();
    second.reset();
    EditorFixture::TearDown();
  }
  // The product's editor over the second instance, in a root of its own.
  void openSecondEditor() {
    secondAudioRoot = second->wrapper().root;
    secondRoot = new CObject();
    secondRoot->initAsRoot(new bvk::CObjectRootContext());
    EDITOR_ASSERT_OK(secondRoot->setAttrPointer(CString("BaseConnectorRootPtr"), &secondAudioRoot, true));
    EDITOR_ASSERT_OK(secondRoot->setAttrDouble(CString("VisualScale"), 1.0, true));
    EDITOR_ASSERT_OK(secondRoot->loadXMLData(CString("UserInterface.xml"), true));
    secondWindow = dynamic_cast<bvk::CWindowRenderer*>(secondRoot->findObject(CString("ui.main-window.window-renderer")));
    ASSERT_NE(secondWindow, nullptr);
    pump.runPending();
  }
  void closeSecondEditor() {
    if (!secondRoot) return;
    CObject::destroyTree(secondRoot);
    secondRoot = nullptr;
    secondWindow = nullptr;
    pump.runPending();
  }

  std::unique_ptr<bvk::host::CWrapperInstance> second;
  CObject* secondAudioRoot = nullptr;
  CObject* secondRoot = nullptr;
  bvk::CWindowRenderer* secondWindow = nullptr;
};

TEST_F(EditorMemory, FontsAndImageSetsDecodeWhenTheFirstEditorOpensAndEveryEditorSharesThem) {
  EDITOR_ASSERT_OK(bvk::host::openWrapperPlugin(second));
  const std::vector<CImageSetObject*> sets = sharedOf<CImageSetObject>("is");
  const std::vector<CFontObject*> fonts = sharedOf<CFontObject>("font");
  ASSERT_EQ(sets.size(), 27u);
  ASSERT_EQ(fonts.size(), 7u);
  // Two instances, no editor: nothing decoded.
  for (CImageSetObject* s : sets) {
    EXPECT_TRUE(s->isDecodePending()) << str(s->getFullName());
    EXPECT_EQ(s->imageSet, nullptr) << str(s->getFullName());
  }
  for (CFontObject* f : fonts) EXPECT_TRUE(f->isDecodePending()) << str(f->getFullName());

  // The first editor decodes what its main window shows: the knobs' sets and the fonts of
  // its captions among them.
  ASSERT_NO_FATAL_FAILURE(openEditor(1.0));
  frame();
  std::map<CImageSetObject*, const CImageSet*> decoded;
  for (CImageSetObject* s : sets)
    if (!s->isDecodePending() && s->imageSet) decoded[s] = s->imageSet;
  auto* knobs = dynamic_cast<CImageSetObject*>(CObject::sharedObject->root->findObject(CString("is.knob2")));
  ASSERT_NE(knobs, nullptr);
  EXPECT_EQ(decoded.count(knobs), 1u);
  auto* compact = dynamic_cast<CFontObject*>(CObject::sharedObject->root->findObject(CString("font.compact")));
  ASSERT_NE(compact, nullptr);
  EXPECT_FALSE(compact->isDecodePending());
  std::vector<const CImageSet*> firstViews;
  viewSets(root, firstViews);
  ASSERT_FALSE(firstViews.empty());

  // An editor of the second instance draws from the very same sets; none is decoded again.
  ASSERT_NO_FATAL_FAILURE(openSecondEditor());
  frame(secondWindow);
  std::vector<const CImageSet*> secondViews;
  viewSets(secondRoot, secondViews);
  EXPECT_EQ(secondViews.size(), firstViews.size());
  for (const CImageSet* set : secondViews) {
    bool shared = false;
    for (CImageSetObject* s : sets) shared = shared || s->imageSet == set;
    EXPECT_TRUE(shared) << "a view of the second editor draws from a set of its own";
  }
  for (const auto& d : decoded) EXPECT_EQ(d.first->imageSet, d.second) << str(d.first->getFullName());

  // Closed, both editors leave the decoded sets where they are, for the next editor.
  closeSecondEditor();
  closeEditor();
  for (const auto& d : decoded) {
    EXPECT_FALSE(d.first->isDecodePending());
    EXPECT_EQ(d.first->imageSet, d.second) << str(d.first->getFullName());
  }
}

}  // namespace
