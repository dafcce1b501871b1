#include "bench/plot/CPlotCanvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "png/PngFile.h"

namespace tarnobench {

namespace {

const char* const regularFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const boldFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::string svgColour(CRgb c) {
  char s[16];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", c.r, c.g, c.b);
  return s;
}

std::string num(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%.2f", v);
  return s;
}

std::string escaped(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '&') out += "&amp;";
    else if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '"') out += "&quot;";
    else out += ch;
  }
  return out;
}

// The code points of UTF-8 text (a broken sequence gives '?').
std::vector<uint32_t> codePoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (more < 0 || i + static_cast<size_t>(more) >= s.size() + (more == 0 ? 1 : 0)) {
      out.push_back('?');
      ++i;
      continue;
    }
    uint32_t cp = more == 0 ? b : b & (0x3F >> more);
    for (int k = 1; k <= more; ++k) cp = cp << 6 | (static_cast<uint8_t>(s[i + static_cast<size_t>(k)]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(more) + 1;
  }
  return out;
}

}  // namespace

CPlotCanvas::CPlotCanvas(int width, int height)
    : m_width(width), m_height(height), m_rgb(static_cast<size_t>(width * height * 3), 255) {
  char head[256];
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                "font-family=\"DejaVu Sans, sans-serif\">\n<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n",
                width, height, width, height, width, height);
  m_svg = head;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  m_library = library;
  FT_Face face = nullptr;
  if (FT_New_Face(library, regularFace, 0, &face) == 0) m_face = face;
  FT_Face bold = nullptr;
  if (FT_New_Face(library, boldFace, 0, &bold) == 0) m_boldFace = bold;
}

CPlotCanvas::~CPlotCanvas() {
  if (m_boldFace) FT_Done_Face(static_cast<FT_Face>(m_boldFace));
  if (m_face) FT_Done_Face(static_cast<FT_Face>(m_face));
  if (m_library) FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

void CPlotCanvas::blend(int x, int y, CRgb c, double alpha) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height || alpha <= 0.0) return;
  alpha = std::min(alpha, 1.0);
  uint8_t* p = &m_rgb[static_cast<size_t>((y * m_width + x) * 3)];
  const uint8_t src[3] = {c.r, c.g, c.b};
  for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(p[k] + (src[k] - p[k]) * alpha));
}

void CPlotCanvas::fillRect(double x, double y, double w, double h, CRgb c) {
  for (int py = static_cast<int>(std::lround(y)); py < static_cast<int>(std::lround(y + h)); ++py)
    for (int px = static_cast<int>(std::lround(x)); px < static_cast<int>(std::lround(x + w)); ++px) blend(px, py, c, 1.0);
  m_svg += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
           "\" fill=\"" + svgColour(c) + "\"/>\n";
}

// Coverage by distance from the segment, half a pixel of smoothing on each side.
void CPlotCanvas::segment(double x0, double y0, double x1, double y1, CRgb c, double width) {
  const double r = 0.5 * width;
  const int xa = static_cast<int>(std::floor(std::min(x0, x1) - r - 1)), xb = static_cast<int>(std::ceil(std::max(x0, x1) + r + 1));
  const int ya = static_cast<int>(std::floor(std::min(y0, y1) - r - 1)), yb = static_cast<int>(std::ceil(std::max(y0, y1) + r + 1));
  const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  for (int py = ya; py <= yb; ++py)
    for (int px = xa; px <= xb; ++px) {
      const double qx = px + 0.5 - x0, qy = py + 0.5 - y0;
      const double t = len2 > 0.0 ? std::clamp((qx * dx + qy * dy) / len2, 0.0, 1.0) : 0.0;
      const double d = std::hypot(qx - t * dx, qy - t * dy);
      blend(px, py, c, std::clamp(r + 0.5 - d, 0.0, 1.0));
    }
}

void CPlotCanvas::disc(double x, double y, double radius, CRgb c) { segment(x, y, x, y, c, 2.0 * radius); }

void CPlotCanvas::line(double x0, double y0, double x1, double y1, CRgb c, double width, double dash) {
  polyline({x0, y0, x1, y1}, c, width, dash);
}

void CPlotCanvas::polyline(const std::vector<double>& xy, CRgb c, double width, double dash) {
  if (xy.size() < 4) return;
  // Pixels: dashes carry their phase from one segment to the next.
  double phase = 0.0;
  for (size_t i = 2; i + 1 < xy.size(); i += 2) {
    const double x0 = xy[i - 2], y0 = xy[i - 1], x1 = xy[i], y1 = xy[i + 1];
    const double len = std::hypot(x1 - x0, y1 - y0);
    if (dash <= 0.0 || len <= 0.0) {
      segment(x0, y0, x1, y1, c, width);
      continue;
    }
    double at = 0.0;
    while (at < len) {
      const double inPeriod = std::fmod(phase, 2.0 * dash);
      const double step = std::min(len - at, (inPeriod < dash ? dash : 2.0 * dash) - inPeriod);
      if (inPeriod < dash) {
        const double a = at / len, b = (at + step) / len;
        segment(x0 + a * (x1 - x0), y0 + a * (y1 - y0), x0 + b * (x1 - x0), y0 + b * (y1 - y0), c, width);
      }
      at += step;
      phase += step;
    }
  }
  std::string points;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) points += (i ? " " : "") + num(xy[i]) + "," + num(xy[i + 1]);
  m_svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + svgColour(c) + "\" stroke-width=\"" +
           num(width) + "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"" +
           (dash > 0.0 ? " stroke-dasharray=\"" + num(dash) + "\"" : std::string()) + "/>\n";
}

