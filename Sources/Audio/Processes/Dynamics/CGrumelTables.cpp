#include "Audio/Processes/Dynamics/CGrumelTables.h"

#include "Audio/Graph/CAudioModule.h"

namespace bvk {

void CGrumelTables::setImmediate() {
  for (int32_t i = 0; i < size; ++i) t1[i] = t2[i] = t3[i] = 1.0;
}

void CGrumelTables::setEntry(int32_t i, double x) {
  t1[i] = CAudioModule::onePoleCoefficient(7.56 * x);
  t2[i] = CAudioModule::onePoleCoefficient(1.31 * x);
  t3[i] = CAudioModule::onePoleCoefficient(1.5 * x);
}

void CGrumelTables::setEntryUniform(int32_t i, double coefficient) { t1[i] = t2[i] = t3[i] = coefficient; }

void CGrumelTables::copyEntry1To0() {
  t1[0] = t1[1];
  t2[0] = t2[1];
  t3[0] = t3[1];
}

}  // namespace bvk
