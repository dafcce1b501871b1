// The standard event bridge: calls posted to it from any thread run on the main thread
// of the platform main loop (Platform/CMainLoop.h), in the order they were posted.
#pragma once
#include <cstdint>

#include "Core/Objects/CObjectEvents.h"

namespace bvk {

class CStdEventBridge;

// Files a copy of each posted record under a new id in the process-wide bridge
// registry and asks the main loop to deliver it. A bridge that is gone (or being
// replaced at the same address) drops what was posted to it.
class CUIEventBridge : public CObjectEventBridge {
 public:
  // Registers the bridge with its owner.
  explicit CUIEventBridge(CObjectEventBridgeHandler* owner);
  // Unregisters the bridge and frees the copies not yet delivered; waits while another
  // thread delivers a call of it.
  ~CUIEventBridge() override;

  [[nodiscard]] CError* postEvent(CAttrMap& params) override;

  // On the main thread: takes the copy filed under the id out of the queue and runs
  // it on the owner; an unknown bridge or id does nothing.
  [[nodiscard]] static CError* deliverPostedEvent(CUIEventBridge* bridge, uint64_t id);
  // Number of copies waiting for delivery (null: all bridges).
  static int32_t queuedCount(const CUIEventBridge* bridge);

  CObjectEventBridgeHandler* owner;
};

// The bridge object of the descriptions ("ui:ui-event-bridge"): the objects below it,
// down to the next bridge owner, are served on the thread that built it, which is the
// main thread.
class CStdEventBridge : public CObjectEventBridgeHandler {
 public:
  CStdEventBridge();
  ~CStdEventBridge() override;
  // Drops the bridge (what was posted and not yet delivered is dropped with it), then
  // the CObject part.
  [[nodiscard]] CError* release() override;
};

}  // namespace bvk
