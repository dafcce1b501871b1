// The interfaces between the views and their window and palette.
#include "UI/Views/CViewServices.h"

namespace bvk {

CViewPalette::~CViewPalette() = default;
CViewWindowServices::~CViewWindowServices() = default;

}  // namespace bvk
