// The service access code is kept only as a salted PBKDF2-HMAC-SHA256 hash, written as
//   pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX
// (ITERATIONS in decimal, SALT_HEX and HASH_HEX in hexadecimal; the hash is 32 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The longest code an operator can type; a longer one is never a match, never cut to fit.
constexpr size_t kAccessCodeMaxLength = 32;
// Chosen so that one check costs well under 50 ms on an ordinary PC.
constexpr int kAccessCodeIterations = 150000;
constexpr size_t kAccessCodeSaltBytes = 16;
// Bounds a stored value may claim; beyond them it is malformed (and a check cannot be made to
// take minutes by an edited settings file).
constexpr int kAccessCodeMaxIterations = 2000000;
constexpr size_t kAccessCodeMaxSaltBytes = 64;

// The stored form of code, hashed with the given iterations and salt; "" when the arguments are
// out of bounds or the hash cannot be computed.
std::string HashAccessCode(const std::string& code, int iterations, const uint8_t* salt, size_t saltLength);
// The stored form of code with a fresh random salt and kAccessCodeIterations; "" on failure.
std::string NewAccessCodeHash(const std::string& code);
// True when code (its bytes exactly: length, characters and case) is the code that stored was made
// from. A malformed stored value is never matched.
bool VerifyAccessCode(const char* code, const char* stored);
// True when stored has the form above within the bounds (scheme, iterations, salt and hash sizes):
// a code typed against a malformed setting is not "wrong", the setting is.
bool AccessCodeHashWellFormed(const char* stored);
