// The product's class-factory tables, registered by the application start-up.
#pragma once

namespace bvk {

struct CObjectFactoryEntry;

extern const CObjectFactoryEntry factoryTable1[];
extern const CObjectFactoryEntry factoryTable2[];
extern const CObjectFactoryEntry factoryTable3[];
extern const CObjectFactoryEntry factoryTable4[];
extern const CObjectFactoryEntry factoryTable5[];
extern const CObjectFactoryEntry factoryTable6[];
extern const CObjectFactoryEntry factoryTable7[];
extern const CObjectFactoryEntry factoryTable8[];
// The eight tables in registration order, then null.
extern const CObjectFactoryEntry* const factoryTables[];

}  // namespace bvk
