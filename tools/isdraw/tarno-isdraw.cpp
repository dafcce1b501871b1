// tarno-isdraw: draws the layers of an image set from a text description and writes
// them as PNG files with the manifest that tarno-isc compiles.
//
//   tarno-isdraw DESCRIPTION MANIFEST
//
// The PNG files go beside MANIFEST, named after it. README.md beside this file
// describes the language. The tool rasterises with its own anti-aliasing (4 x 4
// samples a pixel), so the art does not depend on a graphics library.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "png/PngFile.h"
#include "tools/StandardDescriptors.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Failure {
  std::string text;
};

// ---- expressions: numbers, variables, + - * / and parentheses --------------------------------

class Expr {
 public:
  Expr(const std::string& text, const std::map<std::string, double>& vars) : m_s(text), m_vars(vars) {}
  bool eval(double& out) {
    m_ok = true;
    out = sum();
    return m_ok && m_i == m_s.size();
  }

 private:
  double sum() {
    double v = product();
    while (m_i < m_s.size() && (m_s[m_i] == '+' || m_s[m_i] == '-')) {
      const char op = m_s[m_i++];
      const double r = product();
      v = op == '+' ? v + r : v - r;
    }
    return v;
  }
  double product() {
    double v = unary();
    while (m_i < m_s.size() && (m_s[m_i] == '*' || m_s[m_i] == '/')) {
      const char op = m_s[m_i++];
      const double r = unary();
      if (op == '/' && r == 0.0) m_ok = false;
      v = op == '*' ? v * r : (r != 0.0 ? v / r : 0.0);
    }
    return v;
  }
  double unary() {
    if (m_i < m_s.size() && m_s[m_i] == '-') {
      ++m_i;
      return -unary();
    }
    if (m_i < m_s.size() && m_s[m_i] == '(') {
      ++m_i;
      const double v = sum();
      if (m_i >= m_s.size() || m_s[m_i] != ')') m_ok = false;
      ++m_i;
      return v;
    }
    if (m_i < m_s.size() && (std::isalpha(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '_')) {
      size_t j = m_i;
      while (j < m_s.size() && (std::isalnum(static_cast<unsigned char>(m_s[j])) || m_s[j] == '_')) ++j;
      const auto it = m_vars.find(m_s.substr(m_i, j - m_i));
      m_i = j;
      if (it == m_vars.end()) {
        m_ok = false;
        return 0.0;
      }
      return it->second;
    }
    const char* start = m_s.c_str() + m_i;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start) {
      m_ok = false;
      return 0.0;
    }
    m_i += static_cast<size_t>(end - start);
    return v;
  }

  std::string m_s;
  const std::map<std::string, double>& m_vars;
  size_t m_i = 0;
  bool m_ok = true;
};

// ---- canvases -------------------------------------------------------------------------------

enum class Format { coverage, value, rgba };

// A layer being drawn: premultiplied channels in 0..1 (value layers use c[0] for the
// palette index scaled to 0..1, rgba layers c[0..2]), alpha in a.
struct Canvas {
  Format format = Format::coverage;
  int width = 0, height = 0;  // pixels
  std::vector<double> c[3];
  std::vector<double> a;

  void setup(Format f, int w, int h) {
    format = f;
    width = w;
    height = h;
    for (auto& ch : c) ch.assign(static_cast<size_t>(w) * h, 0.0);
    a.assign(static_cast<size_t>(w) * h, 0.0);
  }
  // Source-over with a colour (channels 0..1, not premultiplied) at a coverage.
  void blend(size_t i, const double col[3], double alpha) {
    if (alpha <= 0.0) return;
    for (int k = 0; k < 3; ++k) c[k][i] = col[k] * alpha + c[k][i] * (1.0 - alpha);
    a[i] = alpha + a[i] * (1.0 - alpha);
  }
  void erase(size_t i, double amount) {
    for (auto& ch : c) ch[i] *= 1.0 - amount;
    a[i] *= 1.0 - amount;
  }
};

