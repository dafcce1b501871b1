// What the views need of their window and of the editor's palette, as two narrow
// interfaces. The window shared data (the object "ui.window-shared-data") implements
// CViewWindowServices, the dynamic palette (the object "ui.palette") CViewPalette; a
// view finds both by path in its initialisation and talks to them only through these.
#pragma once
#include <cstdint>

namespace bvk {

class CColor;
class CImageLayer;
class CString;
struct CLayerBlit;

class CViewPalette {
 public:
  CViewPalette() = default;
  CViewPalette(const CViewPalette&) = delete;
  CViewPalette& operator=(const CViewPalette&) = delete;
  virtual ~CViewPalette();

  // The colour record of a name at a gradient position from 0 to 1; never null (the
  // default colour for names the palette lacks). The record lives as long as the
  // palette.
  virtual CColor* getColor(const CString& name, double position) = 0;
  // The record handed out for names the palette lacks.
  virtual CColor* getDefaultColor() = 0;
};

class CViewWindowServices {
 public:
  CViewWindowServices() = default;
  CViewWindowServices(const CViewWindowServices&) = delete;
  CViewWindowServices& operator=(const CViewWindowServices&) = delete;
  virtual ~CViewWindowServices();

  // The animation clock: seconds since start-up, taken when the window began its
  // current frame.
  virtual double getAnimationTime() = 0;
  // A record of the request pool for one prepared layer, entered in the list of the
  // frame's pending records; it stays valid until the frame's preparation is over.
  virtual CLayerBlit* takeLayerRequest() = 0;
  // Prepares the record for drawing the layer in the colour at the opacity and the
  // window's total scale: at once when the layer is already in row format, else by
  // the preparation threads, which fetch its scaled copy first. The colour record must
  // stay alive until the frame is drawn.
  virtual void addPrepareJob(CLayerBlit* record, CImageLayer* layer, const CColor& color, bool absolute,
                             double opacity, double totalScale) = 0;
};

}  // namespace bvk
