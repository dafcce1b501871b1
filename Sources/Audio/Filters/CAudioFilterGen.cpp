// The generator frame: parameter lookup, sections and designs, the bypass generator.
#include "Audio/Filters/CAudioFilterGen.h"

#include <cmath>

#include "Audio/Filters/CDCDAWContext.h"

namespace bvk {

bool CAudioFilterGenParams::lookup(const char* name, double& out) const {
  if (!names || !values) return false;
  const int32_t* index = names->get(CString(name));
  if (!index || *index < 0 || *index >= values->count) return false;
  out = values->values[*index];
  return true;
}

CAudioFilterSection::~CAudioFilterSection() {
  if (prepared && preparedRelease) preparedRelease(prepared);
}

bool CAudioFilterSection::setA(const double* values, int32_t count) {
  if (!a.resize(count)) return false;
  for (int32_t i = 0; i < count; ++i) a[i] = values[i];
  return true;
}

bool CAudioFilterSection::setB(const double* values, int32_t count) {
  if (!b.resize(count)) return false;
  for (int32_t i = 0; i < count; ++i) b[i] = values[i];
  return true;
}

void CAudioFilterDesign::clear() {
  latency = 0;
  for (int32_t i = sections.count - 1; i >= 0; --i) memDelete(sections[i]);
  sections.clear();
}

CAudioFilterSection* CAudioFilterDesign::appendSection(CDCDAWContext* context, int32_t kernelKey) {
  CAudioFilterSection* section = memNew<CAudioFilterSection>();
  if (!sections.append(section)) {
    memDelete(section);
    return nullptr;
  }
  if (context && kernelKey > 0) {
    if (CDCDAWFilterWorkspace* workspace = context->getFilterWorkspace()) section->kernel = workspace->getKernel(kernelKey);
  }
  return section;
}

void CAudioFilterDesign::dropLastSection() {
  if (sections.count == 0) return;
  memDelete(sections.last());
  --sections.count;
}

bool appendNumberList(const CString& text, double fallback, CArray<double>& out) {
  CStringArray parts;
  CString::split(text, parts, ',', true, true);
  if (!out.ensure(out.count + parts.count)) return false;
  for (int32_t i = 0; i < parts.count; ++i) {
    bool ok = false;
    const double v = parseDouble(*parts[i], &ok);
    out.append(ok ? v : fallback);
  }
  return true;
}

void CAudioFilterBypassGen::design(CAudioFilterDesign&, const CAudioFilterGenParams&, CDCDAWContext*, double) const {}

void appendBiquadSection(CAudioFilterDesign& design, CDCDAWContext* context, int32_t kernelKey, double b0, double b1,
                         double b2, double a0, double a1, double a2) {
  const double a[3] = {b0 / a0, b1 / a0, b2 / a0};
  const double b[2] = {a1 / a0, a2 / a0};
  for (double v : a)
    if (!std::isfinite(v)) return;
  for (double v : b)
    if (!std::isfinite(v)) return;
  CAudioFilterSection* section = design.appendSection(context, kernelKey);
  if (!section) return;
  if (!section->setA(a, 3) || !section->setB(b, 2)) design.dropLastSection();
}

}  // namespace bvk
