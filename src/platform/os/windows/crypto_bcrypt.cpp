// CNG (bcrypt.dll): there is no OpenSSL on Windows, and the system's own provider needs nothing
// shipped beside the program.
#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "platform/os/crypto.h"

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// The SHA-256 provider, opened once (with the HMAC flag when asked) and kept for the process.
BCRYPT_ALG_HANDLE Sha256Provider(bool hmac) {
    static BCRYPT_ALG_HANDLE plain = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        return Succeeded(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ? handle : nullptr;
    }();
    static BCRYPT_ALG_HANDLE keyed = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        return Succeeded(
                   BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG))
                   ? handle
                   : nullptr;
    }();
    return hmac ? keyed : plain;
}

}  // namespace

bool Pbkdf2HmacSha256(const char* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                      int iterations, uint8_t* out, size_t outLength) {
    BCRYPT_ALG_HANDLE provider = Sha256Provider(true);
    if (!provider || iterations < 1 || passwordLength > ULONG_MAX || saltLength > ULONG_MAX || outLength > ULONG_MAX)
        return false;
    static UCHAR none = 0;
    // BCrypt takes the password and salt as writable pointers but does not write them.
    PUCHAR key = passwordLength ? reinterpret_cast<PUCHAR>(const_cast<char*>(password)) : &none;
    PUCHAR salted = saltLength ? const_cast<PUCHAR>(salt) : &none;
    return Succeeded(BCryptDeriveKeyPBKDF2(provider, key, static_cast<ULONG>(passwordLength), salted,
                                           static_cast<ULONG>(saltLength), static_cast<ULONGLONG>(iterations), out,
                                           static_cast<ULONG>(outLength), 0));
}

bool Sha256(const uint8_t* bytes, size_t length, uint8_t digest[kSha256Bytes]) {
    BCRYPT_ALG_HANDLE provider = Sha256Provider(false);
    if (!provider) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!Succeeded(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) return false;
    bool ok = true;
    // One call takes at most ULONG_MAX bytes: a larger image goes in pieces.
    while (ok && length > 0) {
        const ULONG piece = length > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(length);
        ok = Succeeded(BCryptHashData(hash, const_cast<PUCHAR>(bytes), piece, 0));
        bytes += piece;
        length -= piece;
    }
    ok = ok && Succeeded(BCryptFinishHash(hash, digest, kSha256Bytes, 0));
    BCryptDestroyHash(hash);
    return ok;
}

bool SecureRandomBytes(uint8_t* out, size_t length) {
    return length <= ULONG_MAX &&
           Succeeded(BCryptGenRandom(nullptr, out, static_cast<ULONG>(length), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void WipeSecret(void* bytes, size_t length) { SecureZeroMemory(bytes, length); }

bool SameSecretBytes(const uint8_t* a, const uint8_t* b, size_t length) {
    uint8_t difference = 0;
    for (size_t i = 0; i < length; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    // volatile: the loop above may not be cut short by an optimiser that sees the result early.
    volatile uint8_t seen = difference;
    return seen == 0;
}
