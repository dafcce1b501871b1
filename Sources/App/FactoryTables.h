// The product's class-factory tables, registered by the application start-up.
#pragma once

namespace bvk {

struct CObjectFactoryEntry;

// The tables in registration order, then null: each library's own table (the core
// runtime, the audio core, the processor/editor link, the editor toolkit), then the
// product's own classes, where it has any.
extern const CObjectFactoryEntry* const factoryTables[];

}  // namespace bvk
