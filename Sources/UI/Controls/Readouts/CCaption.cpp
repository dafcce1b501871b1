// Captions.
#include "UI/Controls/Readouts/CCaption.h"

#include <cmath>

#include "Core/System/CError.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Views/CViewColorTable.h"

namespace bvk {

CError* CCaption::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  caption.owner = this;
  caption.rightGap = getAttrDouble("right-side-gap");
  return nullptr;
}

CError* CCaption::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  // A caption of fixed size reports that size as its compact size.
  const CString width(getAttrString("width"));
  if (!width.isEmpty() && width != "compact")
    if (CError* err = setAttrString(CString("compact-width"), width, true)) return BVK_NOTE(err, getFullName());
  const CString height(getAttrString("height"));
  if (!height.isEmpty() && height != "compact")
    if (CError* err = setAttrString(CString("compact-height"), height, true)) return BVK_NOTE(err, getFullName());
  if (colorTable && !sharedColor) colorTable->setColorName(0, getAttrString("text-color"));
  caption.textColorIndex = 0;
  const CString& shadow = getAttrString("shadow-color");
  if (!shadow.isEmpty()) {
    if (colorTable && !sharedColor) colorTable->setColorName(1, shadow);
    caption.outlineColorIndex = 1;
  }
  return nullptr;
}

CError* CCaption::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
  if (CError* err = CView::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  caption.rightInset = area ? area->var(CViewArea::varInnerRight) : 0.0;
  caption.box = total;
  const double scale = totalScale();
  if (CLayoutNetwork::differ(scale, caption.scale)) {
    caption.scale = scale;
    if (area && area->network()) area->network()->queueAreaResize(area.get());
  }
  return nullptr;
}

CError* CCaption::updateCompactSize() {
  caption.measure(caption.textWidth, caption.textHeight, false);
  const double scale = totalScale() > 0.0 ? totalScale() : 1.0;
  if (getAttrString("width") == "compact")
    if (CError* err = setAttrDouble(CString("compact-width"), caption.textWidth / scale, true))
      return BVK_NOTE(err, getFullName());
  if (getAttrString("height") == "compact")
    if (CError* err = setAttrDouble(CString("compact-height"), std::ceil(caption.textHeight) / scale, true))
      return BVK_NOTE(err, getFullName());
  return nullptr;
}

bool CCaption::prepareDraw() { return caption.layout(); }

void CCaption::draw(CDrawContext& context) { caption.draw(context); }

CError* CCaption::attrFontName(CAttrValue& value) {
  const CString path(value.toText());
  if (path.isEmpty())
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CCaption_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
  CFontObject* found = dynamic_cast<CFontObject*>(findObject(path));
  if (!found) return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CCaption_attrFontName_NoFont Font '%1' not found.", path);
  if (found == caption.font) return nullptr;
  caption.font = found;
  if (CError* err = updateCompactSize()) return BVK_NOTE(err, getFullName());
  invalidate();
  return nullptr;
}

CError* CCaption::attrTextAlignment(CAttrValue& value) {
  const CString text(value.toText());
  const int32_t code = text == "right" ? 1 : text == "center" ? 0 : -1;
  if (code == caption.alignH) return nullptr;
  caption.alignH = code;
  invalidate();
  return nullptr;
}

CError* CCaption::attrTextAlignmentV(CAttrValue& value) {
  const CString text(value.toText());
  const int32_t code = text == "bottom" ? 1 : text == "center" ? 0 : -1;
  if (code == caption.alignV) return nullptr;
  caption.alignV = code;
  invalidate();
  return nullptr;
}

CError* CCaption::attrTextColor(CAttrValue& value) {
  if (colorTable && !sharedColor) colorTable->setColorName(0, value.toText());
  invalidate();
  return nullptr;
}

CError* CCaption::attrTitle(CAttrValue& value) {
  const CString title(value.toText());
  if (title == caption.text) return nullptr;
  caption.text = title;
  if (CError* err = updateCompactSize()) return BVK_NOTE(err, getFullName());
  invalidate();
  if (CError* err = sendEventNoParams(CString("title-changed"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CCaption::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("font-name", attrFontNameHandler);
  info.regAttr("text-alignment", attrTextAlignmentHandler);
  info.regAttr("text-alignment-v", attrTextAlignmentVHandler);
  info.regAttr("text-color", attrTextColorHandler);
  info.regAttr("title", attrTitleHandler);
}

}  // namespace bvk
