// The curves of the front-head and environment thermistors: temperature in
// 1/1024 degree Celsius by 10-bit A/D value. Each thermistor sits against a
// fixed resistor, so ln(v / (1023 - v)) is the log of their resistance
// ratio; 1/T (kelvin) is a natural cubic spline of it through the measured
// points of the curve, straight beyond the outer ones. Entries 0 and 1023 (a
// shorted or open sensor) hold 0. The tables are built at compile time.
#pragma once

#include <array>
#include <cstdint>

namespace thermistor {

constexpr uint32_t kTableSize = 1024;
using Table = std::array<int32_t, kTableSize>;

struct SCurvePoint {
  uint32_t ulAdValue;
  int32_t lEntry;  // 1/1024 degree Celsius
};
constexpr uint32_t kCurvePoints = 5;
using Curve = std::array<SCurvePoint, kCurvePoints>;

constexpr Curve kFHeadCurve = {{{100, 98113}, {300, 50697}, {512, 25548}, {700, 6487}, {900, -19170}}};
constexpr Curve kEnvCurve = {{{100, 98399}, {300, 51172}, {512, 25589}, {700, 5728}, {900, -21968}}};

namespace detail {

constexpr double kKelvin = 273.15;
constexpr double kFullScale = 1023.0;

constexpr double Ln(double x) {
  constexpr double kLn2 = 0.69314718055994530942;
  int exponent = 0;
  while (x >= 2.0) {
    x /= 2.0;
    ++exponent;
  }
  while (x < 1.0) {
    x *= 2.0;
    --exponent;
  }
  // ln(x) = 2 atanh(z) with z below 1/3.
  const double z = (x - 1.0) / (x + 1.0);
  double power = z;
  double sum = 0.0;
  for (int n = 1; n < 61; n += 2) {
    sum += power / n;
    power *= z * z;
  }
  return exponent * kLn2 + 2.0 * sum;
}

constexpr double ResistanceLog(double ad_value) { return Ln(ad_value / (kFullScale - ad_value)); }

constexpr int32_t Round(double x) { return x >= 0 ? static_cast<int32_t>(x + 0.5) : -static_cast<int32_t>(-x + 0.5); }

struct Spline {
  double u[kCurvePoints];
  double y[kCurvePoints];
  double m[kCurvePoints];  // second derivatives; 0 at both ends

  constexpr explicit Spline(const Curve& curve) : u(), y(), m() {
    for (uint32_t i = 0; i < kCurvePoints; ++i) {
      u[i] = ResistanceLog(curve[i].ulAdValue);
      y[i] = 1.0 / (curve[i].lEntry / 1024.0 + kKelvin);
    }
    // The tridiagonal system of the inner second derivatives (Thomas).
    double diag[kCurvePoints] = {};
    double rhs[kCurvePoints] = {};
    for (uint32_t i = 1; i + 1 < kCurvePoints; ++i) {
      const double h0 = u[i] - u[i - 1];
      const double h1 = u[i + 1] - u[i];
      diag[i] = 2.0 * (h0 + h1);
      rhs[i] = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
      if (i > 1) {
        const double factor = h0 / diag[i - 1];
        diag[i] -= factor * h0;
        rhs[i] -= factor * rhs[i - 1];
      }
    }
    for (uint32_t i = kCurvePoints - 2; i >= 1; --i) {
      const double h1 = u[i + 1] - u[i];
      m[i] = (rhs[i] - h1 * m[i + 1]) / diag[i];
    }
  }

  constexpr double operator()(double x) const {
    constexpr uint32_t last = kCurvePoints - 1;
    if (x < u[0]) {
      const double h = u[1] - u[0];
      return y[0] + ((y[1] - y[0]) / h - h * (2.0 * m[0] + m[1]) / 6.0) * (x - u[0]);
    }
    if (x > u[last]) {
      const double h = u[last] - u[last - 1];
      return y[last] + ((y[last] - y[last - 1]) / h + h * (m[last - 1] + 2.0 * m[last]) / 6.0) * (x - u[last]);
    }
    uint32_t i = 0;
    while (i + 1 < last && x > u[i + 1]) ++i;
    const double h = u[i + 1] - u[i];
    const double a = u[i + 1] - x;
    const double b = x - u[i];
    return (m[i] * a * a * a + m[i + 1] * b * b * b) / (6.0 * h) + (y[i] / h - m[i] * h / 6.0) * a +
           (y[i + 1] / h - m[i + 1] * h / 6.0) * b;
  }
};

constexpr Table BuildTable(const Curve& curve) {
  const Spline spline(curve);
  Table table{};
  for (uint32_t v = 1; v + 1 < kTableSize; ++v) {
    const double celsius = 1.0 / spline(ResistanceLog(v)) - kKelvin;
    table[v] = Round(celsius * 1024.0);
  }
  return table;
}

}  // namespace detail

inline constexpr Table kFHeadTable = detail::BuildTable(kFHeadCurve);
inline constexpr Table kEnvTable = detail::BuildTable(kEnvCurve);

}  // namespace thermistor
