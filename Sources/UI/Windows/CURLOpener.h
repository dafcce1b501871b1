// The URL opener ("ui:url-opener"): opens the web address in its attribute "url" in
// the desktop's default browser when it receives "open-url". The address is read when
// the event arrives; blanks in it become "%20". The browser is started through the
// desktop's opener program (xdg-open) as one argument of an argument vector, never
// through a command interpreter, so nothing in the address can act as a command; the
// opener runs on by itself and its exit is collected in the background. When it cannot
// be started (the desktop has no xdg-open), a message window of the nearest view above
// the opener says which package to install and gives the address; the event still
// succeeds.
//
// An address "bundle-resource:PATH[#FRAGMENT]" names a file that ships inside the
// plug-in's own bundle, <bundle>/Contents/Resources/PATH (the user guide, the release
// notes). It is resolved when the event arrives, from the bundle's location as the
// system's bytes (CSystem::getBundlePathBytes: a folder name need not be UTF-8), and
// opened as a file:// URL of the file's real path, every byte beyond plain ASCII
// percent-encoded. PATH is
// relative, made of plain names: an empty path, an absolute one, empty, "." or ".."
// components, or a path whose real location lies outside the bundle's Resources folder
// are refused, and so is a file that does not exist; a refused address is logged with
// its reason and nothing is started.
//
// Main thread only.
#pragma once

#include <string>

#include "Core/Objects/CObject.h"

namespace bvk {

class CURLOpener : public CObject {
 public:
  // The program that opens an address in the default browser.
  static constexpr const char* openerProgram = "xdg-open";
  // The Debian package that brings it.
  static constexpr const char* openerPackage = "xdg-utils";
  // The prefix of an address that names a file of the bundle's Resources folder.
  static constexpr const char* bundleResourceScheme = "bundle-resource:";

  CURLOpener() = default;
  ~CURLOpener() override = default;

  // Event "open-url".
  [[nodiscard]] virtual CError* onOpenUrl();

  // The address as the opener gets it: the text with every blank as "%20", as UTF-8.
  static std::string openerArgument(const CString& url);

  // True when the address starts with bundleResourceScheme.
  static bool isBundleResource(const CString& url);
  // Resolves a "bundle-resource:" address (UTF-8) against the bundle folder bundlePath
  // (the system's bytes, "<name>.vst3"): on success fileUrl is "file://" followed by the file's real
  // path, every byte but letters, digits, "-._~/" written as %XX, and the fragment (if
  // any) the same way after '#'. On failure fileUrl is empty, reason says why and false
  // is returned.
  static bool resolveBundleResource(const std::string& url, const std::string& bundlePath, std::string& fileUrl,
                                    std::string& reason);

  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
