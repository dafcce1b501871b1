// The controller assignment table ("audio:cctable"): one entry per MIDI continuous
// controller number 0 to 127, each the path of an assigned parameter and the
// parameter it resolves to. The assignments are the local settings item "ccmap"
// ('adat': u32 count, then per entry a u32 controller number and a length-prefixed
// path), read once when the table initialises; a damaged item keeps the entries read
// before the damage and is logged. The table listens to the item but does not reload.
//
// A stored path is resolved as an object path from the table; only a parameter would
// be taken, and parameters are not objects of the tree, so the parameter of every
// entry stays empty while its path is kept for whoever gives the table a meaning.
#pragma once
#include <cstdint>
#include <mutex>

#include "Core/Objects/CObject.h"
#include "Core/System/CAppData.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParam;

class CAudioCCTable : public CObject, public CAppDataListener<CAudioCCTable> {
 public:
  static constexpr int32_t controllerCount = 128;

  struct CEntry {
    CString path;
    CAudioParam* param = nullptr;
  };

  CEntry table[controllerCount];
  std::recursive_mutex tableMutex;
  CString itemName{"ccmap"};

  CAudioCCTable() : CAppDataListener<CAudioCCTable>(this) {}
  ~CAudioCCTable() override;

  // Listens to the local store's "ccmap" and loads the table; a load error is logged
  // and dropped.
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;
  void onUpdate(const CUpdateInfo*) override {}

  // Empties the table and reads "ccmap".
  [[nodiscard]] CError* loadTable();
  // The entry of a controller number (under the table's mutex); empty outside 0..127.
  CString getPath(int32_t controller);
  CAudioParam* getParam(int32_t controller);
};

}  // namespace bvk
