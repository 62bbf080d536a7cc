// The system's cryptographic primitives against published vectors: OpenSSL on Linux and CNG on
// Windows must give the same bytes, or a settings file made on one system would not unlock the
// other and the history's image digests would differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/crypto.h"
#include "text/hex_text.h"

namespace {

// Feeds each primitive inputs whose results are known and compares the output as lowercase hex
// text, so a failure prints both strings. Tables drive the key derivation and digest tests. Random
// bytes have no expected value, so the last test draws twice, requires a difference, and uses the
// same draws to exercise the secret comparison. Each call is asserted first, so a buffer that was
// not filled is never compared.
TEST(SystemCrypto, Pbkdf2HmacSha256KnownVectors) {
    struct Case {
        // The password and salt are std::string because the last case has a zero byte inside both,
        // where a C string would end; the explicit lengths 9 and 5 keep them whole.
        std::string password;
        std::string salt;
        int iterations;
        const char* derived;  // its length is the length asked for
    };
    const Case cases[] = {
        {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "89b69d0516f829893c696226650a8687"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.derived);
        // Two hex digits make a byte: the third case's 80 digits ask for 40 bytes, more than one
        // 32-byte SHA-256 block, and the last case's 32 digits for 16, half a block.
        std::vector<uint8_t> out(std::string(c.derived).size() / 2);
        ASSERT_TRUE(Pbkdf2HmacSha256(c.password.data(), c.password.size(),
                                     reinterpret_cast<const uint8_t*>(c.salt.data()), c.salt.size(), c.iterations,
                                     out.data(), out.size()));
        EXPECT_EQ(HexText(out.data(), out.size()), c.derived);
    }
}

TEST(SystemCrypto, Sha256KnownVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        uint8_t digest[kSha256Bytes];
        ASSERT_TRUE(Sha256(reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size(), digest));
        EXPECT_EQ(HexText(digest, sizeof digest), c.digest);
    }
}

TEST(SystemCrypto, RandomBytesDifferAndSecretsCompareWhole) {
    uint8_t a[16] = {}, b[16] = {};
    ASSERT_TRUE(SecureRandomBytes(a, sizeof a));
    ASSERT_TRUE(SecureRandomBytes(b, sizeof b));
    // Both buffers start as zeros, so a generator that reported success without writing would fail
    // here.
    EXPECT_FALSE(SameSecretBytes(a, b, sizeof a));
    EXPECT_TRUE(SameSecretBytes(a, a, sizeof a));
    uint8_t c[16];
    std::copy(a, a + 16, c);
    // Flips one bit, leaving the first 15 bytes equal.
    c[15] ^= 1;
    EXPECT_FALSE(SameSecretBytes(a, c, sizeof a)) << "a difference in the last byte counts";
}

}  // namespace
