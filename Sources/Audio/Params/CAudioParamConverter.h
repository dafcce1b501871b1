// Value converters: one component of a parameter element between the stored value,
// the normalised position 0..1, the display value and text. A converter keeps no
// per-parameter state: every operation takes the parameter information and the
// component index and reads the range (either bound may be the larger) and the switch
// values from there, so one converter object serves every parameter that names it.
//
// Text formats of valueToText: 0 normal, 1 shortest (inside a knob), 2 short (for the
// host), 3 precise; other values count as 0. Rounding is half away from zero
// everywhere. Converters are read-only after initialisation and free of side effects.
#pragma once
#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParamInfo;
class CAudioParamData;

class CAudioParamConverter : public CObject {
 public:
  static constexpr int32_t formatNormal = 0;
  static constexpr int32_t formatShortest = 1;
  static constexpr int32_t formatShort = 2;
  static constexpr int32_t formatPrecise = 3;

  CString label;          // "label": the unit text handed to the host
  uint8_t isDiscrete = 0; // "is-discrete": stepped controls

  // Parses text for component i; the result lies within the range. The flag (when
  // given) tells whether the text was accepted.
  virtual double textToValue(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok) const {
    return parseText(info, i, text, ok, true);
  }
  // Parses a bound of a definition: no clamping; the class's default when the text is
  // not accepted.
  virtual double textToValueUnbounded(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok) const {
    return parseText(info, i, text, ok, false);
  }
  // The text of a value, without unit. The data store serves the ids of string values.
  virtual CString valueToText(const CAudioParamInfo& info, int32_t i, const CAudioParamData* data, int32_t format,
                              double value) const = 0;
  // Linear: mn + x (mx - mn).
  virtual double normalizedToValue(const CAudioParamInfo& info, int32_t i, double x) const;
  // Linear: (v - mn) / (mx - mn), not clamped.
  virtual double valueToNormalized(const CAudioParamInfo& info, int32_t i, double v) const;
  virtual double normalizedToDisplayValue(const CAudioParamInfo& info, int32_t i, double x) const;
  // Clamps the display value to the range, then valueToNormalized.
  virtual double displayValueToNormalized(const CAudioParamInfo& info, int32_t i, double d) const;

  // Reads "label" and "is-discrete".
  [[nodiscard]] CError* initChilds() override;

  // ---- conventions shared by every converter --------------------------------------
  // Half away from zero.
  static double roundValue(double v);
  // The rounded value as a 64-bit integer (saturated; NaN gives 0).
  static int64_t roundToInt64(double v);
  // Decimal text of the rounded value.
  static CString intText(double v);
  // Text with d decimals (1..10): round(v 10^d) written with exactly d digits.
  static CString fixedText(double v, int32_t decimals);
  // The number parser's value; the flag tells whether the whole text was a number.
  static double parseNumber(const CString& text, bool& ok);
  // Reads a double attribute given as text: the default when absent or not a number.
  double attrNumber(const char* name, double def) const;

 protected:
  // Both parsing operations: bounded (clamped into the range) or unbounded (no clamping;
  // the class's default for a text that is not accepted).
  virtual double parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                           bool bounded) const = 0;
  // Sets the flag; the value clamped when bounded, else the value, or def when the text
  // was not accepted.
  static double parseResult(const CAudioParamInfo& info, int32_t i, double value, bool accepted, bool* ok,
                            bool bounded, double def);
  // A number times the factor, as parseResult gives it.
  static double readNumber(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok, bool bounded,
                           double factor, double def);
  // True when the text is the first switch name: the first switch value, clamped, with
  // the flag set.
  static bool readSwitch(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok, double& value);
};

// Logarithmic mapping with an optional power and a threshold that puts the value 1.0
// at position scale-threshold.
class CAudioParamConverterLog : public CAudioParamConverter {
 public:
  double scalePower = 1.0;       // "scale-power", greater than 0
  double scaleThreshold = -1.0;  // "scale-threshold", 0 or less: off; at most 1

  double normalizedToValue(const CAudioParamInfo& info, int32_t i, double x) const override;
  double valueToNormalized(const CAudioParamInfo& info, int32_t i, double v) const override;
  [[nodiscard]] CError* init() override;

  // True when the power counts as 1 (within (|p| + 1) x 2.2204461e-16).
  bool isUnitPower() const;
};

// Linear mapping whose values are rounded to whole numbers.
class CAudioParamConverterRound : public CAudioParamConverter {
 public:
  double normalizedToValue(const CAudioParamInfo& info, int32_t i, double x) const override;
};

}  // namespace bvk
