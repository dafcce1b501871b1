// The window closer ("ui:window-closer", the child ".window-closer" of the window
// shared data): closes a window only after every view of the windows concerned has
// agreed. A close queue lists the views that must agree and the window that gets
// "perform-close-window" once all have confirmed; each view is asked with
// "pre-close-window" ("queue-id", "window-closer") and answers, now or later, with
// "confirm-close-window" or "deny-close-window" ("queue-id", "window") on the closer.
// A denial drops the queue once every view before the denying one has answered.
//
// Queue ids start at 1 and are never reused. Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "UI/Windows/CWindowOpenClose.h"

namespace bvk {

class CWindowCloser : public CObject, public CWindowCloserService {
 public:
  struct CQueue {
    CStringArray viewPaths;
    CArray<uint8_t> answered;   // per view: it answered
    CArray<uint8_t> confirmed;  // per view: its answer was a confirmation
    CString name;  // the window that is closed
  };

  CWindowCloser() = default;

  // CWindowCloserService.
  int32_t createQueue(const CString& name) override;
  void addToQueue(int32_t queueId, const CString& viewPath) override;
  [[nodiscard]] CError* startQueue(int32_t queueId) override;

  // Events "confirm-close-window" and "deny-close-window" ("queue-id", "window").
  [[nodiscard]] virtual CError* onConfirmCloseWindow(CAttrMap& params);
  [[nodiscard]] virtual CError* onDenyCloseWindow(CAttrMap& params);

  // Marks the first view of the queue with that path as answered.
  void setAnswer(int32_t queueId, const CString& viewPath, bool confirmed);
  // True at the first answered view that did not confirm before any view that has not
  // answered.
  bool hasDenial(int32_t queueId);
  // Performs the close when every view has confirmed.
  [[nodiscard]] CError* tryPerformClose(int32_t queueId);
  void dropQueue(int32_t queueId);
  CQueue* findQueue(int32_t queueId) const;

  static void regAttrs(CObjectClassInfo& info);

 private:
  uint32_t nextQueueId = 1;
  CPoolIntMap<CQueue> queues;  // by queue id; a queue lives in its map node
};

}  // namespace bvk
