// What an image holds, as `zal-flash --info` prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// bytes holds the image from its first byte in a buffer of `capacity` bytes (at least the
// 512-byte header; zeros beyond `length`). kind: kImageKindSegmented or kImageKindDirect.
std::string DescribeImage(const uint8_t* bytes, size_t capacity, uint32_t length, int kind, const char* path);
