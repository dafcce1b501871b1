// What the plug-in module hands to the load-time set-up: the product's factory tables,
// its compiled-in resources and the hooks of the libraries above the core runtime.
//
//   static bvk::CLoadTimeInit loadTimeInit(bvk::productSetup());
#pragma once

#include "Core/Startup/ProcessGlobals.h"

namespace bvk {

struct CResourceTableEntry;

// The product's compiled-in resource table.
extern const CResourceTableEntry productResources[];

const CAppSetup& productSetup();
// The product's set-up with another resource table (a plug-in bundle built over another
// shared data set, tests).
CAppSetup productSetupWith(const CResourceTableEntry* resources);

}  // namespace bvk
