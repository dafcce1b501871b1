// A host's way to the settings notices of a plug-in module built on this framework: what
// its settings stores could not do (an item kept aside as damaged, one left as it was,
// one not saved), for a host without the plug-in's editor to tell the user (the render
// tool prints them). The plug-in's component answers queryInterface with it; a host that
// does not know the interface never sees it.
//
// The notices are the module's, not one instance's: they are taken once, whichever
// instance (or editor) takes them first.
#pragma once
#include "pluginterfaces/base/funknown.h"

namespace bvk {

class ISettingsNotices : public Steinberg::FUnknown {
 public:
  // Takes the oldest notice waiting and copies its text (UTF-8, one paragraph, ending
  // in a 0, cut at a character's boundary when it does not fit) into text, of size
  // bytes; kResultFalse when none waits (text then empty).
  virtual Steinberg::tresult PLUGIN_API takeSettingsNotice(Steinberg::char8* text, Steinberg::int32 size) = 0;

  static const Steinberg::FUID iid;
};

DECLARE_CLASS_IID(ISettingsNotices, 0xDC7CE69D, 0x306345C7, 0x98F4D6A1, 0x4EA5E0EB)

}  // namespace bvk
