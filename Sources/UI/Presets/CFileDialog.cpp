#include "UI/Presets/CFileDialog.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "Core/Text/CStringUtf8.h"
#include "Platform/CChildProcess.h"
#include "Platform/CFileChooser.h"
#include "Platform/CMainLoop.h"
#include "Platform/X11/CPlatformWindowX11.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

namespace bvk {

namespace {

struct CFileDialogState {
  std::recursive_mutex mutex;
  CPoolMap<uint32_t, CFileDialogSlot*> slots;
  uint32_t nextId = 1;
  uint32_t running = 0;  // the dialog whose chooser runs; 0 for none
  CString appName;

  ~CFileDialogState() { clear(); }
  void clear() {
    for (auto* n = slots.first(); n; n = slots.next(n)) delete n->value;
    slots.destroy();
    running = 0;
  }
};

CFileDialogState& fileDialogState() {
  static CFileDialogState* s = new CFileDialogState();  // lives with the process
  return *s;
}

// The chooser's answer on its way to the main thread.
struct CFileDialogChooserDone {
  uint32_t id;
  CFileChooserAnswer answer;
};

// The store and item name of a folder key.
CAppData* dialogFolderStore(const CString& key, CString& item) {
  if (key.charAt(0) == '/') {
    item = key.substring(1);
    return appDataGlobal;
  }
  item = key;
  return appDataLocal;
}

void startNextDialog(void*);

void onDialogChooserAnswer(void* data) {
  auto* done = static_cast<CFileDialogChooserDone*>(data);
  // The chooser names every file by its whole path; a dialog that allows several files
  // reports the folder of the first one, then the names.
  const uint32_t id = done->id;
  CFileDialogSlot slot;
  const bool several = CFileDialog::getSlot(id, slot) && slot.request.mode == CFileDialogRequest::modeOpen &&
                       slot.request.multipleSelection;
  CStringArray paths;
  for (const std::string& p : done->answer.paths) {
    CString text;
    text.setUtf8(p.data(), static_cast<uint32_t>(p.size()));
    if (several) {
      const int32_t slash = text.findLast(CString("/"));
      if (paths.count == 0) paths.addCopy(slash >= 0 ? text.substring(0, slash) : CString());
      if (slash >= 0) text = text.substring(slash + 1);
    }
    paths.addCopy(text);
  }
  delete done;
  {
    CFileDialogState& s = fileDialogState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.running == id) s.running = 0;
  }
  CFileDialog::sendResult(id, paths);
  startNextDialog(nullptr);
}

void onDialogChooserEnded(void* data, CFileChooserAnswer& answer) {
  // Watcher thread: hand the answer to the main thread.
  auto* done = new CFileDialogChooserDone{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), std::move(answer)};
  CMainLoop::post(onDialogChooserAnswer, done);
}

// Starts the chooser of the oldest waiting dialog unless one runs.
void startNextDialog(void*) {
  CFileChooserRequest request;
  uint32_t id = 0;
  {
    CFileDialogState& s = fileDialogState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.running != 0) return;
    for (auto* n = s.slots.first(); n; n = s.slots.next(n)) {
      if (n->value->started) continue;
      id = n->key;
      CFileDialogSlot& slot = *n->value;
      slot.started = true;
      const CFileDialogRequest& r = slot.request;
      request.mode = static_cast<int32_t>(r.mode);
      request.title = utf8String(s.appName);
      request.folder = utf8String(r.folder);
      request.fileName = utf8String(r.fileName);
      for (auto* t = r.fileTypes.first(); t; t = r.fileTypes.next(t))
        request.fileTypes.emplace_back(utf8String(t->key), utf8String(t->value));
      request.multiple = r.multipleSelection;
      request.parentWindow = slot.parentWindow;
      s.running = id;
      break;
    }
  }
  if (id == 0) return;
  if (request.mode > CFileChooserRequest::modeFolder) {
    CError* err = BVK_ERR(nullptr, "@bvkstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode.");
    CError::logAndDestroy(err);
    // The dialog stays registered; the next one may run.
    std::lock_guard<std::recursive_mutex> lock(fileDialogState().mutex);
    fileDialogState().running = 0;
    CMainLoop::post(startNextDialog, nullptr);
    return;
  }
  const int32_t rc = CFileChooser::start(request, onDialogChooserEnded, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
  if (rc != 0) {
    // The chooser could not start (it vanished since the request): a cancel.
    CError* err = BVK_ERR(nullptr, "@bvkstr_CFileDialog_handleEvent_StartError Unable to start the file chooser (error %1).",
                          CString::fromInt(rc));
    CError::logAndDestroy(err);
    {
      std::lock_guard<std::recursive_mutex> lock(fileDialogState().mutex);
      fileDialogState().running = 0;
    }
    CFileDialog::closeDialog(id);
    CMainLoop::post(startNextDialog, nullptr);
  }
}

// Appends "." and the default extension to a name without one.
CString dialogExtendName(const CString& name, const CString& defaultExt) {
  if (name.isEmpty() || defaultExt.isEmpty()) return name;
  CString ext;
  CSystem::getFileExt(ext, name);
  if (!ext.isEmpty()) return name;
  CString out(name);
  out += ".";
  out += defaultExt;
  return out;
}

}  // namespace

CError* CFileDialog::initShared(const CString& appName) {
  CFileDialogState& s = fileDialogState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  s.appName = appName;
  return nullptr;
}

