#include "tools/host/CPluginInstance.h"

#include "Core/System/CError.h"

namespace bvk::host {

int32_t channelCount(uint64_t arrangement) { return __builtin_popcountll(arrangement); }

std::string arrangementName(uint64_t arrangement) {
  switch (arrangement) {
    case 0:
      return "off";
    case speakers::mono:
      return "mono";
    case speakers::stereo:
      return "stereo";
    case 0x7:
      return "3.0";
    case 0x33:
      return "quad";
    case 0x37:
      return "5.0";
    case speakers::surround51:
      return "5.1";
    case 0x13F:
      return "6.1";
    case 0x63F:
      return "7.1";
    case 0xFF:
      return "7.1 wide";
    default:
      return std::to_string(channelCount(arrangement)) + " ch";
  }
}

CError* CPluginInstance::createEditorView(void*& view) {
  view = nullptr;
  return BVK_ERR(nullptr, "@bvkstr_CPluginInstance_openEditor_None %1 has no editor here.", CString::fromUtf8(name().c_str()));
}

namespace {

[[nodiscard]] CError* noDawCalls(const std::string& name) {
  return BVK_ERR(nullptr, "@bvkstr_CPluginInstance_daw_None %1 takes no single host calls here.",
                 CString::fromUtf8(name.c_str()));
}

}  // namespace

std::vector<CProgramListChange> CPluginInstance::takeProgramListChanges() { return {}; }

CError* CPluginInstance::dawActivateBus(bool, int32_t, bool) { return noDawCalls(name()); }
CError* CPluginInstance::dawSetArrangements(const std::vector<uint64_t>&, const std::vector<uint64_t>&, bool& accepted) {
  accepted = false;
  return noDawCalls(name());
}
CError* CPluginInstance::dawArrangements(std::vector<uint64_t>& inputs, std::vector<uint64_t>& outputs) {
  inputs.clear();
  outputs.clear();
  return noDawCalls(name());
}
CError* CPluginInstance::dawSetActive(bool) { return noDawCalls(name()); }
CError* CPluginInstance::dawSetProcessing(bool) { return noDawCalls(name()); }
CError* CPluginInstance::dawSetup(const CProcessSetup&) { return noDawCalls(name()); }
CError* CPluginInstance::dawProcess(const CDawBlock&) { return noDawCalls(name()); }

std::vector<std::string> speakerNames(uint64_t arrangement) {
  static const char* const names[28] = {"L",  "R",   "C",   "Lfe", "Ls",  "Rs",  "Lc",  "Rc",  "S",    "Sl",
                                        "Sr", "Tm",  "Tfl", "Tfc", "Tfr", "Trl", "Trc", "Trr", "Lfe2", "M",
                                        "B-W", "B-X", "B-Y", "B-Z", "Tsl", "Tsr", "Lcs", "Rcs"};
  std::vector<std::string> out;
  for (int bit = 0; bit < 64; ++bit)
    if (arrangement & (uint64_t(1) << bit)) out.emplace_back(bit < 28 ? names[bit] : "");
  return out;
}

}  // namespace bvk::host
