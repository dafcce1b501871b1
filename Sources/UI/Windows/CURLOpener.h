// The URL opener ("ui:url-opener"): opens the web address in its attribute "url" in
// the desktop's default browser when it receives "open-url". The address is read when
// the event arrives; blanks in it become "%20". The browser is started through the
// desktop's opener program (xdg-open) as one argument of an argument vector, never
// through a command interpreter, so nothing in the address can act as a command; the
// opener runs on by itself and its exit is collected in the background. A failure to
// start it is logged, not reported: the event always succeeds.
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

  CURLOpener() = default;
  ~CURLOpener() override = default;

  // Event "open-url".
  virtual CError* onOpenUrl();

  // The address as the opener gets it: the text with every blank as "%20", as UTF-8.
  static std::string openerArgument(const CString& url);

  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
