// Escape sequences in values, interpreted when a value is looked up:
//   \n \r \t   line feed, carriage return, tab
//   \xHH       the byte with the hexadecimal value HH (two digits, either case)
//   \c         c itself for any other character c: \\ gives \, \" gives "
//   \ at the very end of the value is dropped.
// A \x that is not followed by two hexadecimal digits is an "other character" escape: the
// backslash goes and the x and whatever follows it stay as written (\xZ1 gives xZ1, \x4 gives x4).
// That keeps the rule for unknown escapes uniform and never reads past the value.
#pragma once

#include <string>
#include <string_view>

// May throw std::bad_alloc.
std::string IniInterpretEscapes(std::string_view value);
