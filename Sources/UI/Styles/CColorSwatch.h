// A colour swatch ("ui:color-swatch"): a lookup table from a colour index to the name
// of a palette colour, for controls coloured by number (a knob's "color-index").
// Its children with "is-color" = "true" give the entries: "index" (0 when absent) ->
// "color"; a later child with the same index replaces the earlier name.
//
//   <ui:color-swatch _name="knob-colors">
//     <core:object is-color="true" index="0" color="Knob"/>
//     <core:object is-color="true" index="1" color="Custom1"/>
//   </ui:color-swatch>
//
// Consumers hold a CTarget<CColorSwatch*>, read colorName(index) (empty for an index
// the swatch lacks, which the palette answers with its default colour) and ask the
// palette for that colour at position 0.0.
//
// Filled once in initChilds; read-only afterwards.
#pragma once
#include <cstdint>

#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"

namespace bvk {

class CColorSwatch : public CObject {
 public:
  CPoolIntMap<CString> colorNames;

  CColorSwatch() = default;
  ~CColorSwatch() override;

  [[nodiscard]] CError* initChilds() override;

  // The colour name of an index, or the empty name.
  const CString& colorName(int32_t index) const;
};

}  // namespace bvk
