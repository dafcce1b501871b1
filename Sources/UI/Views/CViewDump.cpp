// The view tree dump: a subtree as indented, XML-like log lines.
#include <cstdio>

#include "Core/System/CLog.h"
#include "UI/Views/CView.h"

namespace bvk {

namespace {

// Formats one line into 1024 bytes (longer lines are cut) and logs it.
template <class... A>
void dumpLine(const char* format, A... args) {
  char line[1024];
  std::snprintf(line, sizeof line, format, args...);
  logText(line, true);
}

}  // namespace

CError* CView::dumpTreeXml(CObject* object, int32_t level, const CStringArray* extraLines) {
  CObject* o = object ? object : this;
  CString indent;
  for (int32_t i = 0; i < 4 * (level + 1); ++i) indent.appendChar(' ');
  const char* in = indent.c_str();
  const CString name = CString::copyNarrow(o->getShortName());
  if (level == 0) dumpLine("<%s> // %s", name.c_str(), CString::copyNarrow(o->getFullName()).c_str());
  if (extraLines) {
    for (int32_t i = 0; i < extraLines->count; ++i) {
      const CString* s = (*extraLines)[i];
      dumpLine("%s%s", in, s ? CString::copyNarrow(*s).c_str() : "");
    }
  }
  if (CView* view = dynamic_cast<CView*>(o)) {
    if (view->area) view->area->dumpPlacement(indent);
  }
  for (auto* n = o->attrs.first(); n; n = o->attrs.next(n)) {
    const CString key = CString::copyNarrow(n->key);
    const CString value = CString::copyNarrow(n->value.toText());
    dumpLine("%s%s=\"%s\"", in, key.c_str(), value.c_str());
  }
  for (int32_t i = 0; i < o->children.count; ++i) {
    CObject* child = o->children[i];
    const CString childName = CString::copyNarrow(child->getShortName());
    dumpLine("%s<%s>    ", in, childName.c_str());
    CError* err = nullptr;
    if (CView* childView = dynamic_cast<CView*>(child))
      err = childView->dumpTreeXml(nullptr, level + 1, nullptr);
    else
      err = dumpTreeXml(child, level + 1, nullptr);
    if (err) return BVK_NOTE(err, getFullName());
    dumpLine("%s</%s>    ", in, childName.c_str());
  }
  if (level == 0) dumpLine("</%s>", name.c_str());
  return nullptr;
}

}  // namespace bvk
