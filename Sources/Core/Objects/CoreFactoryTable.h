// The core runtime's class-factory table: the "core:" names of the object model and
// the system services (plain objects, shared attributes, attribute doublers, timers).
#pragma once

namespace bvk {

struct CObjectFactoryEntry;

// Rows in ascending byte order of their names, ended by the terminator row.
extern const CObjectFactoryEntry coreFactoryTable[];

}  // namespace bvk
