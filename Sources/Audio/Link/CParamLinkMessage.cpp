#include "Audio/Link/CParamLinkMessage.h"

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"

namespace bvk {

CError* paramLink::readCount(CInputStream& in, uint32_t& count, uint32_t minItemBytes) {
  count = 0;
  uint32_t n = 0;
  if (CError* err = in.readUInt32(n)) return BVK_PASS(err);
  uint64_t left = 0;
  if (in.getRemaining(left) && static_cast<uint64_t>(n) * minItemBytes > left)
    return BVK_ERR(nullptr,
                   "@bvkstr_CLinkMessage_readCount_CountTooLarge Count %1 exceeds the %2 bytes left in the message.",
                   CString::fromInt64(static_cast<int64_t>(n)), CString::fromInt64(static_cast<int64_t>(left)));
  count = n;
  return nullptr;
}

bool paramLink::fitsInfo(const CAudioParamChange& change, const CAudioParamInfo& info) {
  return change.elementSize == info.elementSize && static_cast<int32_t>(change.dataType) == info.dataType &&
         (change.singleGroup != 0) == (info.singleGroup != 0) &&
         (change.singleElement != 0) == (info.singleElement != 0);
}

CLinkMessage::CLinkMessage(const char* name) { check(writeString(CString(name))); }

CLinkMessage& CLinkMessage::u32(uint32_t v) {
  check(writeUInt32(v));
  return *this;
}

CLinkMessage& CLinkMessage::i32(int32_t v) {
  check(writeInt32(v));
  return *this;
}

CLinkMessage& CLinkMessage::f64(double v) {
  check(writeDouble(v));
  return *this;
}

CLinkMessage& CLinkMessage::str(const CString& s) {
  check(writeString(s));
  return *this;
}

void CLinkMessage::check(CError* err) {
  CError::logAndDestroy(err);
}

}  // namespace bvk
