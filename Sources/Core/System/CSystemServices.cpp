// CSystem: bundle and preferences folders, notices, error output and UUID texts
// (Linux: the bundle is found from the loaded module, the preferences folder follows
// the XDG base-directory rules, and notices go to the log instead of a dialog).
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Core/Memory/CArray.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/System/CSystem.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringUtf8.h"
#include "Platform/CPlatformModule.h"

namespace bvk {

CString CSystem::bundlePath;
CString CSystem::bundleFolder;
std::string CSystem::bundlePathNative;

namespace {

// An address inside the module that holds the framework.
void moduleAnchor() {}

// An absolute folder from the environment, or null.
const char* absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '/' ? v : nullptr;
}

void appendFolder(CString& out, const char* path) {
  out.assignUtf8(path);
  if (!out.isEmpty() && out.charAt(out.length() - 1) != '/') out.appendChar('/');
}

int hexDigit(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

void logLine(const CString& text) {
  CByteArray utf8;
  CString::toUtf8(utf8, text);
  logText(reinterpret_cast<const char*>(utf8.data), true);
}

}  // namespace

void CSystem::getBundleOfModule(CString& out, const CString& modulePath) {
  const std::string bundle = CPlatformModule::bundleOf(utf8String(modulePath));  // out may be the argument
  out.setUtf8(bundle.data(), static_cast<uint32_t>(bundle.size()));
}

std::string CSystem::getBundlePathBytes() {
  CString text;
  text.setUtf8(bundlePathNative.data(), static_cast<uint32_t>(bundlePathNative.size()));
  if (!bundlePathNative.empty() && text == bundlePath) return bundlePathNative;
  return utf8String(bundlePath);
}

void* CSystem::getBundle(const CString& identifier) {
  const CString* id = buildInfo.get(CString("_bundle-id"));
  if (!id || *id != identifier) return nullptr;
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&moduleAnchor), &info)) return nullptr;
  return info.dli_fbase;
}

void CSystem::initBundlePaths() {
  if (const CString* id = buildInfo.get(CString("_bundle-id"))) {
    if (getBundle(*id)) {
      const std::string module = CPlatformModule::pathOf(reinterpret_cast<const void*>(&moduleAnchor));
      if (!module.empty()) {
        bundlePathNative = CPlatformModule::bundleOf(module);
        bundlePath.setUtf8(bundlePathNative.data(), static_cast<uint32_t>(bundlePathNative.size()));
      }
    }
  }
  if (!bundleFolder.isEmpty()) return;
  const int32_t slash = bundlePath.findLast(CString("/"));
  if (slash < 0) return;
  bundleFolder = bundlePath.substring(0, slash + 1);
}

void CSystem::getLibraryPreferencesFolder(CString& out, int32_t userDomain) {
  out.assign("");
  if (!userDomain) {
    // The first absolute entry of $XDG_CONFIG_DIRS, else /etc/xdg.
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    if (dirs) {
      const char* p = dirs;
      while (*p) {
        const char* end = std::strchr(p, ':');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n > 0 && p[0] == '/') {
          out.setUtf8(p, static_cast<uint32_t>(n));
          if (out.charAt(out.length() - 1) != '/') out.appendChar('/');
          return;
        }
        if (!end) break;
        p = end + 1;
      }
    }
    appendFolder(out, "/etc/xdg");
    return;
  }
  if (const char* config = absoluteEnv("XDG_CONFIG_HOME")) {
    appendFolder(out, config);
    return;
  }
  const char* home = absoluteEnv("HOME");
  char buffer[4096];
  struct passwd pw;
  struct passwd* found = nullptr;
  if (!home && getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    home = found->pw_dir;
  if (!home) return;
  appendFolder(out, home);
  out.append(".config/");
}

void CSystem::getPreferencesFolder(CString& out) { getLibraryPreferencesFolder(out, 1); }

void CSystem::getLocalPreferencesFolder(CString& out) { getLibraryPreferencesFolder(out, 0); }

void CSystem::showNotice(const CString& title, const CString& text, uint32_t kind) {
  static const char* const levels[] = {"note", "caution", "plain"};
  CString line("Notice (");
  line.append(kind < 3 ? levels[kind] : "plain");
  line.append("): ");
  line.append(title);
  line.append(": ");
  line.append(text);
  logLine(line);
}

bool CSystem::askConfirm(const CString& title, const CString& text, const CString& defaultButton,
                         const CString& alternateButton) {
  CString line("Confirmation not shown: ");
  line.append(title);
  line.append(": ");
  line.append(text);
  line.append(" [");
  line.append(defaultButton);
  line.append(" / ");
  line.append(alternateButton);
  line.append("]");
  logLine(line);
  return false;
}

void CSystem::showErrorMessage(CError* err) {
  CError::logAndDestroy(err);
}

void CSystem::printError(CError* err) {
  if (err && err->lineCount() >= 1 && !err->line(0).isEmpty()) err->print();
  CError::destroy(err);
}

void CSystem::errorToString(CString& out, CError* err) {
  if (!err) {
    out.assign("");
    return;
  }
  out = err->toString();
  CError::destroy(err);
}

bool CSystem::parseUuid(const CString& text, uint8_t out[16]) {
  std::memset(out, 0, 16);
  if (text.length() < 36) return false;
  static const int8_t positions[32] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 14, 15, 16, 17,
                                       19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
  for (int k = 0; k < 32; ++k) {
    const int d = hexDigit(text.charAt(positions[k]));
    if (d < 0) return false;
    out[k / 2] = static_cast<uint8_t>(out[k / 2] | ((k & 1) ? d : d << 4));
  }
  return true;
}

}  // namespace bvk
