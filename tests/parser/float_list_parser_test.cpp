/*
 * Exercises parseVVF, which turns text such as "[[1, 2.2], [.3, -4e4]]" into lists of floats and
 * reports failure through a caller's error string. Tables of accepted and rejected texts pin down
 * the grammar and the exact messages, long inputs check size and nesting, and generated decimals
 * are compared with std::from_chars. Accepted results are compared by bit pattern, so a wrongly
 * rounded last bit or a lost minus sign on zero fails. Success shows only in an empty error
 * string, because "[]" and a rejected text both give an empty result. The generators have fixed
 * seeds, so a failing number turns up again on the next run.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kelgrid_2d/float_list_parser.h"

using kelgrid_2d::parseVVF;
using Lists = std::vector<std::vector<float>>;

namespace {

// Bit-for-bit equality, so that -0.0f and 0.0f differ and "close" is not enough.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Stops at the first difference and puts its position in the message, which EXPECT_TRUE prints.
// The sizes are compared before the elements, so indexing expected with i and k stays in range.
testing::AssertionResult sameLists(const Lists& actual, const Lists& expected) {
  if (actual.size() != expected.size()) {
    return testing::AssertionFailure()
           << actual.size() << " inner lists instead of " << expected.size();
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i].size() != expected[i].size()) {
      return testing::AssertionFailure() << "inner list " << i << " holds " << actual[i].size()
                                         << " numbers instead of " << expected[i].size();
    }
    for (std::size_t k = 0; k < actual[i].size(); ++k) {
      if (!sameBits(actual[i][k], expected[i][k])) {
        return testing::AssertionFailure() << "number " << k << " of inner list " << i << " is "
                                           << actual[i][k] << " instead of " << expected[i][k];
      }
    }
  }
  return testing::AssertionSuccess();
}

// denorm_min() is 2^-149, about 1.4e-45. min() would be the smallest normal float, far larger, and
// would not test rounding at the bottom of the range.
const float kMinSubnormal = std::numeric_limits<float>::denorm_min();
const float kMaxFloat = std::numeric_limits<float>::max();

}  // namespace

// The example from the format's description: each number is exactly the float nearest its
// decimal value, and the caller's empty error string stays empty.
TEST(ParseVVF, ReadsTheReferenceExample) {
  std::string error;
  const Lists lists = parseVVF("[[1, 2.2], [.3, -4e4]]", error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(sameLists(lists, {{1.0f, 2.2f}, {0.3f, -40000.0f}}));
}

// Each row must leave the error empty and match bit for bit, so a minus sign on zero counts.
TEST(ParseVVF, WellFormedText) {
  struct Case {
    const char* name;
    std::string text;
    Lists expected;
  };
  // Several rows sit next to a rounding boundary. 16777217 is 2^24 + 1, halfway between the floats
  // 16777216 and 16777218, and the tie goes to the even one, 16777216. Half the least subnormal is
  // about 7.006e-46, so 8e-46 rounds up to it while 7e-46 becomes zero. The halfway point above
  // the largest float is about 3.40282357e38, so 3.40282356e38 still rounds down to that float. In
  // the two rows with long mantissas, digits and exponent cancel: 1e-44 times 1e44 is 1.
  const Case cases[] = {
      {"empty outer list", "[]", {}},
      {"one empty inner list", "[[]]", {{}}},
      {"empty inner lists", "[[],[ ],[\t]]", {{}, {}, {}}},
      {"no spaces", "[[1,2],[3,4]]", {{1, 2}, {3, 4}}},
      {"ragged lists", "[[1], [2, 3, 4], [], [5, 6]]", {{1}, {2, 3, 4}, {}, {5, 6}}},
      {"all white space kinds", " \t\n\v\f\r[ \r\n[\t1 ,\v2\f]\n,\n[ 3 ] ]\n\t ", {{1, 2}, {3}}},
      {"footprint",
       "[[0.325, 0.3], [0.325, -0.3], [-0.325, -0.3], [-0.325, 0.3]]",
       {{0.325f, 0.3f}, {0.325f, -0.3f}, {-0.325f, -0.3f}, {-0.325f, 0.3f}}},
      {"number forms",
       "[[1, 1., 1.5, .5, -.5, 1e2, 1E2, 1e+2, 1e-2, -1.5e-3, 007]]",
       {{1, 1, 1.5f, 0.5f, -0.5f, 100, 100, 100, 0.01f, -1.5e-3f, 7}}},
      {"leading plus", "[[+1, +.5, +2e1, -3]]", {{1, 0.5f, 20, -3}}},
      {"signed zeros", "[[0, -0, +0, -0.0e5]]", {{0.0f, -0.0f, 0.0f, -0.0f}}},
      {"nearest float, not truncated",
       "[[0.1, 16777217, 3.14159265358979]]",
       {{0.1f, 16777216.0f, 3.14159265f}}},
      {"largest float", "[[3.4028234663852886e38, -3.4028235e38]]", {{kMaxFloat, -kMaxFloat}}},
      {"rounds down to the largest float", "[[3.40282356e38]]", {{kMaxFloat}}},
      {"subnormals", "[[1e-40, 1.4e-45, 8e-46]]", {{1e-40f, kMinSubnormal, kMinSubnormal}}},
      {"below half the least subnormal rounds to zero",
       "[[7e-46, -1e-50, 1e-99999]]",
       {{0.0f, -0.0f, 0.0f}}},
      {"tiny mantissa, large exponent",
       "[[0.00000000000000000000000000000000000000000001e44]]",
       {{1.0f}}},
      {"large mantissa, tiny exponent",
       "[[1000000000000000000000000000000000000000000e-80]]",
       {{1e-38f}}},
      {"many digits",
       "[[1.00000000000000000000000000000000000000000000000000000000000001]]",
       {{1.0f}}},
  };
  for (const Case& c : cases) {
    // EXPECT lets the loop go on after a failure, so the trace is what ties a message to its row.
    SCOPED_TRACE(c.name);
    std::string error;
    const Lists lists = parseVVF(c.text, error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(sameLists(lists, c.expected));
  }
}

// Offsets count bytes from zero, after any white space is skipped: in "[[1], 2]" the 2 is at
// offset 6. "(end of text)" is added when the text runs out there. After '[' an inner list may
// close, but after a comma a number must follow, which is why "[[1,]]" expects only a number.
TEST(ParseVVF, MalformedTextNamesWhatWasExpectedAndWhere) {
  struct Case {
    // A std::string and not a const char*, because some rows contain a zero byte. Those rows also
    // pass their length, 6, since building the string from the literal alone would stop at the
    // first zero.
    std::string text;
    std::string message;
  };
  // A sign or point with no digits is no number at all, so "[[-]]" fails at the sign, offset 2.
  // With "[[1e]]" the 1 is a complete number and the error falls on the 'e', offset 3. A number
  // out of range is reported at its first character, sign included: offset 5 for the -1e39 in
  // "[[1, -1e39]]".
  const Case cases[] = {
      // The three malformations the format forbids outright.
      {"[1, 2.2], [.3, -4e4]]", "expected '[' or ']' at offset 1"},  // outer '[' missing
      {"[[1, 2.2], [.3, -4e4]", "expected ',' or ']' at offset 21 (end of text)"},
      {"[1, 2.2], [.3, -4e4]", "expected '[' or ']' at offset 1"},  // numbers at depth one
      // Brackets.
      {"", "expected '[' at offset 0 (end of text)"},
      {"   ", "expected '[' at offset 3 (end of text)"},
      {"1", "expected '[' at offset 0"},
      {"]", "expected '[' at offset 0"},
      {"[", "expected '[' or ']' at offset 1 (end of text)"},
      {"[[", "expected a number or ']' at offset 2 (end of text)"},
      {"[[1", "expected ',' or ']' at offset 3 (end of text)"},
      {"[[1]", "expected ',' or ']' at offset 4 (end of text)"},
      {"[[1],", "expected '[' at offset 5 (end of text)"},
      {"[[1], 2]", "expected '[' at offset 6"},
      {"[[[1]]]", "expected a number or ']' at offset 2"},
      {"[[1]]]", "expected end of text at offset 5"},
      {"[[1]] [[2]]", "expected end of text at offset 6"},
      {"[[1]] x", "expected end of text at offset 6"},
      {"[[1] [2]]", "expected ',' or ']' at offset 5"},
      {"[[1 2]]", "expected ',' or ']' at offset 4"},
      // Commas.
      {"[[1,]]", "expected a number at offset 4"},
      {"[[1],]", "expected '[' at offset 5"},
      {"[[,1]]", "expected a number or ']' at offset 2"},
      {"[,]", "expected '[' or ']' at offset 1"},
      {"[[1,,2]]", "expected a number at offset 4"},
      // Numbers.
      {"[[inf]]", "expected a number or ']' at offset 2"},
      {"[[-inf]]", "expected a number or ']' at offset 2"},
      {"[[nan]]", "expected a number or ']' at offset 2"},
      {"[[1, NaN]]", "expected a number at offset 5"},
      {"[[infinity]]", "expected a number or ']' at offset 2"},
      {"[[.]]", "expected a number or ']' at offset 2"},
      {"[[-]]", "expected a number or ']' at offset 2"},
      {"[[+]]", "expected a number or ']' at offset 2"},
      {"[[+-1]]", "expected a number or ']' at offset 2"},
      {"[[-+1]]", "expected a number or ']' at offset 2"},
      {"[[--1]]", "expected a number or ']' at offset 2"},
      {"[[++1]]", "expected a number or ']' at offset 2"},
      {"[[- 1]]", "expected a number or ']' at offset 2"},
      {"[[e5]]", "expected a number or ']' at offset 2"},
      {"[[1e]]", "expected ',' or ']' at offset 3"},
      {"[[1e+]]", "expected ',' or ']' at offset 3"},
      {"[[0x10]]", "expected ',' or ']' at offset 3"},
      {"[[1,5.5.5]]", "expected ',' or ']' at offset 7"},
      {"[[1_000]]", "expected ',' or ']' at offset 3"},
      // Beyond the float range.
      {"[[1e39]]", "number out of float range at offset 2"},
      {"[[1, -1e39]]", "number out of float range at offset 5"},
      {"[[3.4028236e38]]", "number out of float range at offset 2"},
      {"[[+1e99999999999999999999]]", "number out of float range at offset 2"},
      {"[[1e400]]", "number out of float range at offset 2"},
      {"[[0.0000001e46]]", "number out of float range at offset 2"},
      // Bytes a hand-written file may carry by accident.
      {std::string("[[1]]\0", 6), "expected end of text at offset 5"},
      {std::string("[[1\0]]", 6), "expected ',' or ']' at offset 3"},
      {std::string("\0[[1]]", 6), "expected '[' at offset 0"},
      {"\xEF\xBB\xBF[[1]]", "expected '[' at offset 0"},     // byte-order mark
      {"[[1\xC2\xA0]]", "expected ',' or ']' at offset 3"},  // no-break space is not ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
    std::string error;
    const Lists lists = parseVVF(c.text, error);
    EXPECT_EQ(error, c.message);
    // No row may return a partial result, not even one such as "[[1]] x", whose lists are complete
    // before the error.
    EXPECT_TRUE(lists.empty());
  }
}

TEST(ParseVVF, ErrorStringIsClearedOnSuccessAndReplacedOnFailure) {
  std::string error = "left over from an earlier call";
  EXPECT_TRUE(sameLists(parseVVF("[[2]]", error), {{2}}));
  EXPECT_EQ(error, "");

  // The successful call emptied the string, so it is filled again to show that a failure replaces
  // old text and does not append to it.
  error = "left over from an earlier call";
  EXPECT_TRUE(parseVVF("[[2]", error).empty());
  EXPECT_EQ(error, "expected ',' or ']' at offset 4 (end of text)");
}

// An error late in the text still gives an empty result, not the lists read so far.
TEST(ParseVVF, LateErrorDiscardsEverythingRead) {
  std::string text = "[";
  for (int i = 0; i < 1000; ++i) text += "[1, 2], ";
  text += "[3, x]]";
  std::string error;
  EXPECT_TRUE(parseVVF(text, error).empty());
  // The text ends in "x]]", so the x is three bytes before the end.
  EXPECT_EQ(error, "expected a number at offset " + std::to_string(text.size() - 3));
}

TEST(ParseVVF, ReadsLongText) {
  // About 1.5 MB: 100000 footprint-style pairs, plus one very long run of digits and spaces.
  std::string text = "[";
  Lists expected;
  for (int i = 0; i < 100000; ++i) {
    text += "[" + std::to_string(i) + ".25, -" + std::to_string(i) + "],";
    // Both values are exact: i is below 2^17 and the quarter needs two more bits, well within a
    // float's 24. For i = 0 the text holds "-0" and the negated float is -0.0f, so the bit
    // comparison holds there too.
    expected.push_back({static_cast<float>(i) + 0.25f, -static_cast<float>(i)});
  }
  // The 5 stands at decimal place 100001 and the exponent is 100001, so the value is exactly 5.
  // Cutting off either the zeros or the exponent would change it. The spaces after it must be
  // skipped before the closing bracket.
  text += "[0." + std::string(100000, '0') + "5e100001" + std::string(100000, ' ') + "]]";
  expected.push_back({5.0f});

  std::string error;
  const Lists lists = parseVVF(text, error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(sameLists(lists, expected));

  // The same text cut one byte short ends inside the outer list.
  error.clear();
  EXPECT_TRUE(parseVVF(text.substr(0, text.size() - 1), error).empty());
  // The cut text is size() - 1 bytes long, and the error is reported at its end, where the outer
  // ']' was.
  EXPECT_EQ(error,
            "expected ',' or ']' at offset " + std::to_string(text.size() - 1) + " (end of text)");
}

// Deep nesting is an error at the third bracket, not a recursion.
TEST(ParseVVF, DeepNestingFailsEarly) {
  const std::string text(1000000, '[');
  std::string error;
  EXPECT_TRUE(parseVVF(text, error).empty());
  EXPECT_EQ(error, "expected a number or ']' at offset 2");
}

TEST(ParseVVF, EveryNumberIsTheNearestFloat) {
  // Plain decimals of every length around the short-number path's limits (2^24, ten fraction
  // digits), with and without sign, exponent and leading zeros, against std::from_chars.
  std::mt19937 rng(20261220);
  // "%0*u" pads with zeros up to the given width, so width 5 and b = 42 give ".00042". It never
  // shortens: a b with more digits than the width is written in full.
  const char* const forms[] = {"%s%u", "%s%u.%0*u", "%s.%0*u", "%s%u.%0*ue%d", "%s0.%0*u"};
  for (int i = 0; i < 200000; ++i) {
    const unsigned int form = rng() % 5;
    const char* sign = (rng() % 3 == 0) ? "-" : "";
    // Shifting by 0 to 31 bits gives whole numbers of every length. Unshifted, only about one draw
    // in 256 would fall below 2^24.
    const unsigned int a = rng() >> (rng() % 32);
    const int width = 1 + static_cast<int>(rng() % 12);
    // At most nine digits, so with a width of up to 12 a fraction has 1 to 12 digits, on both
    // sides of ten.
    const unsigned int b = rng() % 1000000000u;
    const int e = static_cast<int>(rng() % 60) - 30;
    char number[96];
    switch (form) {
      case 0:
        std::snprintf(number, sizeof number, forms[0], sign, a);
        break;
      case 1:
        std::snprintf(number, sizeof number, forms[1], sign, a, width, b);
        break;
      case 2:
        std::snprintf(number, sizeof number, forms[2], sign, width, b);
        break;
      case 3:
        // With a whole part below 100000 and e at most 29, the value stays below 1e34, inside the
        // float range.
        std::snprintf(number, sizeof number, forms[3], sign, a % 100000, width, b, e);
        break;
      default:
        std::snprintf(number, sizeof number, forms[4], sign, width, b);
        break;
    }
    float expected = 0.0f;
    const auto r = std::from_chars(number, number + std::strlen(number), expected);
    if (r.ec != std::errc()) continue;  // out of range: covered by the table above
    std::string error;
    const auto result = parseVVF(std::string("[[") + number + "]]", error);
    // ASSERT ends the test at the first bad number, and at(0).at(0) on the next line needs the
    // list that only a successful parse returns.
    ASSERT_TRUE(error.empty()) << number << ": " << error;
    ASSERT_TRUE(sameBits(result.at(0).at(0), expected)) << number;
  }
}

// Short decimals take a conversion of their own; every number must still be the float
// std::from_chars gives, bit for bit, on both sides of that path's limits (2^24 in the digits,
// 10 in the exponent, 19 digits) and in every written form.
TEST(ParseVVF, NumbersMatchFromChars) {
  // The value of the digits without the point matters here, not the size of the number: 0.16777215
  // has the digits 16777215, just below 2^24, and 1677721.7 has 16777217, just above.
  std::vector<std::string> numbers = {
      "0",
      "-0",
      "0.0",
      "-0.000e5",
      "0e99999",
      "1",
      "1.",
      ".5",
      "-.5",
      "1.e5",
      "16777216",
      "16777217",
      "16777218",
      "1677721.7",
      "-167772.17",
      "0.16777215",
      "1e10",
      "1e11",
      "3e-10",
      "3e-11",
      "1E+10",
      "7e-0",
      "123456789",
      "0.3",
      "0.1",
      "2.2",
      "-4e4",
      "9999999999999999999",
      "99999999999999999999",
      "0000000000000000001",
      "00000000000000000001",
      "0.00000000000000000001",
      "1234567.8e-3",
      "8388607.5",
      "8388608.5",
      "33554431e-1",
      "1.5e-45",
      "3.4028234e38",
  };
  unsigned int s = 99;
  // A linear congruential generator whose unsigned arithmetic wraps by definition. The low bits of
  // such a generator repeat after short cycles, so the lowest eight are dropped before the
  // remainder is taken. Every call advances s, so adding or reordering calls changes all later
  // numbers.
  const auto next = [&s](unsigned int range) {
    s = s * 1103515245u + 12345u;
    return (s >> 8) % range;
  };
  char text[64];
  for (int i = 0; i < 5000; ++i) {
    const unsigned int whole = next(100000), fraction = next(100000);
    // From -12 to 12, which passes the exponent limit of 10 on both sides.
    const int exponent = static_cast<int>(next(25)) - 12;
    switch (next(4)) {
      case 0:
        std::snprintf(text, sizeof text, "%u.%05u", whole, fraction);
        break;
      case 1:
        // The fraction is not padded here, so 42 is written ".42", where the first form writes
        // ".00042".
        std::snprintf(text, sizeof text, "-%u.%ue%d", whole % 100, fraction, exponent);
        break;
      case 2:
        std::snprintf(text, sizeof text, ".%u", fraction);
        break;
      default:
        // Up to eight digits, as in 99999 followed by 999, so these whole numbers fall on both
        // sides of 2^24.
        std::snprintf(text, sizeof text, "%u%03u", whole, fraction % 1000);
        break;
    }
    numbers.push_back(text);
  }
  for (const std::string& number : numbers) {
    float expected;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), expected);
    // Makes sure from_chars read the whole text. Had it stopped early, the expected value would
    // belong to a shorter number.
    ASSERT_EQ(r.ptr, number.data() + number.size()) << number;
    std::string error;
    const Lists lists = parseVVF("[[" + number + "]]", error);
    ASSERT_EQ(error, "") << number;
    EXPECT_TRUE(sameLists(lists, {{expected}})) << number;
    // Written with a '+' sign as well.
    if (number[0] != '-') {
      // from_chars accepts no leading '+', so the value expected for the unsigned text is used
      // again. Negative numbers are left out because "+-1" is malformed.
      EXPECT_TRUE(sameLists(parseVVF("[[+" + number + "]]", error), {{expected}})) << number;
    }
  }
  // An 'e' without digits ends the number before it, as from_chars does.
  std::string error;
  // from_chars would read the 1 and stop at the 'e'. Doing the same here leaves the 'e' where ','
  // or ']' is due, so the text as a whole is rejected.
  parseVVF("[[1e]]", error);
  EXPECT_NE(error, "");
  parseVVF("[[2.5e+]]", error);
  EXPECT_NE(error, "");
}
