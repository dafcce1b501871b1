// The ruler's label view.
#include "UI/Controls/Readouts/CRulerArea.h"

#include "Platform/CMemPool.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Views/CViewColorTable.h"

namespace bvk {

CRulerArea::~CRulerArea() {
  for (int32_t i = captions.count - 1; i >= 0; --i) memDelete(captions[i]);
  captions.clear();
}

CError* CRulerArea::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  const CString name(getAttrString("text-color"));
  if (colorTable) {
    // The slot records the name (the table marks itself for refresh only on a
    // change); the captions take their colour from index 0.
    colorTable->setSlotName(0, name);
    colorTable->setColorName(0, name);
  }
  return nullptr;
}

bool CRulerArea::prepareDraw() {
  bool ready = true;
  for (int32_t i = 0; i < captions.count; ++i) {
    ready = captions[i]->layout();
    if (!ready) break;
  }
  return ready;
}

void CRulerArea::draw(CDrawContext& context) {
  for (int32_t i = 0; i < captions.count; ++i) captions[i]->draw(context);
}

CCaptionText* CRulerArea::appendCaption() {
  CCaptionText* caption = memNew<CCaptionText>();
  if (!caption) return nullptr;
  caption->owner = this;
  caption->textColorIndex = 0;
  captions.append(caption);
  return caption;
}

void CRulerArea::removeCaption(int32_t index) {
  if (index < 0 || index >= captions.count) return;
  memDelete(captions[index]);
  captions.removeAt(index);
}

}  // namespace bvk
