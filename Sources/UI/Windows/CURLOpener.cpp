// The URL opener: "open-url" hands "url" to the desktop's browser opener.
#include "UI/Windows/CURLOpener.h"

#include <string>
#include <vector>

#include "Core/System/CLog.h"
#include "Platform/CProcessLauncher.h"

namespace bvk {

std::string CURLOpener::openerArgument(const CString& url) {
  CString text(url);
  text.replaceAll(CString(" "), CString("%20"));
  const CByteArray bytes = text.toUtf8();
  // The array counts the terminating zero byte.
  return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size > 0 ? bytes.size - 1 : 0);
}

CError* CURLOpener::onOpenUrl() {
  const std::vector<std::string> argv = {openerProgram, openerArgument(getAttrString("url"))};
  if (!CProcessLauncher::current().launch(argv)) logTextNoted("Unable to start the web browser opener xdg-open", getFullName());
  return nullptr;
}

void CURLOpener::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, "open-url", CURLOpener, onOpenUrl);
}

}  // namespace bvk
