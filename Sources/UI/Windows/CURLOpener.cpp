// The URL opener: "open-url" hands "url" to the desktop's browser opener; a
// "bundle-resource:" address is first resolved to a file of the plug-in's bundle.
#include "UI/Windows/CURLOpener.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/System/CSystem.h"
#include "Core/Text/CStringUtf8.h"
#include "Platform/CProcessLauncher.h"
#include "UI/Views/CView.h"

namespace bvk {

namespace {

// Every byte but letters, digits and "-._~/" as %XX.
std::string percentEncoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The view that tells the user: the nearest view above the object that names a message
// window, else the root view of the nearest view above it.
CView* messageView(CObject* object) {
  CView* nearest = nullptr;
  for (CObject* p = object ? object->parent : nullptr; p; p = p->parent) {
    CView* view = dynamic_cast<CView*>(p);
    if (!view) continue;
    if (!nearest) nearest = view;
    if (!view->getAttrString("win-error-message-tag").isEmpty()) return view;
  }
  return nearest && nearest->rootView ? nearest->rootView : nearest;
}

// The real path of an existing file or folder, or empty.
std::string realPathOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::string();
  return resolved;
}

}  // namespace

std::string CURLOpener::openerArgument(const CString& url) {
  CString text(url);
  text.replaceAll(CString(" "), CString("%20"));
  return utf8String(text);
}

bool CURLOpener::isBundleResource(const CString& url) {
  const int32_t n = static_cast<int32_t>(std::strlen(bundleResourceScheme));
  return url.length() >= n && url.substring(0, n) == bundleResourceScheme;
}

bool CURLOpener::resolveBundleResource(const std::string& url, const std::string& bundlePath, std::string& fileUrl,
                                       std::string& reason) {
  fileUrl.clear();
  reason.clear();
  const size_t schemeLength = std::strlen(bundleResourceScheme);
  if (url.compare(0, schemeLength, bundleResourceScheme) != 0) {
    reason = "the address does not name a file of the bundle";
    return false;
  }
  std::string path = url.substr(schemeLength);
  std::string fragment;
  const size_t hash = path.find('#');
  const bool hasFragment = hash != std::string::npos;
  if (hasFragment) {
    fragment = path.substr(hash + 1);
    path.resize(hash);
  }
  if (path.empty()) {
    reason = "the address names no file";
    return false;
  }
  if (path[0] == '/') {
    reason = "the path is not relative to the bundle's resources";
    return false;
  }
  // Plain names only: nothing that could step out of the Resources folder.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      reason = "the path \"" + path + "\" has an empty, \".\" or \"..\" component";
      return false;
    }
    if (part.find('\0') != std::string::npos) {
      reason = "the path holds a zero byte";
      return false;
    }
    start = end + 1;
  }
  if (bundlePath.empty()) {
    reason = "the plug-in's bundle location is not known";
    return false;
  }
  const std::string resources = bundlePath + "/Contents/Resources";
  const std::string realResources = realPathOf(resources);
  if (realResources.empty()) {
    reason = "the bundle has no resources folder " + resources;
    return false;
  }
  const std::string file = resources + "/" + path;
  const std::string realFile = realPathOf(file);
  struct stat info;
  if (realFile.empty() || stat(realFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    reason = "the bundle has no file " + file;
    return false;
  }
  // A link inside the folder must not lead out of it.
  if (realFile.compare(0, realResources.size() + 1, realResources + "/") != 0) {
    reason = "the file " + file + " lies outside the bundle's resources";
    return false;
  }
  fileUrl = "file://" + percentEncoded(realFile);
  if (hasFragment) fileUrl += "#" + percentEncoded(fragment);
  return true;
}

CError* CURLOpener::onOpenUrl() {
  const CString url = getAttrString("url");
  std::string address;
  if (isBundleResource(url)) {
    std::string reason;
    // The bundle's location as the system's bytes: a folder name need not be UTF-8.
    if (!resolveBundleResource(utf8String(url), CSystem::getBundlePathBytes(), address, reason)) {
      const std::string text = "Unable to open " + utf8String(url) + ": " + reason;
      logTextNoted(text.c_str(), getFullName());
      return nullptr;
    }
  } else {
    address = openerArgument(url);
  }
  const std::vector<std::string> argv = {openerProgram, address};
  if (CProcessLauncher::current().launch(argv)) return nullptr;
  // Nothing would happen on the screen: the user hears what to install, and the
  // address, which the Copy button takes.
  const CString shown = CString::fromUtf8(address.c_str());
  CError* err = BVK_ERR(nullptr,
                        "@bvkstr_CURLOpener_onOpenUrl_NoOpener No web browser opener found: the program '%1' could not "
                        "be started. Please install the package '%2'. The page is %3",
                        CString(openerProgram), CString(openerPackage), shown);
  CView* view = messageView(this);
  if (!view || !view->showError(err, CString("Web page"), true)) CError::logAndDestroy(BVK_NOTE(err, getFullName()));
  return nullptr;
}

void CURLOpener::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, "open-url", CURLOpener, onOpenUrl);
}

}  // namespace bvk
