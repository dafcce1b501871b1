// The editor toolkit's class-factory table: the "ui:" names of views, windows, timers,
// parameter binding, controls, meters, styles, text and preset lists, and the font and
// image-set objects ("font", "imageset").
#pragma once

namespace bvk {

struct CObjectFactoryEntry;

// Rows in ascending byte order of their names, ended by the terminator row.
extern const CObjectFactoryEntry uiFactoryTable[];

}  // namespace bvk
