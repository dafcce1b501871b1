// The instruction sets of the FFT variant builds and of the DSP kernel variant builds
// (Audio/Filters/Variant), read from their object files: no FMA, AVX2 or AVX-512
// instruction anywhere, nothing above SSE2 in the Sse2 builds (which must run on a
// processor without SSE3), nothing above SSSE3 or SSE4.1 in the builds named so; and no
// out-of-line code of one build that another build's callers could bind to.
#include "Audio/Filters/DCDAWBuildObjects.h"
#include "FFT/FftBuildObjects.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Build {
    const char* name;
    const char* objects;
    const char* suffix;
    const char* ns;
    int level;  // 0 SSE2, 1 SSSE3, 2 SSE4.1, 3 AVX
};

const Build builds[] = {
    {"sse2", BVK_FFT_OBJECTS_SSE2, "Sse2", "bvk_fft_sse2::", 0},
    {"ssse3", BVK_FFT_OBJECTS_SSSE3, "Ssse3", "bvk_fft_ssse3::", 1},
    {"sse4", BVK_FFT_OBJECTS_SSE4, "Sse4", "bvk_fft_sse4::", 2},
    {"avx", BVK_FFT_OBJECTS_AVX, "Avx", "bvk_fft_avx::", 3},
};

// The DSP kernel builds: their one global is the kernel table bvk::dcdawBatchKernels<Suffix>.
const Build dspBuilds[] = {
    {"dsp sse2", BVK_DSP_OBJECTS_SSE2, "Sse2", "bvk_dsp_sse2::", 0},
    {"dsp avx", BVK_DSP_OBJECTS_AVX, "Avx", "bvk_dsp_avx::", 3},
};

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, sep))
        if (!item.empty())
            out.push_back(item);
    return out;
}

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << command;
    return out;
}

struct Insn {
    std::string mnemonic, operands, line;
};

std::string quoted(const std::vector<std::string>& files) {
    std::string s;
    for (const std::string& f : files)
        s += " '" + f + "'";
    return s;
}

// Instructions of object files as (mnemonic, operands), prefixes dropped.
std::vector<Insn> disassemble(const std::vector<std::string>& objects) {
    static const std::set<std::string> prefixes = {"rep",   "repz",   "repnz", "repe", "repne",
                                                   "lock",  "notrack", "bnd",  "data16", "cs",
                                                   "ds",    "addr32", "es",    "ss"};
    std::vector<Insn> out;
    std::istringstream in(run(std::string(BVK_FFT_OBJDUMP) + " -d --no-show-raw-insn" + quoted(objects)));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find(":\t");
        if (tab == std::string::npos)
            continue;
        std::istringstream words(line.substr(tab + 2));
        std::string word;
        Insn insn;
        insn.line = line;
        while (words >> word && prefixes.count(word))
            ;
        insn.mnemonic = word;
        std::getline(words, insn.operands);
        if (!insn.mnemonic.empty())
            out.push_back(insn);
    }
    return out;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

bool oneOf(const std::string& m, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (m == x)
            return true;
    return false;
}

bool isFma(const std::string& m) {
    return startsWith(m, "vfmadd") || startsWith(m, "vfmsub") || startsWith(m, "vfnmadd") ||
           startsWith(m, "vfnmsub") || startsWith(m, "vfmaddsub") || startsWith(m, "vfmsubadd");
}

// AVX2 (and AVX-512) instructions: the AVX2-only mnemonics, integer vector instructions
// on 256-bit registers, broadcasts from a register, and any zmm or mask register.
bool isAvx2OrLater(const Insn& i) {
    const std::string& m = i.mnemonic;
    if (i.operands.find("%zmm") != std::string::npos || i.operands.find("%k") != std::string::npos)
        return true;
    if (startsWith(m, "vpbroadcast") || startsWith(m, "vpgather") || startsWith(m, "vgather") ||
        startsWith(m, "vpmaskmov") || startsWith(m, "vpsllv") || startsWith(m, "vpsrlv") ||
        startsWith(m, "vpsrav") ||
        oneOf(m, {"vinserti128", "vextracti128", "vperm2i128", "vpermd", "vpermq", "vpermps",
                  "vpermpd", "vpblendd"}))
        return true;
    if (startsWith(m, "vbroadcast") && i.operands.find("(") == std::string::npos)
        return true;
    const bool integerVector = startsWith(m, "vp") && !startsWith(m, "vpermil") &&
                               m != "vptest" && m != "vperm2f128";
    return integerVector && i.operands.find("%ymm") != std::string::npos;
}

