// The terminal node of the filter modules: it owns one DSP context (CDCDAWContext) and
// gives it to its modules as their environment, so that the modules of the node share
// its workspaces and call records on the audio thread. The modules go before the
// context. A node class derives from it and makes its module class in createModule.
#pragma once
#include "Audio/Graph/CAudioProcessTerminal.h"

namespace bvk {

class CDCDAWContext;

class CDCDAWContextNode : public CAudioProcessTerminalBase {
 public:
  CDCDAWContext* dspContext;  // null when there was no memory for it

  CDCDAWContextNode();
  ~CDCDAWContextNode() override;

  void* getModuleEnvironment() override { return dspContext; }
};

}  // namespace bvk
