// libFuzzer target for the palette's stored forms: the palette cache item (settings item
// "ui-palette-cache"), the colour scheme blob (the colour scheme parameter's value, from
// presets, banks and the settings item "uicolor-palette") and the stored colour record
// inside the cache.
//
// The first input byte chooses what the rest is fed to:
//   0  palette cache item, as it is after decompression
//   1  scheme blob: read record by record, then applied to a palette of a few colours
//      (every feature, a copy of a parent colour, a colour that takes another's values
//      when the scheme leaves it out, a gradient and hover tables), which recomputes
//      what changed
//   2  one stored colour record from a stream over memory
//   3  one stored colour record from a stream that cannot tell its size
// Whatever a reader accepts must write back: a record to exactly the bytes it was read
// from, a cache and a scheme to a form that reads back to itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "App/FactoryTables.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Startup/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Core/Text/CStringUtf8.h"
#include "Graphics/CColor.h"
#include "UI/Styles/CDynamicColor.h"
#include "UI/Styles/CDynamicColorData.h"
#include "UI/Styles/CDynamicPalette.h"
#include "UI/Styles/CPaletteData.h"
#include "fuzz/FuzzInput.h"

namespace {

using bvk::CByteArray;
using bvk::CDynamicColorData;
using bvk::CError;
using bvk::CMemoryReader;
using bvk::CObject;
using bvk::CString;
using bvk::CWriteSeqBuffer;
using fuzzsupport::FuzzPlainInput;

void paletteCheck(bool ok) {
  if (!ok) std::abort();
}

bool paletteSame(const CByteArray& a, const uint8_t* b, size_t n) {
  return static_cast<size_t>(a.size) == n && (n == 0 || std::memcmp(a.data, b, n) == 0);
}

CByteArray written(const CDynamicColorData& record) {
  CWriteSeqBuffer out;
  paletteCheck(record.write(out) == nullptr);
  CByteArray bytes;
  out.moveTo(bytes);
  return bytes;
}

// Every table whole: entries and hover have their 256 entries, alpha 255.
void checkTables(const CDynamicColorData& record) {
  paletteCheck(record.entryCount() >= 1 && record.entryCount() <= 256);
  for (int32_t k = 0; k < record.entryCount(); ++k) {
    paletteCheck(record.entries[k] && record.entries[k]->palette);
    paletteCheck(record.entries[k]->palette[255].a == 255);
  }
  if (record.hover) paletteCheck(record.hover->palette != nullptr);
}

// ---- mode 0: the cache ---------------------------------------------------------------------

CByteArray writtenCache(const bvk::CColorDataTable& table) {
  CWriteSeqBuffer out;
  bvk::CPaletteCache::write(out, table);
  CByteArray bytes;
  out.moveTo(bytes);
  return bytes;
}

void fuzzCache(const uint8_t* d, size_t n) {
  CByteArray bytes;
  bytes.assign(d, static_cast<int32_t>(n));
  bvk::CColorDataTable table;
  bool matched = false;
  CError* err = bvk::CPaletteCache::read(bytes, table, matched);
  if (!err && matched) {
    for (auto* node = table.first(); node; node = table.next(node)) checkTables(*node->value);
    const CByteArray first = writtenCache(table);
    bvk::CColorDataTable again;
    bool matchedAgain = false;
    paletteCheck(bvk::CPaletteCache::read(first, again, matchedAgain) == nullptr && matchedAgain);
    paletteCheck(again.count == table.count);
    const CByteArray second = writtenCache(again);
    paletteCheck(paletteSame(second, first.data, static_cast<size_t>(first.size)));
    bvk::CPaletteCache::clear(again);
  }
  CError::destroy(err);
  bvk::CPaletteCache::clear(table);
}

// ---- mode 1: the scheme ----------------------------------------------------------------------

struct FuzzPalette {
  CObject* root = nullptr;
  bvk::CDynamicPalette* palette = nullptr;

  FuzzPalette() {
    for (int t = 0; bvk::factoryTables[t]; ++t)
      CError::destroy(bvk::CApplication::registerFactoryTable(bvk::factoryTables[t]));
    root = new CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
    CObject* ui = add(root, "core:object", "ui", {});
    CObject* p = add(ui, "ui:dynamic-palette", "palette", {});
    palette = dynamic_cast<bvk::CDynamicPalette*>(p);
    paletteCheck(palette != nullptr);
    CObject* action = add(p, "ui:dynamic-color", "Action",
                          {{"tone", "d0d0d0"},
                           {"contrast", "0.4112"},
                           {"opacity", "1"},
                           {"gradient-size", "1"},
                           {"is-hoverable", "true"},
                           {"hover-brightness", "6"},
                           {"editable-features", "bct"}});
    add(action, "ui:dynamic-color", "Button", {{"is-copy-parent-color", "true"}, {"editable-features", "bcot"}});
    add(p, "ui:dynamic-color", "Alarm",
        {{"tone", "fe5555"},
         {"tone2", "000000"},
         {"tone3", "ffffff"},
         {"contrast", "0.5"},
         {"opacity", "1"},
         {"gradient-size", "16"},
         {"is-hoverable", "true"},
         {"editable-features", "bcot"}});
    add(p, "ui:dynamic-color", "Panel",
        {{"tone", "2b2f36"},
         {"contrast", "0.5"},
         {"opacity", "1"},
         {"gradient-size", "1"},
         {"editable-features", "bco"}});
    add(p, "ui:dynamic-color", "PanelText",
        {{"tone", "d8dce2"},
         {"brightness", "3"},
         {"gradient-size", "1"},
         {"editable-features", "t"},
         {"copy-default-from", "Panel"}});
    add(p, "ui:dynamic-color", "FlatPanels",
        {{"tone", "808080"}, {"brightness", "60"}, {"gradient-size", "1"}, {"editable-features", "e"}});
  }

