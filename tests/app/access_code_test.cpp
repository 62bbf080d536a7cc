/*
 * Tests how access codes are hashed into a text form and checked against it. The stored text has
 * four parts split by '$': scheme, iteration count, salt in hex and hash in hex. The tests build
 * such texts, spoil or vary them, and ask VerifyAccessCode for the verdict; the last one does the
 * same with the settings file in the source tree.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/access_code.h"
#include "app/settings.h"

namespace {

const uint8_t kSalt[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// The fixed salt makes the result repeatable, and 1000 iterations keep it quick.
std::string Cheap(const std::string& code) { return HashAccessCode(code, 1000, kSalt, sizeof kSalt); }

TEST(AccessCode, MatchesExactlyTheCodeItWasMadeFrom) {
    const std::string stored = Cheap("QXW_vorpaxient");
    ASSERT_FALSE(stored.empty());
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(stored.rfind("pbkdf2-sha256$1000$0123456789abcdef$", 0), 0u) << stored;
    // A SHA-256 result is 32 bytes, which makes 64 hex digits after the last '$'.
    EXPECT_EQ(stored.size(), std::string("pbkdf2-sha256$1000$0123456789abcdef$").size() + 64);

    EXPECT_TRUE(VerifyAccessCode("QXW_vorpaxient", stored.c_str()));
    // The code is neither trimmed nor case-folded: a space at either end or a change of case must
    // fail like a missing letter.
    for (const char* other : {"qxw_vorpaxient", "QXW_VORPAXIENT", "QXW_vorpaxient ", " QXW_vorpaxient", "QXW_vorpaxien",
                              "", "QXW_vorpaxientQXW_vorpaxient"})
        EXPECT_FALSE(VerifyAccessCode(other, stored.c_str())) << "'" << other << "'";
}

// The stored form of published PBKDF2-HMAC-SHA256 vectors: the same on every system, whichever
// provider computes it (OpenSSL on Linux, CNG on Windows).
TEST(AccessCode, KnownVectors) {
    // Four characters without a terminator, so sizeof gives 4 and the salt field reads 73616c74.
    const uint8_t salt[] = {'s', 'a', 'l', 't'};
    struct Case {
        int iterations;
        const char* stored;
    };
    const Case cases[] = {
        {1, "pbkdf2-sha256$1$73616c74$120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {2, "pbkdf2-sha256$2$73616c74$ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {4096, "pbkdf2-sha256$4096$73616c74$c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iterations);
        EXPECT_EQ(HashAccessCode("password", c.iterations, salt, sizeof salt), c.stored);
        EXPECT_TRUE(VerifyAccessCode("password", c.stored));
    }
}

TEST(AccessCode, NewHashesUseAFreshSaltEachTime) {
    const std::string a = NewAccessCodeHash("secret"), b = NewAccessCodeHash("secret");
    ASSERT_FALSE(a.empty());
    // The texts differ by their salt, and since each carries its own, both still verify.
    EXPECT_NE(a, b);
    EXPECT_TRUE(VerifyAccessCode("secret", a.c_str()));
    EXPECT_TRUE(VerifyAccessCode("secret", b.c_str()));
    EXPECT_EQ(a.rfind("pbkdf2-sha256$" + std::to_string(kAccessCodeIterations) + "$", 0), 0u);
}

// An empty string reports the refusal: for a count of 0 or one past the maximum, and for a salt
// that is empty or null.
TEST(AccessCode, RefusesToHashOutOfBounds) {
    EXPECT_EQ(HashAccessCode("x", 0, kSalt, sizeof kSalt), "");
    EXPECT_EQ(HashAccessCode("x", kAccessCodeMaxIterations + 1, kSalt, sizeof kSalt), "");
    EXPECT_EQ(HashAccessCode("x", 1000, kSalt, 0), "");
    EXPECT_EQ(HashAccessCode("x", 1000, nullptr, 8), "");
}

TEST(AccessCode, MalformedStoredValuesNeverMatch) {
    const std::string good = Cheap("code");
    ASSERT_TRUE(VerifyAccessCode("code", good.c_str()));
    // The hex digits alone, so a case below can spoil another part and still carry the right hash.
    const std::string hash = good.substr(good.rfind('$') + 1);
    const std::string cases[] = {
        "",
        "code",
        "pbkdf2-sha256",
        "pbkdf2-sha256$$$",
        "pbkdf2-sha1$1000$0123456789abcdef$" + hash,
        "PBKDF2-SHA256$1000$0123456789abcdef$" + hash,
        "pbkdf2-sha256$0$0123456789abcdef$" + hash,
        "pbkdf2-sha256$-1000$0123456789abcdef$" + hash,
        "pbkdf2-sha256$01000$0123456789abcdef$" + hash,
        "pbkdf2-sha256$1000x$0123456789abcdef$" + hash,
        "pbkdf2-sha256$99999999999999999999$0123456789abcdef$" + hash,
        "pbkdf2-sha256$1000$$" + hash,
        "pbkdf2-sha256$1000$0123456789abcde$" + hash,
        "pbkdf2-sha256$1000$0123456789abcdeg$" + hash,
        "pbkdf2-sha256$1000$0123456789abcdef$",
        "pbkdf2-sha256$1000$0123456789abcdef$" + hash.substr(2),
        "pbkdf2-sha256$1000$0123456789abcdef$" + hash + "00",
        "pbkdf2-sha256$1000$0123456789abcdef$" + hash + "$",
        "pbkdf2-sha256$1000$0123456789abcdef$" + hash + " ",
        " " + good,
    };
    for (const std::string& stored : cases) EXPECT_FALSE(VerifyAccessCode("code", stored.c_str())) << stored;
    // Null on either side counts as a mismatch.
    EXPECT_FALSE(VerifyAccessCode(nullptr, good.c_str()));
    EXPECT_FALSE(VerifyAccessCode("code", nullptr));
}

TEST(AccessCode, UpperCaseHexIsTheSameValue) {
    std::string stored = Cheap("code");
    // The scheme name takes indexes 0 to 12 and its '$' index 13, so the search from 14 finds the
    // '$' after the count. Only the salt and the hash are raised, because an upper-case scheme
    // name is refused.
    for (size_t i = stored.find('$', 14) + 1; i < stored.size(); ++i)
        if (stored[i] >= 'a' && stored[i] <= 'f') stored[i] = static_cast<char>(stored[i] - 'a' + 'A');
    EXPECT_TRUE(VerifyAccessCode("code", stored.c_str())) << stored;
}

TEST(AccessCode, ShippedSettingsHoldTheInstalledCode) {
    // Loading writes into the global settings, so a copy is kept to put back afterwards.
    Settings saved = settings;
    ASSERT_EQ(LoadSettingsFrom(ZAL_SOURCE_DIR "/data/settings.ini"), 0);
    EXPECT_TRUE(VerifyAccessCode("QXW_vorpaxient", settings.serviceAccessCode));
    EXPECT_FALSE(VerifyAccessCode("qxw_vorpaxient", settings.serviceAccessCode));
    EXPECT_STREQ(settings.device, "ftdi") << "a real converter unless told otherwise";
    settings = saved;
}

}  // namespace