void CPlotCanvas::marker(double x, double y, int shape, double size, CRgb c) {
  const double h = 0.5 * size;
  std::string svg;
  switch (shape % 4) {
    case 0:
      disc(x, y, h, c);
      svg = "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(h) + "\"";
      break;
    case 1:
      for (double k = -h; k <= h; k += 0.5) segment(x - h, y + k, x + h, y + k, c, 1.0);
      svg = "<rect x=\"" + num(x - h) + "\" y=\"" + num(y - h) + "\" width=\"" + num(size) + "\" height=\"" + num(size) + "\"";
      break;
    case 2:
      for (double k = 0.0; k <= size; k += 0.5) {
        const double w = h * k / size;
        segment(x - w, y - h + k, x + w, y - h + k, c, 1.0);
      }
      svg = "<polygon points=\"" + num(x) + "," + num(y - h) + " " + num(x + h) + "," + num(y + h) + " " + num(x - h) +
            "," + num(y + h) + "\"";
      break;
    default:
      for (double k = -h; k <= h; k += 0.5) {
        const double w = h - std::fabs(k);
        segment(x - w, y + k, x + w, y + k, c, 1.0);
      }
      svg = "<polygon points=\"" + num(x) + "," + num(y - h) + " " + num(x + h) + "," + num(y) + " " + num(x) + "," +
            num(y + h) + " " + num(x - h) + "," + num(y) + "\"";
      break;
  }
  m_svg += svg + " fill=\"" + svgColour(c) + "\"/>\n";
}

void* CPlotCanvas::faceFor(bool bold) { return bold && m_boldFace ? m_boldFace : m_face; }

double CPlotCanvas::textWidth(const std::string& s, double size, bool bold) {
  auto face = static_cast<FT_Face>(faceFor(bold));
  if (!face) return 0.55 * size * static_cast<double>(s.size());
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(size)));
  double w = 0.0;
  for (uint32_t cp : codePoints(s))
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0) w += static_cast<double>(face->glyph->advance.x) / 64.0;
  return w;
}

void CPlotCanvas::text(double x, double y, const std::string& s, double size, CRgb c, Anchor anchor, bool vertical,
                       bool bold) {
  const double w = textWidth(s, size, bold);
  const double shift = anchor == Anchor::left ? 0.0 : anchor == Anchor::centre ? -0.5 * w : -w;
  const char* svgAnchor = anchor == Anchor::left ? "start" : anchor == Anchor::centre ? "middle" : "end";
  m_svg += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-size=\"" + num(size) + "\" fill=\"" + svgColour(c) +
           "\" text-anchor=\"" + svgAnchor + "\"" + (bold ? " font-weight=\"bold\"" : "") +
           (vertical ? " transform=\"rotate(-90 " + num(x) + " " + num(y) + ")\"" : std::string()) + ">" + escaped(s) +
           "</text>\n";
  auto face = static_cast<FT_Face>(faceFor(bold));
  if (!face) return;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(size)));
  double pen = shift;
  for (uint32_t cp : codePoints(s)) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    for (unsigned row = 0; row < bm.rows; ++row)
      for (unsigned col = 0; col < bm.width; ++col) {
        const uint8_t a = bm.buffer[row * static_cast<unsigned>(std::abs(bm.pitch)) + col];
        if (!a) continue;
        // Offsets along the text (dx) and below its baseline (dy).
        const double dx = pen + g->bitmap_left + col, dy = static_cast<double>(row) - g->bitmap_top;
        const double px = vertical ? x + dy : x + dx, py = vertical ? y - dx : y + dy;
        blend(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)), c, a / 255.0);
      }
    pen += static_cast<double>(g->advance.x) / 64.0;
  }
}

bool CPlotCanvas::writePng(const std::string& path, std::string& error) const {
  tarnopng::Image image;
  image.width = m_width;
  image.height = m_height;
  image.rgba.resize(static_cast<size_t>(m_width * m_height * 4));
  for (size_t i = 0, n = static_cast<size_t>(m_width * m_height); i < n; ++i) {
    image.rgba[i * 4] = m_rgb[i * 3];
    image.rgba[i * 4 + 1] = m_rgb[i * 3 + 1];
    image.rgba[i * 4 + 2] = m_rgb[i * 3 + 2];
    image.rgba[i * 4 + 3] = 255;
  }
  return tarnopng::write(path, image, error);
}

bool CPlotCanvas::writeSvg(const std::string& path, std::string& error) const {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    error = "cannot write " + path;
    return false;
  }
  const std::string doc = m_svg + "</svg>\n";
  const bool ok = std::fwrite(doc.data(), 1, doc.size(), f) == doc.size();
  if (std::fclose(f) != 0 || !ok) {
    error = "writing " + path + " failed";
    return false;
  }
  return true;
}

}  // namespace tarnobench
