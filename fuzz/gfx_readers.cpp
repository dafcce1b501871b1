// libFuzzer target for the graphics readers: image layers, image sets, fonts and
// brushes. Whatever a reader accepts is then drawn (layer blit, scaled copies, brush
// strokes) and written back, so that a record that passes the reader's checks but would
// make the raster read or write out of bounds is found by the address sanitizer.
//
// The first input byte chooses what the rest is fed to:
//   0  image layer (kind and stored fields) from a stream over memory (data in place)
//   1  image layer from a stream that offers no direct access (data copied)
//   2  image set content as it is after decompression
//   3  image set file (version and TOSK block)
//   4  font file
//   5  brush record
// Every buffer is allocated at its exact size.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Graphics/CBrush.h"
#include "Graphics/CColor.h"
#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Bitmaps/CPathDrawItem.h"
#include "fuzz/FuzzInput.h"

namespace {

using fuzzsupport::FuzzPlainInput;

// Copies larger than this are not asked for (a scale far from the factor).
constexpr uint64_t fuzzMaxCopyBytes = 1u << 22;

struct FuzzCanvas {
  bvk::CLinearBitmap bitmap;
  bvk::CColor color;
  FuzzCanvas() {
    // Without its canvas the target would draw nothing and find nothing: stop at once.
    if (bvk::CError* err = bitmap.setSize(64, 48, true)) {
      bvk::CError::logAndDestroy(err);
      std::abort();
    }
    color.setLinear(200, 120, 40);
  }

  void blit(const bvk::CImageLayer& layer) {
    const bvk::CIntRect full{0, 0, 64, 48};
    const bvk::CIntRect part{7, 5, 31, 17};
    for (double opacity : {1.0, 0.4}) {
      bvk::CLayerBlit b;
      bvk::CLinearBitmap::prepareLayerBlit(b, layer, color, true, opacity);
      bitmap.drawLayer(b, 0, 0, full);
      bitmap.drawLayer(b, -b.x - b.width / 2, -b.y - b.height / 2, part);
      bitmap.drawLayer(b, 40 - b.x, 30 - b.y, full);
    }
  }

  void layer(bvk::CImageLayer& l) {
    if (l.isEncoded) {
      blit(l);
    } else {
      for (double f : {l.scale, 1.5, 0.5}) {
        bvk::CScaledGeometry g;
        l.calcScaledGeometry(f, g);
        const uint64_t bytes = uint64_t(g.width > 0 ? g.width : 0) * uint64_t(g.height > 0 ? g.height : 0) *
                               uint64_t(l.bytesPerPixel > 0 ? l.bytesPerPixel : 0);
        if (bytes > fuzzMaxCopyBytes) continue;
        blit(*l.getScaled(f));
      }
    }
    bvk::CWriteSeqBuffer out;
    bvk::CError::destroy(l.write(out));
  }

  void set(bvk::CImageSet& s) {
    for (int32_t i = 0; i < s.images.count; ++i)
      if (bvk::CImage* image = s.images[i])
        for (int32_t k = 0; k < image->layers.count; ++k) layer(*image->layers[k]);
    bvk::CWriteSeqBuffer out;
    bvk::CError::destroy(s.write(out));
  }

  void brush(const bvk::CBrush& b) {
    const bvk::CPathPoint points[] = {{-30, 10}, {20.3, 17.7}, {63.9, 47.5}, {80, -20}};
    bvk::CPathDrawItem item;
    item.points = points;
    item.count = 4;
    item.color = &color;
    item.brush = &b;
    bitmap.drawBrushPolyline(item, 0, 0, bvk::CIntRect{0, 0, 64, 48});
    bitmap.stampBrushPolyline(item, 0, 0, bvk::CIntRect{3, 2, 50, 40});
    bvk::CWriteSeqBuffer out;
    bvk::CError::destroy(b.write(out));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > (1u << 22)) return 0;
  const uint8_t mode = input[0] % 6;
  std::vector<uint8_t> rest(input + 1, input + size);
  const uint8_t* d = rest.data();
  const int32_t n = static_cast<int32_t>(rest.size());
  FuzzCanvas canvas;
  switch (mode) {
    case 0:
    case 1: {
      bvk::CImageLayer layer;
      bvk::CError* err;
      if (mode == 0) {
        bvk::CMemoryReaderStatic in(d, n);
        err = layer.read(in);
      } else {
        FuzzPlainInput in(d, rest.size());
        err = layer.read(in);
      }
      // Like an image set, a caller draws only a layer that was read completely.
      if (!err) canvas.layer(layer);
      bvk::CError::destroy(err);
      break;
    }
    case 2: {
      bvk::CImageSet set;
      bvk::CByteArray content;
      content.assign(d, n);
      bvk::CError::destroy(set.readContent(static_cast<bvk::CByteArray&&>(content)));
      canvas.set(set);
      break;
    }
    case 3:
    case 4: {
      bvk::CImageSet plain;
      bvk::CFont font;
      bvk::CImageSet& set = mode == 3 ? plain : font;
      bvk::CMemoryReaderStatic in(d, n);
      bvk::CError::destroy(set.read(in));
      canvas.set(set);
      break;
    }
    case 5: {
      bvk::CBrush brush;
      bvk::CMemoryReaderStatic in(d, n);
      bvk::CError* err = brush.read(in);
      if (!err) canvas.brush(brush);
      bvk::CError::destroy(err);
      break;
    }
  }
  return 0;
}
