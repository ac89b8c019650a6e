#ifndef KELGRID_2D_FLOAT_LIST_PARSER_H
#define KELGRID_2D_FLOAT_LIST_PARSER_H

#include <string>
#include <vector>

namespace kelgrid_2d {

// Reads a list of lists of numbers in bracket notation, such as a footprint written by hand:
//
//   "[[0.3, 0.25], [0.3, -0.25], [-.3, -2.5e-1], [-0.3, 0.25]]"
//
// into one vector of floats per inner list, in text order. The grammar, with ws any run of ASCII
// white space (space, tab, newline, carriage return, vertical tab, form feed):
//
//   text   = ws "[" ws [ inner { ws "," ws inner } ws ] "]" ws        (and nothing after)
//   inner  = "[" ws [ number { ws "," ws number } ws ] "]"
//   number = [ "+" | "-" ] ( digits [ "." [ digits ] ] | "." digits )
//            [ ( "e" | "E" ) [ "+" | "-" ] digits ]
//
// - Nesting is exactly two deep: a number straight inside the outer list is an error.
// - Empty lists are fine: "[]" gives no inner lists, "[[]]" one empty inner list. Inner lists may
//   differ in length. A trailing comma is an error.
// - Each number becomes the float nearest its decimal value. A number beyond the float range
//   (such as 1e39) is an error; one too small for it becomes the nearest float, zero (with its
//   sign) or a subnormal. "inf", "nan" and hexadecimal forms are not numbers.
//
// On success `error` is cleared, whatever it held before. On malformed text `error` says what was
// expected and where, as "expected ']' at offset 17" (offsets count bytes from 0; an error at the
// end of the text adds "(end of text)"), and the result is empty. Text of any length, embedded NUL
// bytes included, is read once in linear time and never past its end. Never throws except for
// std::bad_alloc.
std::vector<std::vector<float>> parseVVF(const std::string& input, std::string& error);

}  // namespace kelgrid_2d

#endif  // KELGRID_2D_FLOAT_LIST_PARSER_H
