/*
 * Checks an MD5 implementation against fixed digests, then the code that answers a password
 * request with it. A resource string is first split into a name and an optional salt, and that
 * result, with the password, decides what is written to the caller's buffer: a digest if there is
 * a salt, the plain password if not. The digest tests stand first because the challenged answers
 * rest on them. An answer that does not fit has to be refused as a whole.
 */
#include "scan/Md5.h"
#include "scan/PasswordChallenge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The high half of each byte comes first, so 0x1f gives "1f" and the 16 bytes always give 32
// characters.
std::string hexOf(const std::array<std::uint8_t, 16>& digest)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

// A new Md5 for each call, so no state carries over from one case to the next.
std::string md5Of(std::string_view data)
{
    Md5 hash;
    hash.add(data);
    return hexOf(hash.finish());
}

}

TEST(Md5, KnownDigests)
{
    // The reference suite, then lengths around the 64-byte block and the
    // 56-byte mark where the length no longer fits after the padding.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(63, 'x'), "7dc2ca208106a2f703567bdff99d8981"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
        {std::string(65, 'x'), "1bc932052302d074bdec39795fe00cf6"},
        {std::string(128, 'x'), "d69cb61a6ee87200676eb0d4b90edbcb"},
    };
    // The length is printed instead of the data, since it tells the padding cases apart.
    for (const auto& [data, digest] : cases)
        EXPECT_EQ(md5Of(data), digest) << data.size() << " bytes";
}

TEST(Md5, PiecesHashLikeTheWhole)
{
    const std::string data(129, 'x');
    // 0 and 129 leave one piece empty, 64 ends exactly on a block, and the others leave a partly
    // filled block for the second call to continue.
    for (std::size_t split : {0u, 1u, 55u, 64u, 100u, 129u}) {
        Md5 hash;
        hash.add(std::string_view(data).substr(0, split));
        hash.add(std::string_view(data).substr(split));
        EXPECT_EQ(hexOf(hash.finish()), "3926841d393c00c3f36260e5ace10dc1") << "split at " << split;
    }
}

TEST(PasswordChallenge, TheNameShownLeavesTheChallengeOut)
{
    // The marker "$MD5$" divides the string: the name is what precedes it, the salt what follows,
    // and the marker belongs to neither.
    const CredentialsResource challenged = parseCredentialsResource("net:127.0.0.1:test$MD5$52ec6b213b74fffffffffc3f0524");
    EXPECT_EQ(challenged.name, "net:127.0.0.1:test");
    ASSERT_TRUE(challenged.salt);
    EXPECT_EQ(*challenged.salt, "52ec6b213b74fffffffffc3f0524");

    const CredentialsResource plain = parseCredentialsResource("net:host:backend");
    EXPECT_EQ(plain.name, "net:host:backend");
    EXPECT_FALSE(plain.salt);
}

TEST(PasswordChallenge, AChallengedPasswordIsSentOnlyAsItsDigest)
{
    // As a saned with a users file asked for it, and accepted it.
    const CredentialsResource resource = parseCredentialsResource("net:127.0.0.1:test$MD5$52ec6b213b74fffffffffc3f0524");
    char out[128];
    ASSERT_TRUE(passwordResponse(resource, "Wq7-secret-Pz", out, sizeof out));
    // The whole string is compared, so the answer holds the marker and 32 hex digits and nothing
    // of the password.
    EXPECT_STREQ(out, "$MD5$6070352ba10da2a61f3840e06ccd3a86");
}

TEST(PasswordChallenge, AnUnchallengedPasswordGoesAsTyped)
{
    // Seven characters and the terminator fill the 8 bytes exactly, the largest password this
    // buffer can take.
    char out[8];
    ASSERT_TRUE(passwordResponse(parseCredentialsResource("net:host:x"), "1234567", out, sizeof out));
    EXPECT_STREQ(out, "1234567");
}

// Both sizes are one byte short. The plain password needs 8 + 1 bytes, and the digest answer 5 +
// 32 + 1 = 38.
TEST(PasswordChallenge, WhatDoesNotFitIsNotSentInPart)
{
    const std::pair<const char*, std::size_t> cases[] = {
        {"net:host:x", 8},        // seven characters and the terminator would be needed
        {"net:host:x$MD5$s", 37}, // the response is 37 characters
    };
    for (const auto& [resource, size] : cases) {
        char out[64];
        // The filler makes the check below meaningful: a terminator at the start can only have
        // been written by the refused call.
        std::memset(out, 'z', sizeof out);
        EXPECT_FALSE(passwordResponse(parseCredentialsResource(resource), "12345678", out, size)) << resource;
        EXPECT_EQ(out[0], '\0') << resource;
    }
}
