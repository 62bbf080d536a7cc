// --info --json: what an image holds as one JSON object (event "image"), the same facts --info
// prints: kind, length, comment, and each segment entry with its verdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void EmitImageFacts(const uint8_t* bytes, size_t capacity, uint32_t length, int kind, const std::string& path);
