// Real transforms on the cache-blocked path: the record sizes of orders 18 to 28 in every
// variant, and the forward and inverse transforms at each variant's first large order and
// at order 22 against the long-double reference, with the round trip of the forward
// transform, in place and out of place.
#include "FFT/FftRealTransform.h"
#include "fft_large_reference.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using fftlarge::LargeVariant;
using fftlarge::Real;

struct SizeRow {
    int order;
    int32_t spec, init, work;
};

// Sizes by the set-up's formulas: spec = the complex part (row twiddles, one level table of
// 8 N bytes per level, bit-reversal table) + 2 real-pass tables + 256; init = the sine
// table; work = the largest of a row, a column block and the blocked reversal's floor, + 64.
const std::map<std::string, std::vector<SizeRow>>& expectedSizes() {
    static const std::map<std::string, std::vector<SizeRow>> s = {
        {"Sse2",
         {{18, 1331584, 524416, 131136},       {19, 2646400, 1048704, 262208},
          {20, 4363136, 2097280, 131136},      {21, 8705408, 4194432, 262208},
          {22, 16996736, 8388736, 262208},     {23, 33972608, 16777344, 262208},
          {24, 67694976, 33554560, 262208},    {25, 135369088, 67108992, 262208},
          {26, 270717312, 134217856, 262208},  {27, 541413760, 268435584, 262208},
          {28, 1082413440, 536871040, 262208}}},
        {"Ssse3",
         {{18, 1233280, 524416, 32832},        {19, 2189696, 1048704, 65600},
          {20, 4361600, 2097280, 131136},      {21, 8574336, 4194432, 131136},
          {22, 16999808, 8388736, 131136},     {23, 33981824, 16777344, 262208},
          {24, 67945856, 33554560, 524352},    {25, 135873920, 67108992, 1048640},
          {26, 270714240, 134217856, 131136},  {27, 541410688, 268435584, 131136},
          {28, 1082803584, 536871040, 131136}}},
        {"Sse4",
         {{18, 3309952, 524416, 32832},        {19, 2189696, 1048704, 65600},
          {20, 4263296, 2097280, 131136},      {21, 8508800, 4194432, 131136},
          {22, 16999808, 8388736, 131136},     {23, 33981824, 16777344, 262208},
          {24, 67945856, 33554560, 524352},    {25, 135873920, 67108992, 1048640},
          {26, 270714240, 134217856, 131136},  {27, 541410688, 268435584, 131136},
          {28, 1082705280, 536871040, 131136}}},
        {"Avx",
         {{18, 2249088, 524416, 2097216},      {19, 2386304, 1048704, 262208},
          {20, 4754816, 2097280, 524352},      {21, 9491840, 4194432, 1048640},
          {22, 18965888, 8388736, 2097216},    {23, 33981824, 16777344, 262208},
          {24, 67945856, 33554560, 524352},    {25, 135873920, 67108992, 1048640},
          {26, 271730048, 134217856, 2097216}, {27, 541607296, 268435584, 262208},
          {28, 1083196800, 536871040, 524352}}},
    };
    return s;
}

TEST(FftLargeReal, SizesOfTheLargeOrders) {
    for (const LargeVariant& v : fftlarge::variants()) {
        if (!fftlarge::runnable(v)) continue;
        for (const SizeRow& row : expectedSizes().at(v.name)) {
            for (int32_t flag : {FftFlagNoScale, FftFlagScaleSqrt}) {
                int32_t s = 0, i = 0, w = 0;
                ASSERT_EQ(v.getSize(row.order, flag, 0, &s, &i, &w), dspStsOk);
                EXPECT_EQ(s, row.spec) << v.name << " " << row.order;
                EXPECT_EQ(i, row.init) << v.name << " " << row.order;
                EXPECT_EQ(w, row.work) << v.name << " " << row.order;
            }
        }
    }
}

// Input and packed reference spectrum of a real order, once for all variants.
struct RealCase {
    std::vector<double> x;
    std::vector<Real> ref;
};

const RealCase& realCaseFor(int order) {
    static std::map<int, RealCase> cache;
    auto it = cache.find(order);
    if (it != cache.end()) return it->second;
    RealCase& c = cache[order];
    c.x = fftref::randomData(size_t(1) << order, 500 + order);
    c.ref = fftlarge::realFft(c.x.data(), order);
    return c;
}

struct RealEntries {
    DspRealTransformFn fwd, inv;
    int firstLarge;
};

RealEntries entriesOf(const LargeVariant& v) {
    if (v.name == "Sse2") return {fftRealForwardSse2, fftRealInverseSse2, 16};
    if (v.name == "Ssse3") return {fftRealForwardSsse3, fftRealInverseSsse3, 18};
    if (v.name == "Sse4") return {fftRealForwardSse4, fftRealInverseSse4, 18};
    return {fftRealForwardAvx, fftRealInverseAvx, 19};
}

class FftLargeRealTransforms : public ::testing::TestWithParam<int> {};

TEST_P(FftLargeRealTransforms, ForwardAndInverseMatchTheReference) {
    const LargeVariant& v = fftlarge::variants()[size_t(GetParam())];
    if (!fftlarge::runnable(v)) GTEST_SKIP() << v.name;
    RealEntries e = entriesOf(v);
    for (int order : {e.firstLarge, 22}) {
        SCOPED_TRACE(v.name + " order " + std::to_string(order));
        const RealCase& c = realCaseFor(order);
        const size_t n = size_t(1) << order;
        fftlarge::Record r(v, order, FftFlagNoScale);
        ASSERT_EQ(r.status, dspStsOk);
        ASSERT_EQ(r.rec->order, order);
        ASSERT_NE(r.rec->levelTables[0], nullptr);  // the large path's record
        fftlarge::Bytes spectrum(n * 8, 8), back(n * 8), work(size_t(r.workSize));

        ASSERT_EQ(e.fwd(c.x.data(), spectrum.doubles(), r.rec, work.data()), dspStsOk);
        EXPECT_LT(fftlarge::relError(spectrum.doubles(), c.ref), fftlarge::allowance(order));

        // Inverse: N times the input.
        ASSERT_EQ(e.inv(spectrum.doubles(), back.doubles(), r.rec, work.data()), dspStsOk);
        std::vector<Real> xRef(c.x.begin(), c.x.end());
        EXPECT_LT(fftlarge::relError(back.doubles(), xRef, Real(n)), fftlarge::allowance(order));

        // In place both ways, with the record scaling the forward direction: x again.
        fftlarge::Record scaledRec(v, order, FftFlagScaleForward);
        ASSERT_EQ(scaledRec.status, dspStsOk);
        std::memcpy(back.data(), c.x.data(), n * 8);
        ASSERT_EQ(e.fwd(back.doubles(), back.doubles(), scaledRec.rec, work.data()), dspStsOk);
        EXPECT_LT(fftlarge::relError(back.doubles(), c.ref, 1 / Real(n)), fftlarge::allowance(order));
        ASSERT_EQ(e.inv(back.doubles(), back.doubles(), scaledRec.rec, work.data()), dspStsOk);
        EXPECT_LT(fftlarge::relError(back.doubles(), xRef), fftlarge::allowance(order));
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, FftLargeRealTransforms, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return fftlarge::variants()[size_t(i.param)].name;
                         });

}  // namespace
