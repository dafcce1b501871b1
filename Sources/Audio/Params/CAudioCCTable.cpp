#include "Audio/Params/CAudioCCTable.h"

#include <cstdio>

#include "Audio/Params/CAudioParam.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"

namespace bvk {

CAudioCCTable::~CAudioCCTable() { setNotifier(nullptr, 0); }

CError* CAudioCCTable::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  listen(appDataLocal, &itemName);
  CError::logAndDestroy(loadTable());
  return nullptr;
}

CError* CAudioCCTable::release() {
  setNotifier(nullptr, 0);
  return CObject::release();
}

CError* CAudioCCTable::loadTable() {
  std::lock_guard<std::recursive_mutex> guard(tableMutex);
  for (CEntry& e : table) {
    e.path = CString();
    e.param = nullptr;
  }
  CByteArray bytes;
  if (appDataLocal) appDataLocal->loadItem(itemName, bytes, CAppData::tagData, false);
  if (bytes.size <= 0) return nullptr;
  CMemoryReader reader(bytes.data, bytes.size);
  uint32_t count = 0;
  if (CError* err = reader.readUInt32(count)) return BVK_NOTE(err, getFullName());
  // A count with the top bit set reads as negative: no entries.
  for (uint32_t i = 0; i < count && count < 0x80000000u; ++i) {
    uint32_t controller = 0;
    CString path;
    if (CError* err = reader.readUInt32(controller)) return BVK_NOTE(err, getFullName());
    if (CError* err = reader.readString(path)) return BVK_NOTE(err, getFullName());
    if (controller >= static_cast<uint32_t>(controllerCount)) {
      char text[128];
      std::snprintf(text, sizeof text, "Controller number %u of '%s' is outside 0-127; entry skipped.", controller,
                    CString::copyNarrow(path).c_str());
      logTextNoted(text, getFullName());
      continue;
    }
    CEntry& e = table[controller];
    e.path = path;
    // Only a parameter would be taken; objects of the tree never are.
    e.param = dynamic_cast<CAudioParam*>(findObject(path));
  }
  return nullptr;
}

CString CAudioCCTable::getPath(int32_t controller) {
  std::lock_guard<std::recursive_mutex> guard(tableMutex);
  return controller >= 0 && controller < controllerCount ? table[controller].path : CString();
}

CAudioParam* CAudioCCTable::getParam(int32_t controller) {
  std::lock_guard<std::recursive_mutex> guard(tableMutex);
  return controller >= 0 && controller < controllerCount ? table[controller].param : nullptr;
}

}  // namespace bvk
