// The editor palette of the product's minimal user-interface description
// ("ui:palette-stand-in", the object "ui.palette"), until the dynamic palette is part of
// the program: colours by name from the object's own attributes, each a colour name
// with six hexadecimal digits 0xRRGGBB as its value ("Panel" = "2b2f36"); every other
// name gives the default grey (69, 69, 69). The gradient position is not used.
//
// Main thread only, like every palette lookup.
#pragma once

#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "Other/CColor.h"
#include "UI/Views/CViewServices.h"

namespace bvk {

class CPaletteStandIn : public CObject, public CViewPalette {
 public:
  CPaletteStandIn();
  ~CPaletteStandIn() override;

  CColor* getColor(const CString& name, double position) override;
  CColor* getDefaultColor() override { return &m_default; }

 private:
  CColor m_default;
  CPoolStringMap<CColor*> m_colors;  // owned records, made on first use
};

// The factory table of the product's stand-ins, registered after the eight tables.
extern const CObjectFactoryEntry productStandInTable[];

}  // namespace bvk
