// Names that come from outside (file names, serial numbers, device descriptions, texts read from a
// history) shown on a terminal: a control byte in one could forge a line of a table or send an
// escape sequence to the terminal, so each is shown as \xHH instead.
#pragma once

#include <string>
#include <string_view>

// Every byte below 0x20 and 0x7F as \xHH; the rest, UTF-8 included, as it is.
std::string PrintableText(std::string_view text);
// The same, but line feeds and tabs stay: for texts made of lines, such as a popup's message.
std::string PrintableLines(std::string_view text);