bool isSse3(const std::string& m) {
    return oneOf(m, {"addsubpd", "addsubps", "haddpd", "haddps", "hsubpd", "hsubps", "lddqu",
                     "movddup", "movshdup", "movsldup", "monitor", "mwait"}) ||
           startsWith(m, "fisttp");
}

bool isSsse3(const std::string& m) {
    return oneOf(m, {"pabsb", "pabsw", "pabsd", "palignr", "phaddw", "phaddd", "phaddsw", "phsubw",
                     "phsubd", "phsubsw", "pmaddubsw", "pmulhrsw", "pshufb", "psignb", "psignw",
                     "psignd"});
}

bool isSse41OrLater(const std::string& m) {
    return oneOf(m, {"blendpd", "blendps", "blendvpd", "blendvps", "dppd", "dpps", "extractps",
                     "insertps", "movntdqa", "mpsadbw", "packusdw", "pblendvb", "pblendw", "pcmpeqq",
                     "pextrb", "pextrd", "pextrq", "phminposuw", "pinsrb", "pinsrd", "pinsrq",
                     "pmaxsb", "pmaxsd", "pmaxud", "pmaxuw", "pminsb", "pminsd", "pminud", "pminuw",
                     "pmuldq", "pmulld", "ptest", "roundpd", "roundps", "roundsd", "roundss",
                     "pcmpgtq", "pcmpestri", "pcmpestrm", "pcmpistri", "pcmpistrm", "popcnt"}) ||
           startsWith(m, "pmovsx") || startsWith(m, "pmovzx") || startsWith(m, "crc32");
}

// VEX-encoded instructions (AVX): AT&T mnemonics starting with 'v' on vector registers,
// or vzeroupper / vzeroall.
bool isVex(const Insn& i) {
    return startsWith(i.mnemonic, "vzero") ||
           (i.mnemonic[0] == 'v' && (i.operands.find("%xmm") != std::string::npos ||
                                     i.operands.find("%ymm") != std::string::npos));
}

// Why the instruction is not allowed in a build of the given level, or null.
const char* violation(const Insn& i, int level) {
    if (isFma(i.mnemonic))
        return "FMA";
    if (isAvx2OrLater(i))
        return "AVX2 or later";
    if (level < 3 && (isVex(i) || i.operands.find("%ymm") != std::string::npos))
        return "AVX";
    if (level < 2 && isSse41OrLater(i.mnemonic))
        return "SSE4.1 or later";
    if (level < 1 && (isSsse3(i.mnemonic) || isSse3(i.mnemonic)))
        return "SSE3/SSSE3";
    return nullptr;
}

TEST(FftIsa, ClassifierRecognisesEachSet) {
    EXPECT_STREQ(violation({"vfmadd231pd", "%ymm1,%ymm2,%ymm3", ""}, 3), "FMA");
    EXPECT_STREQ(violation({"vpaddd", "%ymm1,%ymm2,%ymm3", ""}, 3), "AVX2 or later");
    EXPECT_STREQ(violation({"vbroadcastsd", "%xmm0,%ymm1", ""}, 3), "AVX2 or later");
    EXPECT_EQ(violation({"vbroadcastsd", "(%rdi),%ymm1", ""}, 3), nullptr);
    EXPECT_EQ(violation({"vpermilpd", "$0x5,%ymm1,%ymm2", ""}, 3), nullptr);
    EXPECT_EQ(violation({"vaddsubpd", "%ymm1,%ymm2,%ymm3", ""}, 3), nullptr);
    EXPECT_EQ(violation({"vpxor", "%xmm0,%xmm0,%xmm0", ""}, 3), nullptr);
    EXPECT_STREQ(violation({"vmulpd", "%xmm1,%xmm2,%xmm3", ""}, 2), "AVX");
    EXPECT_STREQ(violation({"ptest", "%xmm1,%xmm2", ""}, 1), "SSE4.1 or later");
    EXPECT_EQ(violation({"palignr", "$0x4,%xmm1,%xmm2", ""}, 1), nullptr);
    EXPECT_STREQ(violation({"palignr", "$0x4,%xmm1,%xmm2", ""}, 0), "SSE3/SSSE3");
    EXPECT_STREQ(violation({"movddup", "%xmm1,%xmm2", ""}, 0), "SSE3/SSSE3");
    EXPECT_STREQ(violation({"addsubpd", "%xmm1,%xmm2", ""}, 0), "SSE3/SSSE3");
    EXPECT_EQ(violation({"movapd", "%xmm1,%xmm2", ""}, 0), nullptr);
    EXPECT_EQ(violation({"pextrw", "$0x1,%xmm1,%eax", ""}, 0), nullptr);
}