// The paint of the next shapes: a flat colour or a vertical or radial gradient between
// two colours (for value layers the "colour" is the palette index), with an alpha.
struct Paint {
  enum Kind { flat, vertical, radial } kind = flat;
  double c0[3] = {1, 1, 1}, c1[3] = {1, 1, 1};
  double alpha = 1.0;
  double p0 = 0, p1 = 1, cx = 0, cy = 0;  // gradient span (design units)
  bool erase = false;

  void at(double x, double y, double out[3]) const {
    double t = 0.0;
    if (kind == vertical)
      t = p1 != p0 ? (y - p0) / (p1 - p0) : 0.0;
    else if (kind == radial)
      t = p0 > 0 ? std::hypot(x - cx, y - cy) / p0 : 0.0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    for (int k = 0; k < 3; ++k) out[k] = c0[k] + (c1[k] - c0[k]) * t;
  }
};

// A shape as an inside test in design units.
struct Shape {
  virtual ~Shape() = default;
  virtual bool inside(double x, double y) const = 0;
};

struct RectShape : Shape {
  double x, y, w, h, r;
  RectShape(double x_, double y_, double w_, double h_, double r_) : x(x_), y(y_), w(w_), h(h_), r(r_) {}
  bool inside(double px, double py) const override {
    if (px < x || py < y || px >= x + w || py >= y + h) return false;
    if (r <= 0) return true;
    const double qx = px < x + r ? x + r - px : (px > x + w - r ? px - (x + w - r) : 0.0);
    const double qy = py < y + r ? y + r - py : (py > y + h - r ? py - (y + h - r) : 0.0);
    return qx * qx + qy * qy <= r * r;
  }
};

// An annulus, optionally only between two angles (degrees clockwise from 12 o'clock).
struct RingShape : Shape {
  double cx, cy, r0, r1, a0, a1;
  bool partial;
  RingShape(double cx_, double cy_, double r0_, double r1_, double a0_, double a1_, bool p)
      : cx(cx_), cy(cy_), r0(r0_), r1(r1_), a0(a0_), a1(a1_), partial(p) {}
  bool inside(double px, double py) const override {
    const double dx = px - cx, dy = py - cy;
    const double d2 = dx * dx + dy * dy;
    if (d2 > r1 * r1 || (r0 > 0.0 && d2 < r0 * r0)) return false;
    if (!partial) return true;
    double ang = std::atan2(dx, -dy) * 180.0 / kPi;  // 0 up, clockwise
    while (ang < a0) ang += 360.0;
    while (ang >= a0 + 360.0) ang -= 360.0;
    return ang <= a1;
  }
};

struct LineShape : Shape {
  double x0, y0, x1, y1, hw;
  LineShape(double a, double b, double c, double d, double w) : x0(a), y0(b), x1(c), y1(d), hw(w / 2) {}
  bool inside(double px, double py) const override {
    const double dx = x1 - x0, dy = y1 - y0;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0.0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
    return ex * ex + ey * ey <= hw * hw;
  }
};

struct PolyShape : Shape {
  std::vector<double> pts;
  bool inside(double px, double py) const override {
    bool in = false;
    const size_t n = pts.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const double xi = pts[2 * i], yi = pts[2 * i + 1], xj = pts[2 * j], yj = pts[2 * j + 1];
      if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  }
};

// Several shapes as one (their union), so that overlapping parts blend once.
struct UnionShape : Shape {
  std::vector<std::unique_ptr<Shape>> parts;
  bool inside(double px, double py) const override {
    for (const auto& p : parts)
      if (p->inside(px, py)) return true;
    return false;
  }
};

// ---- the description ------------------------------------------------------------------------

struct Line {
  int number = 0;
  std::vector<std::string> words;
};

struct LayerOut {
  int kind = 0;
  Format format = Format::coverage;
  double x = 0, y = 0;  // design units
  std::string options;  // passed through to the manifest
  Canvas canvas;
};

