// The audio core's class-factory table: the "audio:" names of parameters, converters,
// presets, audio blocks, the process graph, meters, filter generators and the DSP
// modules. The processor/editor link registers its own names (Audio/Link).
#pragma once

namespace bvk {

struct CObjectFactoryEntry;

// Rows in ascending byte order of their names, ended by the terminator row.
extern const CObjectFactoryEntry audioFactoryTable[];

}  // namespace bvk
