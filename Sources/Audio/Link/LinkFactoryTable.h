// The processor/editor link's class-factory table: the audio and editor ends of the
// link and the connectors of the parameter interface.
#pragma once

namespace bvk {

struct CObjectFactoryEntry;

// Rows in ascending byte order of their names, ended by the terminator row.
extern const CObjectFactoryEntry linkFactoryTable[];

}  // namespace bvk
