// The interface id of the settings notices.
#include "Audio/VST/ISettingsNotices.h"

namespace bvk {

DEF_CLASS_IID(ISettingsNotices)

}  // namespace bvk