struct ImageOut {
  int index = 0;
  std::vector<LayerOut> layers;
};

struct FramePlan {
  double w = 0, h = 0, left = 0, top = 0, right = 0, bottom = 0;
  int first = 0;
  std::string name;
};

class Drawer {
 public:
  explicit Drawer(std::string source) : m_source(std::move(source)) {}

  void load() {
    std::ifstream in(m_source);
    if (!in) throw Failure{m_source + ": cannot read the file"};
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      const size_t hash = text.find('#');
      if (hash != std::string::npos) text.erase(hash);
      std::istringstream words(text);
      Line line;
      line.number = number;
      for (std::string w; words >> w;) line.words.push_back(w);
      if (!line.words.empty()) m_lines.push_back(std::move(line));
    }
  }

  void run() {
    std::map<std::string, double> vars;
    size_t i = 0;
    block(i, m_lines.size(), vars);
    if (m_frame) throw Failure{m_source + ": frame without endframe"};
  }

  void write(const std::string& manifest) const {
    const size_t slash = manifest.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : manifest.substr(0, slash + 1);
    std::string stem = slash == std::string::npos ? manifest : manifest.substr(slash + 1);
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos) stem.erase(dot);
    std::ostringstream m;
    m << "# Drawn by tarno-isdraw from " << m_source << "\n";
    m << "scale " << m_scale << "\n";
    for (const ImageOut& img : m_images) {
      m << "image " << img.index << "\n";
      for (size_t l = 0; l < img.layers.size(); ++l) {
        const LayerOut& layer = img.layers[l];
        const std::string file = stem + "-" + std::to_string(img.index) + "-" + std::to_string(l) + ".png";
        writePng(folder + file, layer.canvas);
        const char* format = layer.format == Format::coverage ? "coverage" : layer.format == Format::value ? "value" : "rgba";
        m << "layer " << layer.kind << " " << format << " " << file;
        const long x = std::lround(layer.x * m_scale), y = std::lround(layer.y * m_scale);
        if (x) m << " x=" << x;
        if (y) m << " y=" << y;
        if (!layer.options.empty()) m << layer.options;
        m << "\n";
      }
    }
    for (const auto& r : m_ranges) m << "range " << r.first << " " << r.second.first << " " << r.second.second << "\n";
    std::ofstream out(manifest, std::ios::trunc);
    out << m.str();
    if (!out) throw Failure{manifest + ": cannot write the file"};
  }

 private:
  [[noreturn]] void fail(const Line& line, const std::string& what) const {
    throw Failure{m_source + ":" + std::to_string(line.number) + ": " + what};
  }

  double num(const Line& line, size_t k, const std::map<std::string, double>& vars) const {
    if (k >= line.words.size()) fail(line, "'" + line.words[0] + "' needs more values");
    double v = 0;
    Expr e(line.words[k], vars);
    if (!e.eval(v)) fail(line, "bad number '" + line.words[k] + "'");
    return v;
  }

  // Runs lines [i, end), expanding repeat blocks.
  void block(size_t& i, size_t end, std::map<std::string, double>& vars) {
    while (i < end) {
      const Line& line = m_lines[i];
      if (line.words[0] == "repeat") {
        if (line.words.size() != 4) fail(line, "repeat takes a variable, a first and a last value");
        const std::string var = line.words[1];
        const long from = std::lround(num(line, 2, vars)), to = std::lround(num(line, 3, vars));
        size_t close = i + 1;
        for (int depth = 1; close < end; ++close) {
          if (m_lines[close].words[0] == "repeat") ++depth;
          if (m_lines[close].words[0] == "end" && --depth == 0) break;
        }
        if (close >= end) fail(line, "repeat without end");
        for (long k = from; k <= to; ++k) {
          auto inner = vars;
          inner[var] = static_cast<double>(k);
          size_t j = i + 1;
          block(j, close, inner);
        }
        i = close + 1;
        continue;
      }
      if (line.words[0] == "end") fail(line, "end without repeat");
      command(line, vars);
      ++i;
    }
  }

  void command(const Line& line, const std::map<std::string, double>& vars) {
    const std::string& w = line.words[0];
    if (w == "scale") {
      if (!m_images.empty()) fail(line, "scale must come before the first image");
      m_scale = num(line, 1, vars);
      if (!(m_scale > 0)) fail(line, "scale must be positive");
    } else if (w == "image") {
      finishFrameCheck(line);
      // image [@INDEX] [NAME]
      int index = m_next;
      size_t k = 1;
      if (k < line.words.size() && line.words[k][0] == '@') {
        Expr e(line.words[k].substr(1), vars);
        double v = 0;
        if (!e.eval(v) || v < m_next) fail(line, "image index must be a number not below the next free index");
        index = static_cast<int>(std::lround(v));
        ++k;
      }
      m_images.push_back(ImageOut{index, {}});
      m_current = nullptr;
      m_next = index + 1;
      if (k < line.words.size()) m_ranges[line.words[k]] = {index, index};
    } else if (w == "range") {
      if (line.words.size() != 4) fail(line, "range takes a name, a first and a last image");
      m_ranges[line.words[1]] = {static_cast<int>(std::lround(num(line, 2, vars))),
                                 static_cast<int>(std::lround(num(line, 3, vars)))};
    } else if (w == "layer") {
      layer(line, vars);
    } else if (w == "frame") {
      finishFrameCheck(line);
      FramePlan f;
      f.w = num(line, 1, vars);
      f.h = num(line, 2, vars);
      f.left = num(line, 3, vars);
      f.top = num(line, 4, vars);
      f.right = num(line, 5, vars);
      f.bottom = num(line, 6, vars);
      if (line.words.size() > 8) fail(line, "frame takes a size, four corner sizes and an optional range name");
      if (line.words.size() == 8) f.name = line.words[7];
      if (f.left + f.right >= f.w || f.top + f.bottom >= f.h) fail(line, "the corners leave no edge");
      f.first = m_next;
      m_frame = std::make_unique<FramePlan>(f);
      m_frameLayers.clear();
      m_current = nullptr;
    } else if (w == "endframe") {
      if (!m_frame) fail(line, "endframe without frame");
      sliceFrame(line);
    } else if (w == "paint" || w == "erase") {
      // paint V|R,G,B [ALPHA]   erase [AMOUNT]
      m_paint = Paint();
      if (w == "erase") {
        m_paint.erase = true;
        m_paint.alpha = line.words.size() > 1 ? num(line, 1, vars) / 255.0 : 1.0;
      } else {
        color(line, 1, vars, m_paint.c0);
        std::copy(m_paint.c0, m_paint.c0 + 3, m_paint.c1);
        m_paint.alpha = line.words.size() > 2 ? num(line, 2, vars) / 255.0 : 1.0;
      }
    } else if (w == "vgrad") {
      // vgrad TOP-COLOUR BOTTOM-COLOUR Y0 Y1 [ALPHA]
      m_paint = Paint();
      m_paint.kind = Paint::vertical;
      color(line, 1, vars, m_paint.c0);
      color(line, 2, vars, m_paint.c1);
      m_paint.p0 = num(line, 3, vars);
      m_paint.p1 = num(line, 4, vars);
      m_paint.alpha = line.words.size() > 5 ? num(line, 5, vars) / 255.0 : 1.0;
    } else if (w == "rgrad") {
      // rgrad CENTRE-COLOUR EDGE-COLOUR CX CY R [ALPHA]
      m_paint = Paint();
      m_paint.kind = Paint::radial;
      color(line, 1, vars, m_paint.c0);
      color(line, 2, vars, m_paint.c1);
      m_paint.cx = num(line, 3, vars);
      m_paint.cy = num(line, 4, vars);
      m_paint.p0 = num(line, 5, vars);
      m_paint.alpha = line.words.size() > 6 ? num(line, 6, vars) / 255.0 : 1.0;
    } else if (w == "rotate") {
      // rotate DEGREES [CX CY]: turns the next shapes clockwise around a centre (default the layer's).
      m_rotation = num(line, 1, vars);
      if (line.words.size() > 2) {
        m_rotCx = num(line, 2, vars);
        m_rotCy = num(line, 3, vars);
      } else {
        m_rotCx = m_layerW / 2;
        m_rotCy = m_layerH / 2;
      }
    } else if (w == "rect") {
      const double r = line.words.size() > 5 ? num(line, 5, vars) : 0.0;
      fill(line, RectShape(num(line, 1, vars), num(line, 2, vars), num(line, 3, vars), num(line, 4, vars), r));
    } else if (w == "disc") {
      fill(line, RingShape(num(line, 1, vars), num(line, 2, vars), 0.0, num(line, 3, vars), 0, 0, false));
    } else if (w == "ring" || w == "arc") {
      // ring CX CY R0 R1     arc CX CY R0 R1 A0 A1
      const bool partial = w == "arc";
      fill(line, RingShape(num(line, 1, vars), num(line, 2, vars), num(line, 3, vars), num(line, 4, vars),
                           partial ? num(line, 5, vars) : 0.0, partial ? num(line, 6, vars) : 0.0, partial));
    } else if (w == "line") {
      fill(line, LineShape(num(line, 1, vars), num(line, 2, vars), num(line, 3, vars), num(line, 4, vars),
                           num(line, 5, vars)));
    } else if (w == "poly") {
      PolyShape p;
      for (size_t k = 1; k < line.words.size(); ++k) p.pts.push_back(num(line, k, vars));
      if (p.pts.size() < 6 || p.pts.size() % 2) fail(line, "poly takes three or more points");
      fill(line, p);
    } else if (w == "ticks") {
      // ticks CX CY R0 R1 WIDTH COUNT A0 A1: COUNT radial strokes from angle A0 to A1.
      const double cx = num(line, 1, vars), cy = num(line, 2, vars), r0 = num(line, 3, vars), r1 = num(line, 4, vars),
                   width = num(line, 5, vars), a0 = num(line, 7, vars), a1 = num(line, 8, vars);
      const long count = std::lround(num(line, 6, vars));
      if (count < 1) fail(line, "ticks needs a count of at least 1");
      UnionShape u;
      for (long k = 0; k < count; ++k) {
        const double a = (count == 1 ? a0 : a0 + (a1 - a0) * k / (count - 1)) * kPi / 180.0;
        const double sx = std::sin(a), sy = -std::cos(a);
        u.parts.push_back(std::make_unique<LineShape>(cx + sx * r0, cy + sy * r0, cx + sx * r1, cy + sy * r1, width));
      }
      fill(line, u);
    } else if (w == "noise") {
      // noise SEED LOW HIGH ALPHA: every pixel a random value between LOW and HIGH.
      noise(line, vars);
    } else if (w == "blur") {
      blur(line, num(line, 1, vars));
    } else if (w == "spectrum" || w == "gradient-box") {
      special(line, w == "spectrum");
    } else {
      fail(line, "unknown command '" + w + "'");
    }
  }

  void color(const Line& line, size_t k, const std::map<std::string, double>& vars, double out[3]) const {
    if (k >= line.words.size()) fail(line, "'" + line.words[0] + "' needs a colour");
    const std::string& s = line.words[k];
    if (s.size() == 7 && s[0] == '#') {
      const long v = std::strtol(s.c_str() + 1, nullptr, 16);
      out[0] = ((v >> 16) & 255) / 255.0;
      out[1] = ((v >> 8) & 255) / 255.0;
      out[2] = (v & 255) / 255.0;
      return;
    }
    const double v = num(line, k, vars) / 255.0;
    out[0] = out[1] = out[2] = v;
  }

  void finishFrameCheck(const Line& line) const {
    if (m_frame) fail(line, "'" + line.words[0] + "' inside a frame");
  }

  void layer(const Line& line, const std::map<std::string, double>& vars) {
    // Frame layers: layer KIND FORMAT. Other layers: layer KIND FORMAT W H [x=X] [y=Y] [options...].
    if (line.words.size() < 3) fail(line, "layer takes a kind and a format");
    LayerOut out;
    out.kind = static_cast<int>(std::lround(num(line, 1, vars)));
    const std::string& f = line.words[2];
    out.format = f == "coverage" ? Format::coverage : f == "value" ? Format::value : f == "rgba" ? Format::rgba
                                                                                                   : Format(-1);
    if (static_cast<int>(out.format) < 0) fail(line, "unknown layer format '" + f + "'");
    double w = 0, h = 0;
    size_t k = 3;
    if (m_frame) {
      w = m_frame->w;
      h = m_frame->h;
    } else {
      if (m_images.empty()) fail(line, "layer before any image");
      w = num(line, 3, vars);
      h = num(line, 4, vars);
      k = 5;
    }
    for (; k < line.words.size(); ++k) {
      const std::string& o = line.words[k];
      if (o.compare(0, 2, "x=") == 0) {
        Expr e(o.substr(2), vars);
        if (!e.eval(out.x)) fail(line, "bad value in '" + o + "'");
      } else if (o.compare(0, 2, "y=") == 0) {
        Expr e(o.substr(2), vars);
        if (!e.eval(out.y)) fail(line, "bad value in '" + o + "'");
      } else if (o.compare(0, 6, "align=") == 0 || o.compare(0, 8, "advance=") == 0) {
        out.options += " " + o;
      } else {
        fail(line, "unknown layer option '" + o + "'");
      }
    }
    const double pw = w * m_scale, ph = h * m_scale;
    if (pw < 1 || ph < 1 || pw > 4096 || ph > 4096 || std::fabs(pw - std::lround(pw)) > 1e-9 ||
        std::fabs(ph - std::lround(ph)) > 1e-9)
      fail(line, "the layer size must be whole pixels between 1 and 4096 at the scale");
    out.canvas.setup(out.format, static_cast<int>(std::lround(pw)), static_cast<int>(std::lround(ph)));
    m_layerW = w;
    m_layerH = h;
    m_rotation = 0;
    m_paint = Paint();
    if (m_frame) {
      m_frameLayers.push_back(std::move(out));
      m_current = &m_frameLayers.back();
    } else {
      m_images.back().layers.push_back(std::move(out));
      m_current = &m_images.back().layers.back();
    }
  }

  Canvas& canvas(const Line& line) {
    if (!m_current) fail(line, "'" + line.words[0] + "' before any layer");
    return m_current->canvas;
  }

  // Fills the shape with the current paint: 4 x 4 samples a pixel, each turned back by
  // the current rotation.
  void fill(const Line& line, const Shape& shape) {
    Canvas& cv = canvas(line);
    const double rad = -m_rotation * kPi / 180.0, cs = std::cos(rad), sn = std::sin(rad);
    for (int py = 0; py < cv.height; ++py) {
      for (int px = 0; px < cv.width; ++px) {
        int hits = 0;
        double sum[3] = {0, 0, 0};
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            double x = (px + (sx + 0.5) / 4.0) / m_scale, y = (py + (sy + 0.5) / 4.0) / m_scale;
            if (m_rotation != 0) {
              const double dx = x - m_rotCx, dy = y - m_rotCy;
              x = m_rotCx + dx * cs - dy * sn;
              y = m_rotCy + dx * sn + dy * cs;
            }
            if (!shape.inside(x, y)) continue;
            ++hits;
            double col[3];
            m_paint.at(x, y, col);
            for (int k = 0; k < 3; ++k) sum[k] += col[k];
          }
        }
        if (!hits) continue;
        const size_t i = static_cast<size_t>(py) * cv.width + px;
        const double cover = hits / 16.0 * m_paint.alpha;
        if (m_paint.erase) {
          cv.erase(i, cover);
        } else {
          const double col[3] = {sum[0] / hits, sum[1] / hits, sum[2] / hits};
          cv.blend(i, col, cover);
        }
      }
    }
  }

  void noise(const Line& line, const std::map<std::string, double>& vars) {
    Canvas& cv = canvas(line);
    uint32_t state = static_cast<uint32_t>(std::lround(num(line, 1, vars))) * 2654435761u + 1u;
    const double lo = num(line, 2, vars) / 255.0, hi = num(line, 3, vars) / 255.0, alpha = num(line, 4, vars) / 255.0;
    for (size_t i = 0; i < cv.a.size(); ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const double v = lo + (hi - lo) * (state & 0xffff) / 65535.0;
      const double col[3] = {v, v, v};
      cv.blend(i, col, alpha);
    }
  }

  // Three passes of a box blur of the radius (design units) over every channel.
  void blur(const Line& line, double radius) {
    Canvas& cv = canvas(line);
    const int r = static_cast<int>(std::lround(radius * m_scale / 2.0));
    if (r < 1) return;
    std::vector<double>* channels[4] = {&cv.c[0], &cv.c[1], &cv.c[2], &cv.a};
    for (auto* ch : channels) {
      for (int pass = 0; pass < 3; ++pass) {
        for (int dir = 0; dir < 2; ++dir) {
          const int n = dir ? cv.height : cv.width, lines = dir ? cv.width : cv.height;
          std::vector<double> tmp(n);
          for (int l = 0; l < lines; ++l) {
            auto at = [&](int k) -> double& {
              return (*ch)[dir ? static_cast<size_t>(k) * cv.width + l : static_cast<size_t>(l) * cv.width + k];
            };
            for (int k = 0; k < n; ++k) {
              double s = 0;
              for (int d = -r; d <= r; ++d) {
                const int q = k + d;
                if (q >= 0 && q < n) s += at(q);
              }
              tmp[k] = s / (2 * r + 1);
            }
            for (int k = 0; k < n; ++k) at(k) = tmp[k];
          }
        }
      }
    }
  }

  // The colour picker's backgrounds: a hue strip (hue 0, red, at the bottom, rising to
  // hue 1, red again, at the top: the picker reads hue 1 - y / height) or a box white to
  // transparent left to right over transparent to black top to bottom.
  void special(const Line& line, bool spectrum) {
    Canvas& cv = canvas(line);
    for (int y = 0; y < cv.height; ++y) {
      for (int x = 0; x < cv.width; ++x) {
        const size_t i = static_cast<size_t>(y) * cv.width + x;
        double col[3], alpha = 1.0;
        if (spectrum) {
          const double h = 6.0 * (cv.height - y) / cv.height;
          const int seg = static_cast<int>(h) % 6;
          const double f = h - std::floor(h);
          const double table[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
          for (int k = 0; k < 3; ++k) col[k] = table[seg][k];
        } else {
          const double white = 1.0 - (x + 0.5) / cv.width, black = (y + 0.5) / cv.height;
          // White over black, composed: alpha = 1 - (1 - w)(1 - b), colour white share.
          alpha = 1.0 - (1.0 - white) * (1.0 - black);
          const double v = alpha > 0 ? white * (1.0 - black) / alpha : 0.0;
          col[0] = col[1] = col[2] = v;
        }
        cv.blend(i, col, alpha);
      }
    }
  }

  // Cuts the frame's layers into the nine pieces, images first..first+8.
  void sliceFrame(const Line& line) {
    const FramePlan f = *m_frame;
    const double xs[4] = {0, f.left, f.w - f.right, f.w}, ys[4] = {0, f.top, f.h - f.bottom, f.h};
    // Piece image -> (column, row): 0 bottom, 1 left, 2 right, 3 top, 4 bottom-left,
    // 5 bottom-right, 6 top-left, 7 top-right, 8 centre.
    const int cells[9][2] = {{1, 2}, {0, 1}, {2, 1}, {1, 0}, {0, 2}, {2, 2}, {0, 0}, {2, 0}, {1, 1}};
    for (int p = 0; p < 9; ++p) {
      ImageOut img{f.first + p, {}};
      const int c = cells[p][0], r = cells[p][1];
      for (const LayerOut& src : m_frameLayers) {
        LayerOut out;
        out.kind = src.kind;
        out.format = src.format;
        out.options = src.options;
        const int x0 = static_cast<int>(std::lround(xs[c] * m_scale)), x1 = static_cast<int>(std::lround(xs[c + 1] * m_scale));
        const int y0 = static_cast<int>(std::lround(ys[r] * m_scale)), y1 = static_cast<int>(std::lround(ys[r + 1] * m_scale));
        if (x1 <= x0 || y1 <= y0) fail(line, "a frame piece is empty");
        out.canvas.setup(src.format, x1 - x0, y1 - y0);
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) {
            const size_t from = static_cast<size_t>(y) * src.canvas.width + x;
            const size_t to = static_cast<size_t>(y - y0) * out.canvas.width + (x - x0);
            for (int k = 0; k < 3; ++k) out.canvas.c[k][to] = src.canvas.c[k][from];
            out.canvas.a[to] = src.canvas.a[from];
          }
        }
        img.layers.push_back(std::move(out));
      }
      m_images.push_back(std::move(img));
    }
    if (!f.name.empty()) m_ranges[f.name] = {f.first, f.first + 8};
    m_next = f.first + 9;
    m_frame.reset();
    m_frameLayers.clear();
    m_current = nullptr;
  }

  static uint8_t byte(double v) {
    const long b = std::lround(v * 255.0);
    return static_cast<uint8_t>(b < 0 ? 0 : (b > 255 ? 255 : b));
  }

  // Coverage layers: grey = white, alpha = coverage. Value layers: grey = the palette
  // index, alpha. RGBA layers: the colours, not premultiplied.
  void writePng(const std::string& path, const Canvas& cv) const {
    tarnopng::Image img;
    img.width = cv.width;
    img.height = cv.height;
    img.hasAlpha = true;
    img.rgba.resize(static_cast<size_t>(cv.width) * cv.height * 4);
    for (size_t i = 0; i < cv.a.size(); ++i) {
      const double a = cv.a[i];
      uint8_t* p = &img.rgba[4 * i];
      for (int k = 0; k < 3; ++k) {
        const double v = cv.format == Format::coverage ? 1.0 : (a > 0 ? cv.c[k][i] / a : 0.0);
        p[k] = byte(v);
      }
      p[3] = byte(a);
    }
    std::string error;
    if (!tarnopng::write(path, img, error)) throw Failure{error};
  }

  std::string m_source;
  std::vector<Line> m_lines;
  double m_scale = 2.0;
  int m_next = 0;
  std::vector<ImageOut> m_images;
  std::map<std::string, std::pair<int, int>> m_ranges;
  std::unique_ptr<FramePlan> m_frame;
  std::vector<LayerOut> m_frameLayers;
  LayerOut* m_current = nullptr;
  double m_layerW = 0, m_layerH = 0;
  double m_rotation = 0, m_rotCx = 0, m_rotCy = 0;
  Paint m_paint;
};

}  // namespace

int main(int argc, char** argv) {
  tarnotools::openStandardDescriptors();
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarno-isdraw DESCRIPTION MANIFEST\n");
    return 2;
  }
  std::remove(argv[2]);
  try {
    Drawer drawer(argv[1]);
    drawer.load();
    drawer.run();
    drawer.write(argv[2]);
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s\n", f.text.c_str());
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
