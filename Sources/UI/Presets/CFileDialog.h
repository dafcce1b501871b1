// File dialogs: any object of the editor asks the user for files or a folder without
// waiting for the answer. The requester fills a CFileDialogRequest and hands it over;
// the desktop's chooser (Platform/CFileChooser.h) starts on a later turn of the main
// loop, one dialog at a time in the order of the requests, and when the user confirms,
// the request's result event is raised in the requester's tree with the requester as
// sender and the chosen names as parameters. A cancel raises nothing.
//
// Result parameters (the request's result parameters are copied in first):
//   one file, single selection:          "filename", "path"
//   one file, multiple selection allowed: "count" 1, "0", "path"
//   several files:                        "count", "0", "1", ..., "path"
//   folder:                               "filename" (empty), "path"
// "path" is the folder with a trailing '/' (files) or the chosen folder itself.
//
// The folder of the last result can be remembered in the settings store under the
// request's folder key (a leading '/' selects the global scope, the rest names the
// item; otherwise the local scope), as one string item of type "adat".
//
// With no chooser installed the requester (a view) shows an error window that names
// the package to install, and the request ends as a cancel.
//
// Main thread only, except the chooser's watcher, which only posts to the main loop.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;
class CObject;

struct CFileDialogRequest {
  enum Mode : uint32_t { modeOpen = 0, modeSave = 1, modeFolder = 2 };

  uint32_t mode = modeOpen;
  CString folder = CString(".");
  CString fileName;
  CString defaultExt;
  CPoolStringMap<CString> fileTypes;  // extension (without '.') -> description
  bool multipleSelection = false;
  CString resultEvent;
  CAttrMap resultParams;
  CString folderKey;
};

struct CFileDialogSlot {
  CFileDialogRequest request;
  CString requesterName;
  uint32_t rootId = 0;
  uint64_t parentWindow = 0;  // the requester's X11 window, 0 when unknown
  bool started = false;
};

class CFileDialog {
 public:
  CFileDialog() = delete;

  // Start-up: the application's name titles the choosers. Never fails.
  [[nodiscard]] static CError* initShared(const CString& appName);
  // Exit (and tests): ends the running chooser and forgets every dialog.
  static void releaseShared();

  // Registers the request and schedules the chooser; returns at once. A remembered
  // folder that cannot be read ends the request with the read error.
  [[nodiscard]] static CError* requestDialog(CObject* requester, const CFileDialogRequest& request);
  // The chooser's answer (paths as UTF-8 decoded texts): raises the result event
  // unless the list or its first entry is empty, then forgets the dialog and starts
  // the next one.
  static void sendResult(uint32_t dialogId, const CStringArray& paths);
  static void closeDialog(uint32_t dialogId);
  // A copy of the slot; false (and the default slot) when the id is unknown.
  static bool getSlot(uint32_t dialogId, CFileDialogSlot& out);
  // Dialogs registered and not yet closed.
  static int32_t openCount();

  // Replaces the characters a file name cannot hold (| \ / * " > < ?) by blanks.
  static CString cleanFileName(const CString& name);
};

}  // namespace bvk
