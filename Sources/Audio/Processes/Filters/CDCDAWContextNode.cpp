#include "Audio/Processes/Filters/CDCDAWContextNode.h"

#include "Audio/Filters/CDCDAWContext.h"

namespace bvk {

CDCDAWContextNode::CDCDAWContextNode() : dspContext(new CDCDAWContext()) {}

CDCDAWContextNode::~CDCDAWContextNode() {
  // The modules' states and designs point into the context's workspaces.
  destroyModules();
  delete dspContext;
}

}  // namespace bvk
