// libFuzzer target for the compressed-block readers and the TOSK codec.
//
// The first input byte chooses what the rest is fed to:
//   0  zlib block from a positioned memory stream
//   1  zlib block from a stream that cannot tell its size
//   2  TOSK block from a compiled-in style stream (decoded in place)
//   3  TOSK block from a stream that cannot tell its size (decoded from a copy)
//   4  format-2 TOSK stream, U from the next 3 bytes
//   5  format-1 TOSK stream, U from the next 3 bytes
//   6  TOSK encode, then decode: must give back the input exactly
// The expected block id is the one in the block, so that the fuzzer reaches the
// header check and the data. Every buffer is allocated at its exact size, so that any
// access outside it is seen by the address sanitizer.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CTosk.h"
#include "Core/System/CError.h"
#include "fuzz/FuzzInput.h"

namespace {

using fuzzsupport::FuzzPlainInput;

uint32_t fuzzBlockId(const uint8_t* d, size_t n) {
  uint32_t id = 0;
  if (n >= 4) std::memcpy(&id, d, 4);
  return id;
}

void fuzzCheck(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > (1u << 24)) return 0;
  const uint8_t mode = input[0] % 7;
  // The rest in a buffer of its exact size.
  std::vector<uint8_t> rest(input + 1, input + size);
  const uint8_t* d = rest.data();
  const size_t n = rest.size();
  bvk::CByteArray out;
  bvk::CError* err = nullptr;
  switch (mode) {
    case 0: {
      bvk::CMemoryReader in(d, static_cast<int32_t>(n));
      err = in.readCompressedData(out, fuzzBlockId(d, n));
      break;
    }
    case 1: {
      FuzzPlainInput in(d, n);
      err = in.readCompressedData(out, fuzzBlockId(d, n));
      break;
    }
    case 2: {
      bvk::CMemoryReaderStatic in(d, static_cast<int32_t>(n));
      err = in.readCompressedDataTOSK(out, fuzzBlockId(d, n));
      break;
    }
    case 3: {
      FuzzPlainInput in(d, n);
      err = in.readCompressedDataTOSK(out, fuzzBlockId(d, n));
      break;
    }
    case 4:
    case 5: {
      if (n < 3) return 0;
      const uint32_t u = static_cast<uint32_t>(d[0] | d[1] << 8 | d[2] << 16);
      std::vector<uint8_t> src(d + 3, d + n);
      uint8_t* dst = static_cast<uint8_t*>(std::malloc(u ? u : 1));
      const uint32_t c = static_cast<uint32_t>(src.size());
      int32_t r;
      if (mode == 4) {
        uint32_t produced = 0;
        r = bvk::toskDecode2(src.data(), dst, c, u, &produced);
        fuzzCheck(produced <= u);
      } else {
        r = bvk::toskDecode1(src.data(), dst, c, u);
      }
      fuzzCheck(r < 0 || r == static_cast<int32_t>(u));
      std::free(dst);
      break;
    }
    case 6: {
      const uint32_t bound = bvk::toskEncodeBound(static_cast<uint32_t>(n));
      std::vector<uint8_t> enc(bound);
      const uint32_t c = bvk::toskEncode(d, static_cast<uint32_t>(n), enc.data());
      fuzzCheck(c <= bound);
      fuzzCheck((n == 0) == (c == 0));
      if (n > 0) {
        enc.resize(c);
        std::vector<uint8_t> dec(n);
        fuzzCheck(bvk::toskDecode2(enc.data(), dec.data(), c, static_cast<uint32_t>(n), nullptr) ==
                  static_cast<int32_t>(n));
        fuzzCheck(dec == rest);
      }
      break;
    }
  }
  // A successful read yields exactly the block's U bytes.
  if (!err && mode <= 3 && n >= 8) {
    uint32_t u = 0;
    std::memcpy(&u, d + 4, 4);
    fuzzCheck(out.size == static_cast<int32_t>(u));
  }
  bvk::CError::destroy(err);
  return 0;
}
