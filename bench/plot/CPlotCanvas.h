// A small drawing surface for the benchmarks' charts: lines, filled rectangles and text,
// drawn at once into RGB pixels (written as PNG) and into an SVG document of the same
// size. Text goes through FreeType with a DejaVu face (Debian fonts-dejavu-core); when
// the face cannot be loaded the pixels have no text (the SVG still has it).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnobench {

struct CRgb {
  uint8_t r = 0, g = 0, b = 0;
};

class CPlotCanvas {
 public:
  enum class Anchor { left, centre, right };

  CPlotCanvas(int width, int height);
  ~CPlotCanvas();
  CPlotCanvas(const CPlotCanvas&) = delete;
  CPlotCanvas& operator=(const CPlotCanvas&) = delete;

  int width() const { return m_width; }
  int height() const { return m_height; }
  // Whether text reaches the pixels.
  bool hasFont() const { return m_face != nullptr; }

  void fillRect(double x, double y, double w, double h, CRgb c);
  // A line of the given width; dash > 0 draws dashes and gaps of that length.
  void line(double x0, double y0, double x1, double y1, CRgb c, double width, double dash = 0.0);
  // Joined segments through the points (x, y pairs).
  void polyline(const std::vector<double>& xy, CRgb c, double width, double dash = 0.0);
  // A small marker centred on (x, y): 0 circle, 1 square, 2 triangle, 3 diamond.
  void marker(double x, double y, int shape, double size, CRgb c);
  // Text with its baseline at y; vertical text reads upwards, x then being its baseline.
  void text(double x, double y, const std::string& s, double size, CRgb c, Anchor anchor = Anchor::left,
            bool vertical = false, bool bold = false);
  // The advance of a text in pixels.
  double textWidth(const std::string& s, double size, bool bold = false);

  // Writes the pixels as PNG and the drawing as SVG; false with error filled in.
  bool writePng(const std::string& path, std::string& error) const;
  bool writeSvg(const std::string& path, std::string& error) const;

 private:
  void blend(int x, int y, CRgb c, double alpha);
  void disc(double x, double y, double radius, CRgb c);
  void segment(double x0, double y0, double x1, double y1, CRgb c, double width);
  void* faceFor(bool bold);

  int m_width, m_height;
  std::vector<uint8_t> m_rgb;
  std::string m_svg;
  void* m_library = nullptr;
  void* m_face = nullptr;
  void* m_boldFace = nullptr;
};

}  // namespace tarnobench
