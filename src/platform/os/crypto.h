// The few cryptographic primitives the programs use, from the operating system's own provider
// (OpenSSL's libcrypto on Linux, CNG's BCrypt on Windows): both give the same results for the
// same inputs, so a stored access code hash and an image's SHA-256 mean the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSha256Bytes = 32;

// PBKDF2-HMAC-SHA256 of password (passwordLength bytes, may be 0) and salt, outLength bytes into
// out. false when the provider fails.
bool Pbkdf2HmacSha256(const char* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                      int iterations, uint8_t* out, size_t outLength);
// SHA-256 of length bytes (bytes may be null when length is 0).
bool Sha256(const uint8_t* bytes, size_t length, uint8_t digest[kSha256Bytes]);
// Bytes from the system's cryptographically secure generator.
bool SecureRandomBytes(uint8_t* out, size_t length);
// Overwrites a secret so the compiler cannot leave it out as a dead store.
void WipeSecret(void* bytes, size_t length);
// Compares in a time that does not depend on where the first difference is.
bool SameSecretBytes(const uint8_t* a, const uint8_t* b, size_t length);
