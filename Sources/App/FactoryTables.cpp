// The class vocabulary of the product: every factory name a compiled description may use
// as the tag of an object, the class it creates and the function that fills its class
// information. Each library keeps the rows of its own classes next to them; the product
// registers those tables in the order of its libraries, from the bottom up. Within a
// table the rows stand in ascending byte order of their names, and no name occurs twice
// in the tables. The product has no classes of its own: a class it adds gets a table of
// its own here, after the libraries'.
#include "App/FactoryTables.h"

#include "Audio/AudioFactoryTable.h"
#include "Audio/Link/LinkFactoryTable.h"
#include "Core/Objects/CObjectFactory.h"
#include "Core/Objects/CoreFactoryTable.h"
#include "UI/UIFactoryTable.h"

namespace bvk {

const CObjectFactoryEntry* const factoryTables[] = {coreFactoryTable, audioFactoryTable, linkFactoryTable,
                                                    uiFactoryTable, nullptr};

}  // namespace bvk
