// The VST 3 adapter's pure rules, apart from any instance: the standard speaker
// arrangements by channel count and the speakers' names, the answer to a host's bus
// arrangement request, the thinning of a host's parameter queue, and the text
// conversion between framework strings and the SDK's 128-unit strings.
#pragma once
#include <cstdint>

#include "pluginterfaces/vst/vsttypes.h"

namespace bvk {
class CString;
class CStringArray;
}  // namespace bvk

struct CVst3Layout {
  using Arrangement = Steinberg::Vst::SpeakerArrangement;

  // Most points of one parameter queue that reach the core per host block.
  static constexpr int32_t maxQueuePoints = 32;
  // Bits of the mono and stereo arrangements.
  static constexpr Arrangement mono = 0x80000;
  static constexpr Arrangement stereo = 0x3;

  // The arrangement of the largest standard layout (mono to 7.1) whose channel count
  // is not above n; mono for n below 1.
  static Arrangement standardArrangement(int32_t n);
  // Name of the speaker of a bit of the mask ("L", "R", "C", ...); empty from bit 28 on.
  static const char* speakerName(int32_t bit);
  // The names of the set bits of an arrangement, lowest bit first (appended).
  static void speakerNames(Arrangement arrangement, bvk::CStringArray& names);
  static int32_t channelCount(Arrangement arrangement);

  // What the plug-in offers for a host's arrangement request.
  struct CBusChoice {
    Arrangement input = stereo;
    Arrangement output = stereo;
    Arrangement sidechain = 0;  // 0: no channels (or no side-chain bus)
    bool accepted = true;    // exactly what was asked
  };
  // False (choice untouched) when there is no input or no output; else the choice for
  // maxChannels internal channels, a side-chain when the plug-in has one, and whether
  // inputs and outputs must have the same count. The side-chain takes the request's
  // second input (an empty one: no channels); without one it stays as choice holds it.
  static bool chooseBuses(const Arrangement* inputs, int32_t numIns, const Arrangement* outputs, int32_t numOuts,
                          int32_t maxChannels, bool useSidechain, bool symmetric, CBusChoice& choice);

  // The point numbers of a queue of count points that reach the core: at most
  // maxQueuePoints, spread evenly, the last always included. Returns how many.
  static int32_t thinQueue(int32_t count, int32_t points[maxQueuePoints]);

  // Framework text to the SDK's string (narrowed to low bytes, one unit per byte, cut
  // to 127 units plus the zero).
  static void toString128(const bvk::CString& text, Steinberg::Vst::TChar* out);
  // SDK text (up to the first zero, at most max units) to a framework string, each
  // unit one character.
  static bvk::CString fromString128(const Steinberg::Vst::TChar* text, int32_t max = 128);
};
