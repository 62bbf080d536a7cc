// UTF-8 character boundaries, so that no cut of a line or a value splits a character.
#pragma once

#include <cstddef>
#include <string_view>

// Length in bytes of the character that starts at text[0]: 2 to 4 for a well-formed multi-byte
// sequence that lies wholly inside text, 1 for anything else (ASCII, a stray or invalid byte, a
// sequence cut short). Invalid bytes thus count as characters of their own. text must not be empty.
std::size_t Utf8CharLength(std::string_view text);

// The largest length <= limit at which text can be cut without splitting a character.
std::size_t Utf8CutLength(std::string_view text, std::size_t limit);

// Copies text into a buffer of `size` bytes, zero-terminated, cut to at most size - 1 bytes
// without splitting a character. Nothing happens for a null buffer or a size of 0.
void Utf8CopyBounded(std::string_view text, char* buffer, std::size_t size);
// text cut to at most maxBytes bytes without splitting a character.
std::string_view Utf8Cut(std::string_view text, std::size_t maxBytes);

// Whether text is well-formed UTF-8 throughout (the same rule as Utf8CharLength).
bool Utf8Valid(std::string_view text);
