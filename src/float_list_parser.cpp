#include "kelgrid_2d/float_list_parser.h"

#include <charconv>
#include <cstddef>
#include <system_error>

namespace kelgrid_2d {
namespace {

inline bool isSpace(char c) {
  // ' ' and the run '\t' '\n' '\v' '\f' '\r'.
  return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

inline const char* skipSpace(const char* p, const char* end) {
  while (p != end && isSpace(*p)) ++p;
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

// Footprint numbers are short plain decimals ("0.325", "-12", ".5"). When the digits form an
// integer m <= 2^24 with k <= 10 digits after the point, both m and 10^k are exact floats, so the
// one correctly rounded division m / 10^k is the float nearest the decimal value. Anything else
// (more digits, an exponent) is left to std::from_chars. Returns the end of the number, or null.
inline const char* readShortDecimal(const char* p, const char* end, float& value) {
  static const float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* const digits = p;
  unsigned long m = 0;
  // At most 9 digits before the point and 10 after keep m within 64 bits; a longer number is
  // handed on, and the limit on m is checked once at the end.
  for (; p != end && isDigit(*p) && p - digits < 9; ++p) m = m * 10 + (*p - '0');
  const char* const int_end = p;
  unsigned int k = 0;
  if (p != end && *p == '.') {
    const char* const frac = ++p;
    for (; p != end && isDigit(*p) && p - frac < 10; ++p) m = m * 10 + (*p - '0');
    k = static_cast<unsigned int>(p - frac);
    if (int_end == digits && k == 0) return nullptr;  // a lone point
  } else if (int_end == digits) {
    return nullptr;
  }
  if (p != end && (isDigit(*p) || *p == '.' || *p == 'e' || *p == 'E')) return nullptr;
  if (m > (1ul << 24) || k > 10) return nullptr;
  const float v = static_cast<float>(m) / kPow10[k];
  value = negative ? -v : v;
  return p;
}

// Reads one number starting at p into value and moves p past it.
inline NumberResult readNumber(const char*& p, const char* end, float& value) {
  const char* start = p;
  if (start != end && *start == '+') ++start;  // std::from_chars takes only '-'
  const char* lead = start;
  if (lead != end && *lead == '-' && start == p) ++lead;
  // Only a digit or a point may follow the sign: this keeps out "inf", "nan" and "+-1".
  if (lead == end || !(isDigit(*lead) || *lead == '.')) return NumberResult::kNotANumber;

  if (const char* fast_end = readShortDecimal(start, end, value)) {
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
  p = skipSpace(p, end);
  if (p != end && *p == ',') {
    p = skipSpace(p + 1, end);
    return Separator::kComma;
  }
  if (p != end && *p == ']') {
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
