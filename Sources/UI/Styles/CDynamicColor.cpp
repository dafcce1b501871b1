// Dynamic colours: the named colours of the palette.
#include "UI/Styles/CDynamicColor.h"

#include "Core/Memory/CArray.h"
#include "Core/System/CError.h"
#include "UI/Styles/CDynamicColorData.h"
#include "UI/Styles/CDynamicPalette.h"

namespace bvk {

CError* CDynamicColor::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  CDynamicPalette* found = nullptr;
  if (CError* err = findObjectByAttr<CDynamicPalette>(found, "palette", true)) return BVK_NOTE(err, getFullName());
  palette = found;
  copyDefaultFrom = getAttrString("copy-default-from");
  active = false;
  copyParent = getAttrBool("is-copy-parent-color");
  CDynamicColor* parentColor = nullptr;
  if (copyParent) {
    parentColor = dynamic_cast<CDynamicColor*>(parent);
    if (!parentColor)
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CDynamicColor_init_NoParentColor Parent dynamic color not found.");
  }
  initialBrightness = getAttrDouble("brightness");
  initialContrast = getAttrDouble("contrast");
  initialOpacity = getAttrDouble("opacity");
  initialTone = static_cast<uint32_t>(parseHexColor(getAttrString("tone")));
  initialTone2 = static_cast<uint32_t>(parseHexColor(getAttrString("tone2")));
  initialTone3 = static_cast<uint32_t>(parseHexColor(getAttrString("tone3")));

  editableBrightness = editableContrast = editableEnabled = editableOpacity = editableTone = false;
  const CString& features = getAttrString("editable-features");
  bool on = true;
  for (int32_t i = 0; i < features.length(); ++i) {
    switch (features.charAt(i)) {
      case '+': on = true; break;
      case '-': on = false; break;
      case 'b': editableBrightness = on; break;
      case 'c': editableContrast = on; break;
      case 'e': editableEnabled = on; break;
      case 'o': editableOpacity = on; break;
      case 't': editableTone = on; break;
      default:
        return BVK_ERR_NOTE(
            nullptr, getFullName(),
            "@bvkstr_CDynamicColor_init_BadEditableFeatures Invalid characters in editable-features attribute.");
    }
  }
  editableBrightnessMin = getAttrDouble("editable-brightness-min");
  editableBrightnessMax = getAttrDouble("editable-brightness-max");

  name = getShortName();
  CStringArray parts;
  name.split('_', parts, true, true);
  hoverName = parts.count > 1 ? name + "Hover" : name + "_Hover";

  if (!copyParent) {
    const int32_t gradientSize = getAttrInt("gradient-size");
    if (gradientSize < 1)
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CDynamicColor_init_BadGradientSize Gradient size not defined.");
    colorData = palette->getColorData(name, gradientSize, getAttrBool("is-hoverable"));
    if (!colorData) return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CDynamicColor_init_NoMemory Out of memory.");
  }
  palette->registerColor(copyParent ? parentColor : this, name, hoverName);
  return nullptr;
}

CDynamicColor* CDynamicColor::source() {
  CDynamicColor* c = this;
  for (int guard = 0; c->copyParent && guard < 64; ++guard) {
    CDynamicColor* up = dynamic_cast<CDynamicColor*>(c->parent);
    if (!up) break;
    c = up;
  }
  return c;
}

CError* CDynamicColor::update() {
  enabled = getAttrDouble("brightness") > 0.0;
  if (copyParent || !colorData) return nullptr;
  const bool changed =
      colorData->compute(static_cast<uint32_t>(parseHexColor(getAttrString("tone"))),
                         static_cast<uint32_t>(parseHexColor(getAttrString("tone2"))),
                         static_cast<uint32_t>(parseHexColor(getAttrString("tone3"))), getAttrDouble("brightness"),
                         getAttrDouble("contrast"), getAttrDouble("opacity"), getAttrDouble("hover-brightness"));
  if (changed && palette)
    if (CError* err = palette->onColorChanged()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CDynamicColor::onColorAttrChanged() {
  if (!active) return nullptr;
  if (CError* err = update()) return BVK_PASS(err);
  return nullptr;
}

CError* CDynamicColor::onHoverAttrChanged() {
  if (!active || !getAttrBool("is-hoverable")) return nullptr;
  if (CError* err = update()) return BVK_PASS(err);
  return nullptr;
}

CError* CDynamicColor::onColorAttrChangedHandler(CObject* object, CAttrValue&) {
  if (CError* err = static_cast<CDynamicColor*>(object)->onColorAttrChanged()) return BVK_PASS(err);
  return nullptr;
}

CError* CDynamicColor::onHoverAttrChangedHandler(CObject* object, CAttrValue&) {
  if (CError* err = static_cast<CDynamicColor*>(object)->onHoverAttrChanged()) return BVK_PASS(err);
  return nullptr;
}

void CDynamicColor::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  for (const char* attr : {"brightness", "contrast", "opacity", "tone", "tone2", "tone3"})
    info.regAttr(attr, onColorAttrChangedHandler);
  info.regAttr("hover-brightness", onHoverAttrChangedHandler);
}

}  // namespace bvk
