// What a receiver of visualisation records implements: the exchange (CVizExchange)
// calls onVizData with every record of the receiver's source that passes its filters,
// lent for the duration of the call, and onVizTimeout once when the source has gone
// silent or the audio side cleared its client. Results are ignored.
#pragma once

#include "Core/Objects/CCheckedObject.h"

namespace bvk {

class CAudioVizData;
class CError;
class CString;

class CVizListener : public CCheckedObject {
 public:
  ~CVizListener() override = default;
  [[nodiscard]] virtual CError* onVizTimeout() = 0;
  [[nodiscard]] virtual CError* onVizData(const CString& sourceName, const CAudioVizData* record) = 0;
};

}  // namespace bvk
