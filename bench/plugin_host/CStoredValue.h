// Settings that a plug-in of ours does not show a host (the oversampling, a mode),
// made through its saved state: the state is saved, one stored value is replaced, and
// the state is loaded back.
#pragma once
#include <string>

#include "tools/host/CPluginInstance.h"

namespace tarnobench {

// setting is "key=number": the stored value of the key (its definition path kept)
// becomes the number, in group 0. False with why filled in when the state has no such
// key or does not load back.
bool setStoredValue(bvk::host::CPluginInstance& p, const std::string& setting, std::string& why);

}  // namespace tarnobench
