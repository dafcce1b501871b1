// The product's factory tables for a test program: registered once per process (see
// support/FactoryTablesOnce.h).
#pragma once
#include <gtest/gtest.h>

#include "App/FactoryTables.h"
#include "core/CoreTestSupport.h"
#include "support/FactoryTablesOnce.h"

namespace tarnotest {

// Returns the first error, or null.
[[nodiscard]] inline bvk::CError* registerProductTablesOnce() {
  for (int t = 0; bvk::factoryTables[t]; ++t) {
    if (bvk::CError* err = registerTablesOnce({bvk::factoryTables[t]})) return err;
  }
  return nullptr;
}

// The same, failing the running test on an error.
inline void registerProductTables() {
  bvk::CError* err = registerProductTablesOnce();
  EXPECT_EQ(err, nullptr) << coretest::str(bvk::CError::toString(err));
  bvk::CError::destroy(err);
}

}  // namespace tarnotest