TEST(FftIsa, EveryVariantObjectStaysWithinItsInstructionSet) {
    std::vector<Build> all(std::begin(builds), std::end(builds));
    all.insert(all.end(), std::begin(dspBuilds), std::end(dspBuilds));
    for (const Build& b : all) {
        SCOPED_TRACE(b.name);
        const std::vector<std::string> objects = split(b.objects, ';');
        ASSERT_FALSE(objects.empty());
        size_t vectorInsns = 0;
        std::string bad;
        int badCount = 0;
        for (const Insn& i : disassemble(objects)) {
            if (const char* why = violation(i, b.level))
                if (++badCount <= 20)
                    bad += std::string(why) + ": " + i.line + "\n";
            if (i.operands.find("%xmm") != std::string::npos)
                ++vectorInsns;
        }
        EXPECT_EQ(badCount, 0) << bad;
        EXPECT_GT(vectorInsns, 0u) << "no vector code found: wrong objects?";
    }
}

TEST(FftIsa, TheSse2BuildUsesNoSse3EvenWhereTheOthersDo) {
    // The SSSE3 build's products use ADDSUBPD and MOVDDUP (or their VEX forms); the Sse2
    // build reaches the same results without them.
    std::set<std::string> ssse3Mnemonics;
    for (const Insn& i : disassemble(split(BVK_FFT_OBJECTS_SSSE3, ';')))
        ssse3Mnemonics.insert(i.mnemonic);
    EXPECT_TRUE(ssse3Mnemonics.count("addsubpd")) << "the check would not see SSE3 code";
}

TEST(FftIsa, VariantCodeDoesNotLeakIntoOtherBuilds) {
    // Every global or weak symbol a variant object defines is either a member (its name
    // ends with the build's suffix) or lives in the build's own namespace; anything else,
    // e.g. an inline function of a shared header compiled with this build's flags, could
    // be picked by the linker for another build's callers.
    std::vector<Build> all(std::begin(builds), std::end(builds));
    all.insert(all.end(), std::begin(dspBuilds), std::end(dspBuilds));
    for (const Build& b : all) {
        SCOPED_TRACE(b.name);
        {
            const std::vector<std::string> objects = split(b.objects, ';');
            std::istringstream in(run(std::string(BVK_FFT_NM) + " -C --defined-only" + quoted(objects)));
            std::string line;
            while (std::getline(in, line)) {
                // "address type name"
                const size_t t = line.find(' ');
                if (t == std::string::npos || t + 3 > line.size())
                    continue;
                const char type = line[t + 1];
                if (std::islower(static_cast<unsigned char>(type)) && type != 'u' && type != 'v' &&
                    type != 'w')
                    continue;  // local
                const std::string name = line.substr(t + 3);
                // AddressSanitizer's one-definition indicator of a global (the DSP kernel table).
                if (startsWith(name, "__odr_asan."))
                    continue;
                // The shared pointer to the exception personality routine, the same in
                // every object that has landing pads (ThreadSanitizer's instrumentation
                // gives the variant code some).
                if (name == "DW.ref.__gxx_personality_v0")
                    continue;
                const std::string base = name.substr(0, name.find('('));
                const bool dsp = startsWith(b.ns, "bvk_dsp_");
                const bool member = base.size() > std::strlen(b.suffix) &&
                                    base.compare(base.size() - std::strlen(b.suffix),
                                                 std::string::npos, b.suffix) == 0 &&
                                    (dsp ? base == std::string("bvk::dcdawBatchKernels") + b.suffix
                                         : base.find("::") == std::string::npos);
                const bool inNamespace = startsWith(name, b.ns) ||
                                         name.find(std::string(" ") + b.ns) != std::string::npos;
                EXPECT_TRUE(member || inNamespace) << line;
            }
        }
    }
}

}  // namespace
