#include "Audio/VST/Adapter/CVst3Layout.h"

#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"

namespace {

using Arrangement = CVst3Layout::Arrangement;

struct CStandardRow {
  int32_t channels;
  Arrangement mask;
};

// Searched from the top for the first row whose count is not above the wanted one.
constexpr CStandardRow standardRows[] = {
    {8, 0x63F},  // 7.1 music: L R C Lfe Ls Rs Sl Sr
    {7, 0x63B},  // 6.1 music: L R Lfe Ls Rs Sl Sr
    {6, 0x3F},   // 5.1: L R C Lfe Ls Rs
    {5, 0x3B},   // 4.1 music: L R Lfe Ls Rs
    {4, 0x10B},  // 3.1 music: L R Lfe Cs
    {3, 0x103},  // 3.0 music: L R Cs
    {2, 0x3},    // stereo
    {1, 0x80000} // mono
};

constexpr const char* speakerNameTable[28] = {"L",   "R",   "C",   "Lfe", "Ls",  "Rs",   "Lc",  "Rc",  "S",   "Sl",
                                              "Sr",  "Tm",  "Tfl", "Tfc", "Tfr", "Trl",  "Trc", "Trr", "Lfe2", "M",
                                              "B-W", "B-X", "B-Y", "B-Z", "Tsl", "Tsr", "Lcs", "Rcs"};

}  // namespace

Arrangement CVst3Layout::standardArrangement(int32_t n) {
  for (const CStandardRow& row : standardRows)
    if (row.channels <= n) return row.mask;
  return mono;
}

const char* CVst3Layout::speakerName(int32_t bit) {
  return bit >= 0 && bit < 28 ? speakerNameTable[bit] : "";
}

void CVst3Layout::speakerNames(Arrangement arrangement, bvk::CStringArray& names) {
  for (int32_t bit = 0; bit < 64; ++bit)
    if (arrangement & (Arrangement(1) << bit)) names.add(speakerName(bit));
}

int32_t CVst3Layout::channelCount(Arrangement arrangement) { return __builtin_popcountll(arrangement); }

bool CVst3Layout::chooseBuses(const Arrangement* inputs, int32_t numIns, const Arrangement* outputs, int32_t numOuts,
                              int32_t maxChannels, bool useSidechain, bool symmetric, CBusChoice& choice) {
  if (numIns < 1 || numOuts < 1 || !inputs || !outputs) return false;
  int32_t nIn = channelCount(inputs[0]);
  int32_t nOut = channelCount(outputs[0]);
  // A request without a side-chain entry leaves the side-chain as the choice has it.
  const bool sideAsked = numIns >= 2 && useSidechain;
  const int32_t nSc = sideAsked ? channelCount(inputs[1]) : 0;
  Arrangement scArr = sideAsked ? inputs[1] : choice.sidechain;
  bool accepted = true;
  Arrangement inArr = inputs[0];
  Arrangement outArr = outputs[0];
  if (nIn == 0 || nIn > maxChannels) {
    nIn = maxChannels;
    inArr = standardArrangement(maxChannels);
    accepted = false;
  }
  if (nOut > maxChannels) {
    nOut = maxChannels;
    outArr = standardArrangement(maxChannels);
    accepted = false;
  }
  if (nSc >= 3) {
    scArr = stereo;
    accepted = false;
  }
  if (nIn != nOut) {
    if (symmetric) {
      inArr = outArr = standardArrangement(nIn > nOut ? nIn : nOut);
      accepted = false;
    } else if (nIn != 1 && nOut != 2) {
      inArr = mono;
      outArr = stereo;
      accepted = false;
    }
  }
  choice.input = inArr;
  choice.output = outArr;
  choice.sidechain = scArr;
  choice.accepted = accepted;
  return true;
}

int32_t CVst3Layout::thinQueue(int32_t count, int32_t points[maxQueuePoints]) {
  if (count <= 0) return 0;
  const int32_t n = count < maxQueuePoints ? count : maxQueuePoints;
  for (int32_t k = 0; k + 1 < n; ++k)
    points[k] = static_cast<int32_t>(static_cast<int64_t>(k) * count / n);
  points[n - 1] = count - 1;
  return n;
}

void CVst3Layout::toString128(const bvk::CString& text, Steinberg::Vst::TChar* out) {
  const int32_t n = text.length() < 127 ? text.length() : 127;
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<Steinberg::Vst::TChar>(text.charAt(i) & 0xFF);
  out[n] = 0;
}

bvk::CString CVst3Layout::fromString128(const Steinberg::Vst::TChar* text, int32_t max) {
  bvk::CString s;
  if (!text) return s;
  for (int32_t i = 0; i < max && text[i] != 0; ++i) s.appendCode(static_cast<uint16_t>(text[i]));
  return s;
}
