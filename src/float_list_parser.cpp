#include "kelgrid_2d/float_list_parser.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace kelgrid_2d {
namespace {

inline bool isSpace(char c) {
  // ' ' and the run '\t' '\n' '\v' '\f' '\r'.
  return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// The readers below that take `end` may read the byte at `end` itself: parseVVF hands them the
// end of a std::string, whose terminating NUL is readable and ends every token (it is no digit,
// white space, sign, point, 'e', ',' or ']'), so the scans need no test of the position. An
// embedded NUL ends a token the same way, and is then reported where it stands.
inline const char* skipSpace(const char* p, const char*) {
  while (isSpace(*p)) ++p;
  return p;
}

// Whether the decimal number in [p, end), known to be non-zero and well formed, has a magnitude
// of at least one. std::from_chars reports overflow and underflow alike as out of range; this
// tells them apart. Runs only for such numbers, in time linear in their length.
bool magnitudeAtLeastOne(const char* p, const char* end) {
  const long long kCap = 1000000000000000LL;  // far beyond any float exponent, far from overflow
  if (*p == '-') ++p;
  long long scale = 0;  // decimal exponent of the first significant digit, before the e part
  bool significant = false;
  for (; p != end && isDigit(*p); ++p) {
    if (significant || *p != '0') {
      if (significant && scale < kCap) ++scale;
      significant = true;
    }
  }
  if (p != end && *p == '.') {
    for (++p; p != end && isDigit(*p); ++p) {
      if (significant) continue;
      if (*p != '0') {
        significant = true;
      }
      if (scale > -kCap) --scale;
    }
  }
  long long exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    for (; p != end && isDigit(*p); ++p) {
      if (exponent < kCap) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return scale + exponent >= 0;
}

enum class NumberResult { kOk, kNotANumber, kOutOfRange };

// Footprint numbers are short decimals ("0.325", "-12", ".5", "2.5e-1"). When the digits form an
// integer m <= 2^24 and the decimal exponent e (the written exponent less the digits after the
// point) is at most 10 in magnitude, both m and 10^|e| are exact floats, so the one correctly
// rounded multiplication or division is the float nearest the decimal value (Clinger's fast
// path). Anything else is left to std::from_chars. The number ends where std::from_chars would
// end it: an 'e' counts only with a digit after it and its sign. p is past the sign, which the
// caller has read into `negative`. Returns the end, or null.
inline const char* readShortDecimal(const char* p, bool negative, float& value) {
  static const float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  const char* const digits = p;
  unsigned long m = 0;  // wraps beyond 19 digits, which are handed on below
  for (; isDigit(*p); ++p) m = m * 10 + static_cast<unsigned long>(*p - '0');
  long count = p - digits;
  long exponent = 0;
  if (*p == '.') {
    const char* const frac = ++p;
    for (; isDigit(*p); ++p) m = m * 10 + static_cast<unsigned long>(*p - '0');
    count += p - frac;
    exponent = frac - p;
  }
  if (count == 0 || count > 19) return nullptr;  // a lone point, or digits beyond 64 bits
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    const bool minus = *e == '-';
    if (*e == '+' || *e == '-') ++e;
    if (isDigit(*e)) {
      long written = 0;
      for (; isDigit(*e); ++e) {
        if (written < 100000) written = written * 10 + (*e - '0');
      }
      exponent += minus ? -written : written;
      p = e;
    }
  }
  if (m > (1ul << 24) || ((exponent < -10 || exponent > 10) && m != 0)) return nullptr;
  float v = static_cast<float>(m);
  // Zero or negative for nearly every number (a point, no exponent): one predictable side. A zero
  // m with a large exponent reads no table entry.
  if (m != 0) v = exponent <= 0 ? v / kPow10[-exponent] : v * kPow10[exponent];
  // The sign of a footprint's numbers is random: v is not negative, and setting its sign bit
  // negates it (zero included) without a branch to mispredict.
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits |= static_cast<std::uint32_t>(negative) << 31;
  std::memcpy(&value, &bits, sizeof value);
  return p;
}

// Reads one number starting at p into value and moves p past it.
inline NumberResult readNumber(const char*& p, const char* end, float& value) {
  // Signs without branches: '+' is rare, but '-' comes at random in a footprint.
  const char* const start = p + (*p == '+');  // std::from_chars takes only '-'
  const bool negative = (*start == '-') & (start == p);
  const char* const lead = start + negative;
  // Only a digit or a point may follow the sign: this keeps out "inf", "nan" and "+-1".
  if (!(isDigit(*lead) || *lead == '.')) return NumberResult::kNotANumber;

  if (const char* fast_end = readShortDecimal(lead, negative, value)) {
    p = fast_end;
    return NumberResult::kOk;
  }
  const std::from_chars_result r = std::from_chars(start, end, value);
  if (r.ec == std::errc::invalid_argument) return NumberResult::kNotANumber;
  if (r.ec == std::errc::result_out_of_range) {
    // Subnormal results come back normally, so out of range means infinity or zero.
    if (magnitudeAtLeastOne(start, r.ptr)) return NumberResult::kOutOfRange;
    value = *start == '-' ? -0.0f : 0.0f;
  }
  p = r.ptr;
  return NumberResult::kOk;
}

enum class Separator { kComma, kClose, kOther };

// Reads what follows a list element: a comma (p moves past it and the white space after it), a
// closing bracket (p moves past it), or anything else (p stays on it, for the error message).
inline Separator readSeparator(const char*& p, const char* end) {
  if (p[0] == ',' && p[1] == ' ' && !isSpace(p[2])) {  // ", " as nearly every list writes it
    p += 2;
    return Separator::kComma;
  }
  p = skipSpace(p, end);
  if (*p == ',') {
    p = skipSpace(p + 1, end);
    return Separator::kComma;
  }
  if (*p == ']') {
    ++p;
    return Separator::kClose;
  }
  return Separator::kOther;
}

std::string errorAt(const char* what, const char* at, const char* begin, const char* end) {
  std::string message(what);
  message += " at offset ";
  message += std::to_string(static_cast<std::size_t>(at - begin));
  if (at == end) message += " (end of text)";
  return message;
}

}  // namespace

std::vector<std::vector<float>> parseVVF(const std::string& input, std::string& error) {
  const char* const begin = input.data();
  const char* const end = begin + input.size();
  auto fail = [&](const char* what, const char* at) {
    error = errorAt(what, at, begin, end);
    return std::vector<std::vector<float>>();
  };
  std::vector<std::vector<float>> result;
  // One inner list per '[' but the outer one, at most: reserved at once, the outer array is not
  // moved again and again as it grows (a list of lists moves every inner vector it holds).
  result.reserve(
      static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, std::count(begin, end, '[') - 1)));
  // Numbers of the current inner list, reused from list to list; each inner list is then
  // allocated once at its exact size.
  std::vector<float> row;

  const char* p = skipSpace(begin, end);
  if (p == end || *p != '[') return fail("expected '['", p);
  p = skipSpace(p + 1, end);
  if (p != end && *p == ']') {
    ++p;
  } else {
    for (bool first_inner = true;; first_inner = false) {
      if (p == end || *p != '[')
        return fail(first_inner ? "expected '[' or ']'" : "expected '['", p);
      p = skipSpace(p + 1, end);
      row.clear();
      if (p != end && *p == ']') {
        ++p;
      } else {
        for (;;) {
          const char* const number_at = p;
          float value;
          switch (readNumber(p, end, value)) {
            case NumberResult::kOk:
              break;
            case NumberResult::kOutOfRange:
              return fail("number out of float range", number_at);
            case NumberResult::kNotANumber:
              return fail(row.empty() ? "expected a number or ']'" : "expected a number",
                          number_at);
          }
          row.push_back(value);
          const Separator after_number = readSeparator(p, end);
          if (after_number == Separator::kComma) continue;
          if (after_number == Separator::kClose) break;
          return fail("expected ',' or ']'", p);
        }
      }
      result.emplace_back(row.begin(), row.end());
      const Separator after_list = readSeparator(p, end);
      if (after_list == Separator::kComma) continue;
      if (after_list == Separator::kClose) break;
      return fail("expected ',' or ']'", p);
    }
  }
  p = skipSpace(p, end);
  if (p != end) return fail("expected end of text", p);
  error.clear();
  return result;
}

}  // namespace kelgrid_2d
