// The window closer: close queues and their answers.
#include "UI/Windows/CWindowCloser.h"

#include "UI/Views/CView.h"

namespace bvk {

CWindowCloser::CQueue* CWindowCloser::findQueue(int32_t queueId) const { return queues.get(queueId); }

void CWindowCloser::dropQueue(int32_t queueId) { queues.erase(queueId); }

int32_t CWindowCloser::createQueue(const CString& name) {
  const int32_t id = static_cast<int32_t>(nextQueueId++);
  if (CPoolIntMap<CQueue>::Node* node = queues.findOrInsert(id)) node->value.name = name;
  return id;
}

void CWindowCloser::addToQueue(int32_t queueId, const CString& viewPath) {
  CPoolIntMap<CQueue>::Node* node = queues.findOrInsert(queueId);
  if (!node) return;
  CQueue& q = node->value;
  q.viewPaths.addCopy(viewPath);
  q.answered.append(0);
  q.confirmed.append(0);
}

CError* CWindowCloser::startQueue(int32_t queueId) {
  for (int32_t i = 0;; ++i) {
    CQueue* q = findQueue(queueId);
    if (!q) return nullptr;  // an answer during the run dropped it
    if (i >= q->viewPaths.count) break;
    const CString path(*q->viewPaths[i]);
    CView* view = nullptr;
    if (CError* err = findObjectChecked<CView>(view, path)) return BVK_NOTE(err, getFullName());
    CAttrMap params;
    params.findOrAdd("queue-id")->setInt(queueId);
    params.findOrAdd("window-closer")->setString(getFullName());
    if (CError* err = view->runEvent(CString("pre-close-window"), params)) {
      // A view that cannot be asked cancels the close.
      CError::destroy(err);
      dropQueue(queueId);
      return nullptr;
    }
  }
  if (CError* err = tryPerformClose(queueId)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CWindowCloser::setAnswer(int32_t queueId, const CString& viewPath, bool confirmed) {
  CQueue* q = findQueue(queueId);
  if (!q) return;
  for (int32_t i = 0; i < q->viewPaths.count; ++i) {
    if (*q->viewPaths[i] != viewPath) continue;
    q->answered[i] = 1;
    q->confirmed[i] = confirmed ? 1 : 0;
    return;
  }
}

bool CWindowCloser::hasDenial(int32_t queueId) {
  CQueue* q = findQueue(queueId);
  if (!q) return false;
  for (int32_t i = 0; i < q->viewPaths.count; ++i) {
    if (!q->answered[i]) return false;
    if (!q->confirmed[i]) return true;
  }
  return false;
}

CError* CWindowCloser::tryPerformClose(int32_t queueId) {
  CQueue* q = findQueue(queueId);
  if (!q) return nullptr;
  for (int32_t i = 0; i < q->viewPaths.count; ++i)
    if (!q->answered[i] || !q->confirmed[i]) return nullptr;
  CObject* window = nullptr;
  if (CError* err = findObjectChecked<CObject>(window, q->name)) return BVK_NOTE(err, getFullName());
  dropQueue(queueId);
  if (CError* err = window->runEventNoParams(CString("perform-close-window"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

namespace {

void closeAnswer(CAttrMap& params, int32_t& queueId, CString& window) {
  CAttrValue* id = params.findValue("queue-id");
  queueId = id ? id->toInt() : 0;
  CAttrValue* w = params.findValue("window");
  window = w ? w->toText() : emptyString;
}

}  // namespace

CError* CWindowCloser::onConfirmCloseWindow(CAttrMap& params) {
  int32_t id = 0;
  CString window;
  closeAnswer(params, id, window);
  setAnswer(id, window, true);
  if (CError* err = tryPerformClose(id)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowCloser::onDenyCloseWindow(CAttrMap& params) {
  int32_t id = 0;
  CString window;
  closeAnswer(params, id, window);
  setAnswer(id, window, false);
  if (hasDenial(id)) {
    dropQueue(id);
    return nullptr;
  }
  if (CError* err = tryPerformClose(id)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CWindowCloser::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT_PARAMS(info, "confirm-close-window", CWindowCloser, onConfirmCloseWindow);
  BVK_REG_EVENT_PARAMS(info, "deny-close-window", CWindowCloser, onDenyCloseWindow);
}

}  // namespace bvk
