// The dynamic palette: colours by name, the palette cache, the colour scheme and the
// colour editor's list.
#include "UI/Styles/CDynamicPalette.h"

#include <cstdio>

#include "Core/Startup/ProcessGlobals.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Platform/CPlatform.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Styles/CDynamicColor.h"
#include "UI/Styles/CDynamicColorData.h"

namespace bvk {

namespace dynamicPaletteImpl {

const CString& paletteParamPath() {
  static const CString path(".ui-param-palette");
  return path;
}
const CString& cacheItem() {
  static const CString name("ui-palette-cache");
  return name;
}
const CString& updatedEvent() {
  static const CString name("dynamic-palette-updated");
  return name;
}

// "Dynamic palette init time N: %.4f s @ %.4f s", noted with the palette's name.
void logInitTime(CObject* palette, int phase, uint64_t since) {
  const uint64_t now = CPlatform::monotonicRawNs();
  char text[160];
  std::snprintf(text, sizeof text, "Dynamic palette init time %d: %.4f s @ %.4f s", phase,
                static_cast<double>(now - since) * 1e-9, static_cast<double>(now - startTimeNs) * 1e-9);
  logTextNoted(text, palette->getFullName());
}

// Clears the flag on every way out of a scheme update.
struct CUpdatingScope {
  bool& flag;
  explicit CUpdatingScope(bool& f) : flag(f) { flag = true; }
  ~CUpdatingScope() { flag = false; }
  CUpdatingScope(const CUpdatingScope&) = delete;
  CUpdatingScope& operator=(const CUpdatingScope&) = delete;
};

}  // namespace dynamicPaletteImpl

CDynamicPalette::CDynamicPalette() {
  // Computed before anything can ask for it, so that it always has its table.
  defaultColor.setColor(69, 69, 69, 0.5, 1.0, 0.0);
}

CDynamicPalette::~CDynamicPalette() {
  CPaletteCache::clear(colorData);
  for (int32_t i = retired.count - 1; i >= 0; --i) delete retired[i];
  retired.clear();
  colors.destroy();
  hoverColors.destroy();
}

void CDynamicPalette::regAttrs(CObjectClassInfo& info) { CObject::regAttrs(info); }

// ---- phases ---------------------------------------------------------------------------

CError* CDynamicPalette::init() {
  using namespace dynamicPaletteImpl;
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  const uint64_t started = CPlatform::monotonicRawNs();
  cacheDirty = false;
  updatingFromScheme = false;
  if (CError* err = loadCache()) return BVK_NOTE(err, getFullName());
  paletteParamId = registerUIParam(paletteParamPath(), 1);
  logInitTime(this, 1, started);
  return nullptr;
}

CError* CDynamicPalette::initChilds() {
  using namespace dynamicPaletteImpl;
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  const uint64_t started = CPlatform::monotonicRawNs();
  if (CError* err = updateFromParam()) return BVK_NOTE(err, getFullName());
  if (CError* err = fillColorList()) return BVK_NOTE(err, getFullName());
  logInitTime(this, 2, started);
  return nullptr;
}

void CDynamicPalette::detachFromParent() {
  saveCache();
  CObject::detachFromParent();
}

// ---- colours --------------------------------------------------------------------------

CColor* CDynamicPalette::getColor(const CString& colorName, double position) {
  CDynamicColor* const* found = colors.get(colorName);
  bool hover = false;
  if (!found) {
    found = hoverColors.get(colorName);
    hover = found != nullptr;
  }
  CDynamicColorData* data = found && *found ? (*found)->source()->colorData : nullptr;
  if (!data) {
    char text[1100];
    std::snprintf(text, sizeof text, "Color not found: '%s'", CString::copyNarrow(colorName).c_str());
    logTextNoted(text, getFullName());
    return &defaultColor;
  }
  if (hover && data->hover) return data->hover;
  CColor* c = data->entryAt(position);
  return c ? c : &defaultColor;
}

CDynamicColorData* CDynamicPalette::getColorData(const CString& colorName, int32_t gradientSize, bool hoverable) {
  CColorDataTable::Node* node = colorData.findOrInsert(colorName);
  if (!node) return nullptr;
  CDynamicColorData* old = node->value;
  if (old && old->entryCount() == gradientSize && old->hasHover() == hoverable) return old;
  CDynamicColorData* fresh = new CDynamicColorData(gradientSize, hoverable);
  if (!fresh) return nullptr;
  if (old) {
    // A colour registered before under the same name (two colours of one short name)
    // still holds the old record: it is kept until the palette goes instead of being
    // freed under that colour. A record only the cache made is freed at once.
    bool held = false;
    for (auto* c = colors.first(); c && !held; c = colors.next(c)) held = c->value && c->value->colorData == old;
    if (!held) {
      delete old;
    } else if (!retired.append(old)) {
      delete fresh;
      return nullptr;
    }
  }
  node->value = fresh;
  return fresh;
}

void CDynamicPalette::registerColor(CDynamicColor* color, const CString& colorName, const CString& hoverName) {
  colors.insert(colorName, color);
  if (!hoverName.isEmpty()) hoverColors.insert(hoverName, color);
}

CError* CDynamicPalette::onColorChanged() {
  cacheDirty = true;
  if (updatingFromScheme || initState < 4) return nullptr;
  if (CError* err = writeToParam()) return BVK_NOTE(err, getFullName());
  if (CError* err = sendEventNoParams(dynamicPaletteImpl::updatedEvent(), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- cache ------------------------------------------------------------------------------

CError* CDynamicPalette::loadCache() {
  if (!appDataLocal) return nullptr;
  CByteArray bytes;
  appDataLocal->loadItem(dynamicPaletteImpl::cacheItem(), bytes, CAppData::tagData, false);
  if (bytes.size == 0) return nullptr;
  CColorDataTable loaded;
  bool matched = false;
  if (CError* err = CPaletteCache::read(bytes, loaded, matched)) {
    // A damaged cache is dropped as a whole: the colours start from the description.
    logTextNoted("Damaged palette cache dropped", getFullName());
    CError::logAndDestroy(err);
    CPaletteCache::clear(loaded);
    cacheDirty = false;
    return nullptr;
  }
  for (auto* node = loaded.first(); node; node = loaded.next(node)) {
    CColorDataTable::Node* target = colorData.findOrInsert(node->key);
    if (!target) {
      delete node->value;
      continue;
    }
    delete target->value;
    target->value = node->value;
  }
  loaded.destroy();
  cacheDirty = false;
  return nullptr;
}

void CDynamicPalette::saveCache() {
  if (!cacheDirty) return;
  cacheDirty = false;
  if (!appDataLocal) return;
  CWriteSeqBuffer buffer;
  CPaletteCache::write(buffer, colorData);
  CByteArray bytes;
  buffer.moveTo(bytes);
  appDataLocal->saveItem(dynamicPaletteImpl::cacheItem(), bytes, this, CAppData::tagData);
}

// ---- scheme -----------------------------------------------------------------------------

CUIParam* CDynamicPalette::paletteParam() const {
  if (!namedRegistration || !active) return nullptr;
  return getRegisteredParam(paletteParamId);
}

CError* CDynamicPalette::writeToParam() {
  CUIParam* param = paletteParam();
  if (!param) return nullptr;
  CWriteSeqBuffer buffer;
  if (CError* err = buffer.writeUInt32(CPaletteSchemeReader::version)) return BVK_NOTE(err, getFullName());
  for (auto* node = colors.first(); node; node = colors.next(node)) {
    CDynamicColor* c = node->value ? node->value->source() : nullptr;
    if (!c || !c->hasSchemeFeatures()) continue;
    CPaletteSchemeRecord record;
    record.name = node->key;
    record.brightness = c->getAttrDouble("brightness");
    record.contrast = c->getAttrDouble("contrast");
    record.opacity = c->getAttrDouble("opacity");
    record.tone = static_cast<uint32_t>(parseHexColor(c->getAttrString("tone")));
    record.tone2 = static_cast<uint32_t>(parseHexColor(c->getAttrString("tone2")));
    record.tone3 = static_cast<uint32_t>(parseHexColor(c->getAttrString("tone3")));
    if (CError* err = record.write(buffer)) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = buffer.writeString(CString())) return BVK_NOTE(err, getFullName());
  CByteArray bytes;
  buffer.moveTo(bytes);
  const bool built = initState >= 4;
  if (built) param->beginChange(1, -1, nullptr, 0);
  param->setValueData(0, 0, bytes);
  if (built) param->endChange(0);
  return nullptr;
}

namespace dynamicPaletteImpl {

// The attributes of a colour's editable features from a scheme record (or from another
// colour, or its own initial values), with their handlers run at once.
[[nodiscard]] CError* setFeatures(CDynamicColor* c, double brightness, double contrast, double opacity, const CString& tone) {
  if (c->editableBrightness)
    if (CError* err = c->setAttrDouble(CString("brightness"), brightness, true)) return BVK_PASS(err);
  if (c->editableContrast)
    if (CError* err = c->setAttrDouble(CString("contrast"), contrast, true)) return BVK_PASS(err);
  if (c->editableOpacity)
    if (CError* err = c->setAttrDouble(CString("opacity"), opacity, true)) return BVK_PASS(err);
  if (c->editableTone)
    if (CError* err = c->setAttrString(CString("tone"), tone, true)) return BVK_PASS(err);
  return nullptr;
}

}  // namespace dynamicPaletteImpl

CError* CDynamicPalette::applySchemeRecords(const CByteArray& blob, CError*& readError) {
  readError = nullptr;
  CPaletteSchemeReader reader(blob);
  uint32_t version = 0;
  if ((readError = reader.readVersion(version)) || version != CPaletteSchemeReader::version) return nullptr;
  for (;;) {
    CPaletteSchemeRecord record;
    bool end = false;
    if ((readError = reader.next(record, end)) || end) return nullptr;
    CDynamicColor* const* found = colors.get(record.name);
    CDynamicColor* c = found && *found ? (*found)->source() : nullptr;
    if (!c) continue;
    c->seenInScheme = true;
    // Tone 2 and tone 3 of a record are not applied.
    if (CError* err = dynamicPaletteImpl::setFeatures(c, record.brightness, record.contrast, record.opacity,
                                                      formatHexColor(record.tone)))
      return BVK_PASS(err);
  }
}

CError* CDynamicPalette::restoreAndActivate() {
  for (auto* node = colors.first(); node; node = colors.next(node)) {
    CDynamicColor* c = node->value ? node->value->source() : nullptr;
    if (!c) continue;
    if (!c->seenInScheme && c->hasSchemeFeatures()) {
      // Left out by the scheme: the current values of the colour named by
      // "copy-default-from", else the colour's own values from the description.
      CDynamicColor* from = nullptr;
      if (!c->copyDefaultFrom.isEmpty()) {
        CDynamicColor* const* f = colors.get(c->copyDefaultFrom);
        from = f && *f ? (*f)->source() : nullptr;
      }
      CError* err =
          from ? dynamicPaletteImpl::setFeatures(c, from->getAttrDouble("brightness"), from->getAttrDouble("contrast"),
                                                 from->getAttrDouble("opacity"), CString(from->getAttrString("tone")))
               : dynamicPaletteImpl::setFeatures(c, c->initialBrightness, c->initialContrast, c->initialOpacity,
                                                 formatHexColor(c->initialTone));
      if (err) return BVK_PASS(err);
    }
    c->active = true;
    if (CError* err = c->update()) return BVK_PASS(err);
  }
  return nullptr;
}

CError* CDynamicPalette::updateFromParam() {
  CUIParam* param = paletteParam();
  if (!param) return nullptr;
  const CByteArray* current = param->getValueData(0, 0);
  if (!current || current->size == 0) return nullptr;
  // Setting attributes may bring a new value into the parameter: read a copy.
  const CByteArray blob(*current);
  dynamicPaletteImpl::CUpdatingScope scope(updatingFromScheme);
  for (auto* node = colors.first(); node; node = colors.next(node)) {
    if (CDynamicColor* c = node->value ? node->value->source() : nullptr) {
      c->active = false;
      c->seenInScheme = false;
    }
  }
  // A damaged blob keeps the records read before the damage; the colours are then
  // restored and activated all the same (else none of them would follow an edit again
  // before the next scheme), and the read error is returned at the end.
  CError* readError = nullptr;
  if (CError* err = applySchemeRecords(blob, readError)) return BVK_NOTE(err, getFullName());
  if (CError* err = restoreAndActivate()) {
    CError::destroy(readError);
    return BVK_NOTE(err, getFullName());
  }
  updatingFromScheme = false;
  if (CError* err = sendEventNoParams(dynamicPaletteImpl::updatedEvent(), 0)) {
    CError::destroy(readError);
    return BVK_NOTE(err, getFullName());
  }
  if (readError) return BVK_NOTE(readError, getFullName());
  return nullptr;
}

CError* CDynamicPalette::onRegisteredUIParamChanged(const CChange& change, CUIParam*, int32_t) {
  if (initState < 4) return nullptr;
  if (change.registrationId == paletteParamId)
    if (CError* err = updateFromParam()) return BVK_NOTE(err, getFullName());
  if (CError* err = sendEventNoParams(CString("palette-updated-from-param"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- colour editor list -----------------------------------------------------------------

namespace dynamicPaletteImpl {

// The items of the palette's own children, in child order: the editable colours and
// the headers of the titled plain objects that group them.
void collectColorItems(CObject* palette, CStringArray& items) {
  for (int32_t i = 0; i < palette->children.count; ++i) {
    CObject* child = palette->children[i];
    if (!child) continue;
    if (CDynamicColor* c = dynamic_cast<CDynamicColor*>(child)) {
      if (c->hasSchemeFeatures()) {
        CString item("[IMG=is.button#Color:");
        item += c->name;
        item += "] ";
        item += c->getAttrString("title");
        item += ";";
        item += c->name;
        items.addCopy(item);
      }
    } else if (child->tag == "core:object") {
      const CString& title = child->getAttrString("title");
      if (!title.isEmpty()) {
        CString header("[IMG=is.button#Color:Invisible] [B]");
        header += title;
        header += "[/B][IMG=is.button#IconCMD:Invisible]";
        items.addCopy(CValueList::markItemNA(header, false));
      }
    }
  }
}

}  // namespace dynamicPaletteImpl

CError* CDynamicPalette::fillColorList() {
  CValueList* list = nullptr;
  if (CError* err = findObjectByAttr<CValueList>(list, "color-list", true)) return BVK_NOTE(err, getFullName());
  CStringArray items;
  dynamicPaletteImpl::collectColorItems(this, items);
  if (CError* err = list->setValues(items)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

}  // namespace bvk
