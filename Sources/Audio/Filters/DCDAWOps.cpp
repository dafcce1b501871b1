// The list of filter op records, for lookup by name.
#include "Audio/Filters/DCDAWOps.h"

#include <cstring>

namespace bvk {

const CDCDAWOp* const dcdawFilterOps[] = {
    &dcdawFltBiqInit,     &dcdawFltBiqUpdate,   &dcdawFltBiqCommon,   &dcdawFltBiqLP,       &dcdawFltBiqHP,
    &dcdawFltBiqBP,       &dcdawFltBiqNotch,    &dcdawFltHBFInit[0],  &dcdawFltHBFInit[1],  &dcdawFltHBFInit[2],
    &dcdawFltHBFInit[3],  &dcdawFltHBFInit[4],  &dcdawFltHBFInit[5],  &dcdawFltHBFInit[6],  &dcdawFltHBFInit[7],
    &dcdawFltHBF[0],      &dcdawFltHBF[1],      &dcdawFltHBF[2],      &dcdawFltHBF[3],      &dcdawFltHBF[4],
    &dcdawFltHBF[5],      &dcdawFltHBF[6],      &dcdawFltHBF[7],      &dcdawFltLPHP1Init,   &dcdawFltLPHP1Update,
    &dcdawFltLP1,         &dcdawFltHP1,         &dcdawFltHP1Gain,     nullptr,
};

const CDCDAWOp* findDCDAWOp(const char* name) {
  if (!name) return nullptr;
  for (const CDCDAWOp* const* op = dcdawFilterOps; *op; ++op)
    if (std::strcmp((*op)->name, name) == 0) return *op;
  return nullptr;
}

}  // namespace bvk
