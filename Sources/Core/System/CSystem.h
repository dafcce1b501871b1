// Static platform services of the framework. This unit holds the pure text helpers:
// message formatting (every message text passes through formatMessage) and the
// definitions of the wildcard matchers declared with CString (CString::matchWildcard).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"

namespace bvk {

class CString;
class CStringArray;
class CByteArray;
class CError;

class CSystem {
 public:
  CSystem() = delete;

  // ---- message formatting -------------------------------------------------------
  // Fills the numbered placeholders of format: %1..%9 become the argument of that
  // number (nothing when the list is shorter or the slot is null), "%%" becomes "%",
  // any other '%' pair is dropped and a final lone '%' ends the text. Only one digit
  // is read ("%10" is argument 1 followed by '0'). The result starts narrow and turns
  // wide when a character above 255 or a wide argument comes. out may be the format
  // or one of the arguments.
  static void formatMessage(CString& out, const CString& format, const CStringArray& args);
  static CString formatMessage(const CString& format, const CStringArray& args);
  // The same over a plain list of argument pointers (count entries, slots may be null);
  // the text from index start of format on is formatted.
  static void formatMessage(CString& out, const CString& format, const CString* const* args,
                            int32_t count, int32_t start = 0);
  // A keyed message ("@bvkstr_<key> text with %1...") formatted without its key, for the
  // user.
  static CString keyedMessage(const char* keyedFormat, std::initializer_list<const CString*> args);

  // ---- bundle, folders, files (CSystemFiles.cpp, CSystemServices.cpp) ------------
  // Path of the plug-in bundle (the ".vst3" folder above Contents/<arch>-linux/ when
  // the module lies in one, else the module file itself), and the folder containing
  // it, ending in '/'. Empty until initBundlePaths; tests may set them directly.
  static CString bundlePath;
  static CString bundleFolder;
  // The bundle's path as the system's bytes, set with bundlePath by initBundlePaths
  // (bundlePath, as text, drops bytes of a folder name that are not UTF-8).
  static std::string bundlePathNative;
  // The bundle's path for the system: bundlePathNative while bundlePath is the text of
  // it, else (bundlePath set by other means) bundlePath as UTF-8.
  static std::string getBundlePathBytes();

  // One entry of a folder listing.
  struct CFileEntry {
    CString name;          // last path component
    bool isFolder = false;
  };
  using CFileList = CPoolStringMap<CFileEntry>;  // full path -> entry, sorted

  // Fills the bundle paths from the module that holds the framework, when the build
  // information names a bundle; bundleFolder is set only while it is empty.
  static void initBundlePaths();
  // Handle of the loaded module whose bundle has that identifier, or null.
  static void* getBundle(const CString& identifier);
  // The bundle of a module file: B.vst3 for B.vst3/Contents/<arch>-linux/name, else
  // the module path itself.
  static void getBundleOfModule(CString& out, const CString& modulePath);
  // Per-user settings folder ($XDG_CONFIG_HOME, default ~/.config), ending in '/';
  // empty when none can be found.
  static void getPreferencesFolder(CString& out);
  // Machine-wide settings folder (first of $XDG_CONFIG_DIRS, default /etc/xdg).
  static void getLocalPreferencesFolder(CString& out);
  static void getLibraryPreferencesFolder(CString& out, int32_t userDomain);
  // Current working folder ending in '/' (empty when it cannot be read).
  static void getCurrentFolder(CString& out);

  // Absolute path with "/./" and "name/../" folded; '\' becomes '/'.
  static void getFullPath(CString& out, const CString& path);
  // Separators unified and single, blanks before the first separator dropped, a
  // leading '/' (or drive "x:/"), and with trailingSeparator a final '/'.
  static void fixPath(CString& path, bool trailingSeparator);
  // NUL-terminated UTF-8 of a path, '\' written as '/'.
  static void toSysPath(CByteArray& out, const CString& path);
  // Lower-cased text after the last '.', or empty.
  static void getFileExt(CString& out, const CString& name);

  static bool fileExists(const CString& path);    // true for the empty path
  static bool folderExists(const CString& path);  // true for the empty path
  static bool getFileTime(const CString& path, int64_t& seconds);
  // True when either file is missing or a is older (in whole seconds) than b.
  static bool isFileOlder(const CString& a, const CString& b);
  // Creates every missing folder of the path (mode 0755).
  static bool createFolder(const CString& path);
  static bool removeFile(const CString& path);
  static bool removeFolder(const CString& path);
  static bool renameFile(const CString& oldPath, const CString& newPath);
  // Adds the files of a folder (and with recursive its sub-folders' files, with
  // includeFolders also the sub-folders) to the listing; hidden entries are skipped.
  [[nodiscard]] static CError* collectFiles(const CString& folder, bool recursive, bool includeFolders, CFileList& result,
                              const CStringArray& includes, const CStringArray& excludes);
  // The lower-cased name against the patterns: no exclude matches and, when there are
  // include patterns, one of them matches.
  static bool matchFileFilters(const CString& name, const CStringArray& includes, const CStringArray& excludes);

  // ---- notices, errors, identifiers -----------------------------------------------
  // Notices and confirmations are written to the log; they never block. askConfirm
  // therefore answers false (the default button was not chosen).
  static void showNotice(const CString& title, const CString& text, uint32_t kind);
  static bool askConfirm(const CString& title, const CString& text, const CString& defaultButton,
                         const CString& alternateButton);
  // These take over the error and destroy it (null is allowed).
  static void showErrorMessage(CError* err);
  static void printError(CError* err);
  static void errorToString(CString& out, CError* err);
  // 36-character UUID text (hyphens, or anything, at 8, 13, 18 and 23) to 16 bytes.
  static bool parseUuid(const CString& text, uint8_t out[16]);

  // ---- clipboard (CSystemClipboard.cpp) -------------------------------------------
  // Plain text of the system clipboard: the first text flavour of the first item that
  // has one (UTF-16, UTF-8 or plain bytes, as the flavour's type says), or empty. The
  // text's width is kept while it is emptied. Never fails.
  static void getClipboardText(CString& text);
  // Replaces the clipboard with the text as UTF-8; a text that cannot be written is
  // dropped.
  static void setClipboardText(const CString& text);
};

}  // namespace bvk
