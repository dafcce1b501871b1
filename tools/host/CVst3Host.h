// The VST 3 backend of the host library: loads a plug-in bundle and creates instances
// of its classes, driven through CPluginInstance.
//
// A bundle is a folder <Name>.vst3 whose module is Contents/<arch>-linux/<Name>.so; a
// module file can also be given directly. The module is loaded once per process while
// any instance of it (or a class listing) uses it: entered (ModuleEntry) after loading,
// left (ModuleExit) and unloaded when its last instance is gone.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tools/host/CPluginInstance.h"

namespace bvk::host {

struct CVst3ClassInfo {
  std::string name;
  std::string category;  // "Audio Module Class", "Component Controller Class", ...
  std::string subCategories;
  std::string vendor;
  std::string version;
  std::string sdkVersion;
  std::string classId;  // 32 hexadecimal digits
};

// Where a user installs the product's bundle: ~/.vst3/Tarnovelite.vst3 (the home folder
// from HOME, else the user database).
std::string defaultPluginBundle();

// The module file of a bundle folder (the path itself when it is not a folder).
std::string vst3ModulePath(const std::string& bundle);

// The classes the bundle's factory declares, in its order.
[[nodiscard]] CError* listVst3Classes(const char* bundle, std::vector<CVst3ClassInfo>& classes);

// Creates and initialises an instance of the class named className (null or empty:
// the first "Audio Module Class"), with its edit controller: the component itself
// when it is one, else the controller class it names, connected to it. Its buses start
// as the plug-in declares them (main buses active, a side-chain active only when the
// plug-in says so).
[[nodiscard]] CError* openVst3Plugin(const char* bundle, const char* className, std::unique_ptr<CPluginInstance>& instance);

}  // namespace bvk::host