  CObject* add(CObject* parent, const char* tag, const char* name,
               const std::vector<std::pair<const char*, const char*>>& attrs) {
    CObject* o = nullptr;
    paletteCheck(parent->addChild(o, CString(tag), CString(name), false) == nullptr && o);
    CError::destroy(o->setAttrString(CString("palette"), CString("ui.palette"), true));
    for (const auto& a : attrs) CError::destroy(o->setAttrString(CString(a.first), CString(a.second), true));
    if (CError* err = o->init()) {
      std::fprintf(stderr, "%s\n", bvk::utf8String(CError::toString(err)).c_str());
      std::abort();
    }
    return o;
  }

  // The scheme applied as the palette applies its parameter's value.
  void apply(const CByteArray& blob) {
    CError* readError = nullptr;
    palette->updatingFromScheme = true;
    for (auto* node = palette->colors.first(); node; node = palette->colors.next(node)) {
      node->value->active = false;
      node->value->seenInScheme = false;
    }
    CError* err = palette->applySchemeRecords(blob, readError);
    if (!err) err = palette->restoreAndActivate();
    palette->updatingFromScheme = false;
    CError::destroy(err);
    CError::destroy(readError);
    for (auto* node = palette->colorData.first(); node; node = palette->colorData.next(node)) checkTables(*node->value);
    // Every name answers with a whole table.
    for (const char* name : {"Action", "Button_Hover", "Alarm", "Panel", "PanelText_Hover", "Nope"})
      for (double position : {0.0, 0.5, 1.0})
        paletteCheck(palette->getColor(CString(name), position)->palette != nullptr);
  }
};

FuzzPalette& fuzzPalette() {
  static FuzzPalette* p = new FuzzPalette();
  return *p;
}

// The records of a blob written again (version 1, an end mark after the last record
// read).
CByteArray rewrittenScheme(const CByteArray& blob) {
  CWriteSeqBuffer out;
  paletteCheck(out.writeUInt32(bvk::CPaletteSchemeReader::version) == nullptr);
  bvk::CPaletteSchemeReader reader(blob);
  uint32_t version = 0;
  CError* err = reader.readVersion(version);
  while (!err && version == bvk::CPaletteSchemeReader::version) {
    bvk::CPaletteSchemeRecord record;
    bool end = false;
    if ((err = reader.next(record, end)) || end) break;
    paletteCheck(record.write(out) == nullptr);
  }
  CError::destroy(err);
  paletteCheck(out.writeString(CString()) == nullptr);
  CByteArray bytes;
  out.moveTo(bytes);
  return bytes;
}

void fuzzScheme(const uint8_t* d, size_t n) {
  CByteArray blob;
  blob.assign(d, static_cast<int32_t>(n));
  // Names that are not UTF-8 are read leniently and may be written back differently
  // (a name of code points beyond Unicode only is written as the end mark): the written
  // form is stable from its second writing on.
  const CByteArray second = rewrittenScheme(rewrittenScheme(blob));
  const CByteArray third = rewrittenScheme(second);
  paletteCheck(paletteSame(third, second.data, static_cast<size_t>(second.size)));

  FuzzPalette& p = fuzzPalette();
  p.apply(blob);
  // Back to the description's values for the next input.
  CByteArray empty;
  const uint8_t none[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  empty.assign(none, 8);
  p.apply(empty);
}

// ---- modes 2 and 3: one stored record -----------------------------------------------------------

void fuzzRecord(const uint8_t* d, size_t n, bool sized) {
  CDynamicColorData record(1, true);
  CError* err = nullptr;
  size_t consumed = 0;
  if (sized) {
    CMemoryReader reader(d, static_cast<int32_t>(n));
    err = record.read(reader);
    uint64_t remaining = 0;
    if (!err) {
      paletteCheck(reader.getRemaining(remaining));
      consumed = n - static_cast<size_t>(remaining);
    }
  } else {
    FuzzPlainInput reader(d, n);
    err = record.read(reader);
    consumed = reader.pos;
  }
  // A record that failed still holds whole tables.
  checkTables(record);
  if (!err) paletteCheck(paletteSame(written(record), d, consumed));
  CError::destroy(err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > (1u << 22)) return 0;
  const uint8_t mode = input[0] % 4;
  std::vector<uint8_t> rest(input + 1, input + size);
  const uint8_t* d = rest.data();
  const size_t n = rest.size();
  switch (mode) {
    case 0: fuzzCache(d, n); break;
    case 1: fuzzScheme(d, n); break;
    case 2: fuzzRecord(d, n, true); break;
    default: fuzzRecord(d, n, false); break;
  }
  return 0;
}