void CFileDialog::releaseShared() {
  CChildProcess::shutdown();
  CFileDialogState& s = fileDialogState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  s.clear();
  s.appName = CString();
}

CString CFileDialog::cleanFileName(const CString& name) {
  CString out(name);
  for (int32_t i = 0; i < out.length(); ++i) {
    switch (out.charAt(i)) {
      case '|':
      case '\\':
      case '/':
      case '*':
      case '"':
      case '>':
      case '<':
      case '?':
        out.setCharAt(i, ' ');
        break;
      default:
        break;
    }
  }
  return out;
}

CError* CFileDialog::requestDialog(CObject* requester, const CFileDialogRequest& request) {
  if (CFileChooser::pickTool() == CFileChooserTool::none) {
    // No chooser on this desktop: tell the user what to install; the request ends as
    // a cancel.
    CError* err = BVK_ERR(nullptr,
                          "@bvkstr_CFileDialog_requestDialog_NoChooser No file chooser found. Please install the package "
                          "'%1' (or 'kdialog' on KDE).",
                          CString(CFileChooser::packageHint()));
    auto* view = dynamic_cast<CView*>(requester);
    if (!view || !view->showError(err, CString("File dialog"), true)) {
      CError::logAndDestroy(err);
    }
    return nullptr;
  }
  auto* slot = new CFileDialogSlot();
  slot->request = request;
  slot->requesterName = requester->getFullName();
  slot->rootId = requester->getRootId();
  // The chooser stays above the requester's window (X11 windows only).
  if (auto* view = dynamic_cast<CView*>(requester))
    if (CWindowRenderer* window = view->getWindow())
      slot->parentWindow = CPlatformWindowSystemX11::getXWindow(window->platformWindow.get());
  if (slot->request.mode == CFileDialogRequest::modeSave) slot->request.fileName = cleanFileName(request.fileName);
  if (slot->request.defaultExt.isEmpty() && slot->request.fileTypes.first())
    slot->request.defaultExt = slot->request.fileTypes.first()->key;
  if (!slot->request.folderKey.isEmpty()) {
    CString item;
    if (CAppData* store = dialogFolderStore(slot->request.folderKey, item)) {
      CByteArray bytes;
      store->loadItem(item, bytes, CAppData::tagData, true);
      if (bytes.size > 0) {
        CMemoryReader reader(bytes.data, bytes.size);
        if (CError* err = reader.readString(slot->request.folder)) {
          delete slot;
          return BVK_PASS(err);
        }
      }
    }
  }
  {
    CFileDialogState& s = fileDialogState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    const uint32_t id = s.nextId++;
    s.slots.insert(id, slot);
  }
  CMainLoop::post(startNextDialog, nullptr);
  return nullptr;
}

void CFileDialog::sendResult(uint32_t dialogId, const CStringArray& paths) {
  CFileDialogSlot slot;
  if (!getSlot(dialogId, slot)) return;
  if (paths.count > 0 && !paths[0]->isEmpty()) {
    const CFileDialogRequest& r = slot.request;
    CAttrMap params(r.resultParams);
    CString folder;
    if (paths.count == 1) {
      CString name;
      if (r.mode == CFileDialogRequest::modeFolder) {
        folder = *paths[0];
      } else {
        const int32_t slash = paths[0]->findLast(CString("/"));
        folder = slash >= 0 ? paths[0]->substring(0, slash + 1) : CString();
        name = slash >= 0 ? paths[0]->substring(slash + 1) : *paths[0];
      }
      name = dialogExtendName(name, r.defaultExt);
      if (r.multipleSelection) {
        params.findOrAdd("count")->setInt(1);
        params.findOrAdd("0")->setString(name);
      } else {
        params.findOrAdd("filename")->setString(name);
      }
    } else {
      folder = *paths[0];
      folder += "/";
      for (int32_t i = 1; i < paths.count; ++i)
        params.findOrAdd(CString::fromInt(i - 1))->setString(dialogExtendName(*paths[i], r.defaultExt));
      params.findOrAdd("count")->setInt(paths.count - 1);
    }
    params.findOrAdd("path")->setString(folder);
    if (!r.folderKey.isEmpty()) {
      CString item;
      CWriteSeqBuffer buffer;
      CAppData* store = dialogFolderStore(r.folderKey, item);
      if (CError* err = buffer.writeString(folder)) {
        CError::logAndDestroy(err);
      } else if (store) {
        CByteArray bytes;
        buffer.moveTo(bytes);
        store->saveItem(item, bytes, nullptr, CAppData::tagData);
      }
    }
    CError::logAndDestroy(notifyRootContext(slot.rootId, slot.requesterName, r.resultEvent, params));
  }
  closeDialog(dialogId);
}

void CFileDialog::closeDialog(uint32_t dialogId) {
  CFileDialogState& s = fileDialogState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  if (auto* n = s.slots.find(dialogId)) {
    delete n->value;
    s.slots.remove(n);
  }
}

bool CFileDialog::getSlot(uint32_t dialogId, CFileDialogSlot& out) {
  CFileDialogState& s = fileDialogState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  auto* n = s.slots.find(dialogId);
  const CFileDialogSlot empty;
  out = n ? *n->value : empty;
  return n != nullptr;
}

int32_t CFileDialog::openCount() {
  CFileDialogState& s = fileDialogState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  int32_t count = 0;
  for (auto* n = s.slots.first(); n; n = s.slots.next(n)) ++count;
  return count;
}

}  // namespace bvk
