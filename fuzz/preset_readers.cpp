// libFuzzer target for the preset and bank readers (preset files, bank files and the
// compiled-in preset lists).
//
// The first input byte chooses what the rest is fed to:
//   0  one preset, stream form          3  one bank, stream form
//   1  one preset, 'aprs' block          4  one bank, 'abnk' block
//   2  one preset from a stream that     5  a preset list, stream form
//      cannot tell its size              6  a preset list, 'alst' block
//                                        7  one bank from a stream that cannot tell its size
// Whatever a reader accepts must save and read back. Text that is not valid UTF-8 is
// read leniently and may be written back differently (code points beyond Unicode are
// dropped, keys then sort differently), so the check is that the saved form is stable
// from its first save on: saving what was read back gives the same bytes again.
#include <cstdlib>
#include <vector>

#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "fuzz/FuzzInput.h"

namespace {

using bvk::CAudioPreset;
using bvk::CAudioPresetBank;
using bvk::CByteArray;
using bvk::CError;
using bvk::CMemoryReader;
using bvk::CWriteSeqBuffer;
using fuzzsupport::FuzzPlainInput;

void fuzzCheck(bool ok) {
  if (!ok) std::abort();
}

template <class Save>
CByteArray saved(Save&& save) {
  CWriteSeqBuffer out;
  fuzzCheck(save(out) == nullptr);
  CByteArray bytes;
  out.moveTo(bytes);
  return bytes;
}

bool same(const CByteArray& a, const CByteArray& b) {
  if (a.size != b.size) return false;
  for (int32_t i = 0; i < a.size; ++i)
    if (a.data[i] != b.data[i]) return false;
  return true;
}

// Saves the object, reads the bytes back into a fresh one and returns its saved form.
template <class T>
CByteArray reloaded(const T& object) {
  const CByteArray bytes = saved([&](CWriteSeqBuffer& o) { return object.save(o); });
  T again;
  CMemoryReader in(bytes.data, bytes.size);
  fuzzCheck(again.load(in) == nullptr);
  return saved([&](CWriteSeqBuffer& o) { return again.save(o); });
}

// A preset or bank accepted once has a saved form that reads back to itself.
template <class T>
void checkStable(const T& object) {
  const CByteArray second = reloaded(object);
  T third;
  CMemoryReader in(second.data, second.size);
  fuzzCheck(third.load(in) == nullptr);
  fuzzCheck(same(second, saved([&](CWriteSeqBuffer& o) { return third.save(o); })));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > (1u << 22)) return 0;
  const uint8_t mode = input[0] % 8;
  std::vector<uint8_t> rest(input + 1, input + size);
  const uint8_t* d = rest.data();
  const int32_t n = static_cast<int32_t>(rest.size());
  CError* err = nullptr;
  if (mode <= 2) {
    CAudioPreset preset;
    if (mode == 2) {
      FuzzPlainInput in(d, rest.size());
      err = preset.load(in);
    } else {
      CMemoryReader in(d, n);
      err = mode == 0 ? preset.load(in) : preset.loadBlock(in);
    }
    if (!err) checkStable(preset);
  } else {
    CAudioPresetBank bank;
    int32_t flag = 0;
    if (mode == 7) {
      FuzzPlainInput in(d, rest.size());
      err = bank.load(in);
    } else {
      CMemoryReader in(d, n);
      switch (mode) {
        case 3: err = bank.load(in); break;
        case 4: err = bank.loadBlock(in); break;
        case 5: err = bank.loadList(in, flag); break;
        default: err = bank.loadListBlock(in, flag); break;
      }
    }
    if (!err) {
      if ((mode == 5 || mode == 6) && flag < 1) fuzzCheck(bank.getCount() == 0);
      checkStable(bank);
    }
  }
  CError::destroy(err);
  return 0;
}
