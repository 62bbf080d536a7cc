/*
 * Turns an access code into its stored text and checks a typed code against such a text. Making
 * and checking both derive the hash through the same helper, so the same limits on iterations and
 * salt hold for both. A check first parses the stored text, then repeats the derivation with the
 * iterations and salt found there and compares the results. Nothing is kept between calls, and
 * failures come back as an empty string or false.
 */
#include "app/access_code.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/os/crypto.h"
#include "text/hex_text.h"

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kHashBytes = 32;

bool Derive(const char* code, size_t codeLength, int iterations, const uint8_t* salt, size_t saltLength,
            uint8_t out[kHashBytes]) {
    // The bounds come before the derivation, whose cost grows with the iterations.
    if (iterations < 1 || iterations > kAccessCodeMaxIterations) return false;
    if (saltLength == 0 || saltLength > kAccessCodeMaxSaltBytes) return false;
    return Pbkdf2HmacSha256(code, codeLength, salt, saltLength, iterations, out, kHashBytes);
}

bool FromHex(std::string_view hex, std::vector<uint8_t>& bytes) {
    std::string decoded;
    if (hex.empty() || !BytesFromHex(hex, &decoded)) return false;
    bytes.assign(decoded.begin(), decoded.end());
    return true;
}

bool ParseIterations(std::string_view text, int& iterations) {
    // At most nine digits keep value within 999999999, which fits even a 32-bit long, so the sum
    // below cannot overflow. Refusing a leading zero also rules out 0 itself: "150000" passes,
    // "0150000" does not.
    if (text.empty() || text.size() > 9 || text[0] == '0') return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > kAccessCodeMaxIterations) return false;
    iterations = static_cast<int>(value);
    return true;
}

// Splits "scheme$iterations$salt$hash" into its four fields; false unless there are exactly four.
bool SplitStored(std::string_view stored, std::string_view fields[4]) {
    for (int i = 0; i < 3; ++i) {
        size_t dollar = stored.find('$');
        if (dollar == std::string_view::npos) return false;
        fields[i] = stored.substr(0, dollar);
        stored.remove_prefix(dollar + 1);
    }
    // "a$b$c$d$e" leaves "d$e" here and is refused. An empty field still passes, as in "a$b$$d";
    // the parsers of the single fields turn it away.
    if (stored.find('$') != std::string_view::npos) return false;
    fields[3] = stored;
    return true;
}

}  // namespace

std::string HashAccessCode(const std::string& code, int iterations, const uint8_t* salt, size_t saltLength) {
    uint8_t hash[kHashBytes];
    if (!salt || !Derive(code.data(), code.size(), iterations, salt, saltLength, hash)) return {};
    std::string stored(kScheme);
    stored += '$' + std::to_string(iterations) + '$' + HexText(salt, saltLength) + '$' + HexText(hash, kHashBytes);
    WipeSecret(hash, sizeof hash);
    return stored;
}

std::string NewAccessCodeHash(const std::string& code) {
    uint8_t salt[kAccessCodeSaltBytes];
    // Without random bytes there is no hash at all, rather than one with a predictable salt.
    if (!SecureRandomBytes(salt, sizeof salt)) return {};
    return HashAccessCode(code, kAccessCodeIterations, salt, sizeof salt);
}

namespace {

struct StoredHash {
    int iterations = 0;
    std::vector<uint8_t> salt, expected;
};

bool ParseStored(const char* stored, StoredHash& parsed) {
    std::string_view fields[4];
    if (!stored || !SplitStored(stored, fields) || fields[0] != kScheme) return false;
    if (!ParseIterations(fields[1], parsed.iterations) || !FromHex(fields[2], parsed.salt) ||
        !FromHex(fields[3], parsed.expected))
        return false;
    // VerifyAccessCode compares kHashBytes bytes of expected and relies on this exact size to stay
    // within the vector.
    return parsed.expected.size() == kHashBytes && parsed.salt.size() <= kAccessCodeMaxSaltBytes;
}

}  // namespace

bool AccessCodeHashWellFormed(const char* stored) {
    StoredHash parsed;
    return ParseStored(stored, parsed);
}

bool VerifyAccessCode(const char* code, const char* stored) {
    if (!code) return false;
    StoredHash parsed;
    if (!ParseStored(stored, parsed)) return false;
    const int iterations = parsed.iterations;
    const std::vector<uint8_t>& salt = parsed.salt;
    const std::vector<uint8_t>& expected = parsed.expected;
    uint8_t actual[kHashBytes];
    if (!Derive(code, std::strlen(code), iterations, salt.data(), salt.size(), actual)) return false;
    // The result is held in a variable so that actual can be wiped before returning.
    bool same = SameSecretBytes(actual, expected.data(), kHashBytes);
    WipeSecret(actual, sizeof actual);
    return same;
}
