/*
 * Hands each primitive to libcrypto and holds no state between calls; lengths are checked before
 * they are narrowed to int.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "platform/os/crypto.h"

bool Pbkdf2HmacSha256(const char* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                      int iterations, uint8_t* out, size_t outLength) {
    // The casts below would turn a length above INT_MAX negative or cut it short, so it is refused
    // first.
    if (passwordLength > INT_MAX || saltLength > INT_MAX || outLength > INT_MAX) return false;
    return PKCS5_PBKDF2_HMAC(passwordLength ? password : "", static_cast<int>(passwordLength), salt,
                             static_cast<int>(saltLength), iterations, EVP_sha256(), static_cast<int>(outLength),
                             out) == 1;
}

bool Sha256(const uint8_t* bytes, size_t length, uint8_t digest[kSha256Bytes]) {
    // Gives EVP_Digest a valid address when bytes is null; with length 0 it is not read, and the
    // result is the hash of an empty message.
    static const uint8_t none = 0;
    unsigned int digestLength = 0;
    return EVP_Digest(bytes ? bytes : &none, length, digest, &digestLength, EVP_sha256(), nullptr) == 1 &&
           digestLength == kSha256Bytes;
}

bool SecureRandomBytes(uint8_t* out, size_t length) {
    return length <= INT_MAX && RAND_bytes(out, static_cast<int>(length)) == 1;
}

void WipeSecret(void* bytes, size_t length) { OPENSSL_cleanse(bytes, length); }

bool SameSecretBytes(const uint8_t* a, const uint8_t* b, size_t length) { return CRYPTO_memcmp(a, b, length) == 0; }
