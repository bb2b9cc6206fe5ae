/*
 * Checks SHA-256 hashing against known digests, both in one call and through Sha256Hasher, which
 * is fed with update and closed once with finish. Digests are compared as text, so digestText
 * takes part in nearly every check and has a test of its own at the end.
 */
#include "platform/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace installer::platform {
namespace {

// A failed hash becomes a text that can equal no digest, so the comparison fails instead of
// reading an empty optional.
std::string onceText(std::string_view bytes) {
    std::optional<Sha256Digest> digest = sha256Once(bytes.data(), bytes.size());
    return digest ? digestText(*digest) : "<failed>";
}

// FIPS 180-4 example messages.
struct KnownVector {
    std::string message;
    const char* digest;
};

// Later tests use the first two rows by index, so their order matters. The third message has 56
// bytes, which leaves no room for the padding and length in its 64-byte block and forces a second
// one.
const KnownVector kKnownVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Test, OneShotGivesTheKnownDigestsInLowerCaseText) {
    for (const KnownVector& vector : kKnownVectors) {
        SCOPED_TRACE(vector.message.substr(0, 20));
        EXPECT_EQ(onceText(vector.message), vector.digest);
    }
}

TEST(Sha256Test, StreamingInUnevenPiecesEqualsOneShot) {
    // Pieces that straddle the 64-byte block boundary in different ways.
    const size_t pieceSizes[] = {1, 3, 63, 64, 65, 4096, 262144};
    for (const KnownVector& vector : kKnownVectors) {
        for (size_t pieceSize : pieceSizes) {
            SCOPED_TRACE(vector.message.substr(0, 20) + " / " + std::to_string(pieceSize));
            Sha256Hasher hasher;
            ASSERT_TRUE(hasher.isReady());
            // The last piece may be shorter: one million bytes in pieces of 262144 make three full
            // updates and one of 213568. For the empty message the loop does not run, so finish
            // must work without an update.
            for (size_t offset = 0; offset < vector.message.size(); offset += pieceSize) {
                const std::string_view piece =
                    std::string_view(vector.message).substr(offset, pieceSize);
                ASSERT_TRUE(hasher.update(piece.data(), piece.size()));
            }
            std::optional<Sha256Digest> digest = hasher.finish();
            ASSERT_TRUE(digest.has_value());
            EXPECT_EQ(digestText(*digest), vector.digest);
        }
    }
}

TEST(Sha256Test, EmptyFeedsAndNullDataDoNotChangeTheDigest) {
    Sha256Hasher hasher;
    // A null pointer is allowed with size 0, before, between and after real data. A default
    // string_view passes the same pair to the one-shot function.
    EXPECT_TRUE(hasher.update(nullptr, 0));
    EXPECT_TRUE(hasher.update("ab", 2));
    EXPECT_TRUE(hasher.update(nullptr, 0));
    EXPECT_TRUE(hasher.update("c", 1));
    EXPECT_EQ(digestText(*hasher.finish()), kKnownVectors[1].digest);
    EXPECT_EQ(onceText(std::string_view()), kKnownVectors[0].digest);
}

TEST(Sha256Test, AFinishedHasherRefusesFurtherUse) {
    Sha256Hasher hasher;
    // Finishing without data succeeds and still uses the hasher up; update and finish then report
    // failure.
    ASSERT_TRUE(hasher.finish().has_value());
    EXPECT_FALSE(hasher.update("abc", 3));
    EXPECT_FALSE(hasher.finish().has_value());
}

TEST(Sha256Test, AMovedHasherCarriesItsState) {
    Sha256Hasher first;
    ASSERT_TRUE(first.update("a", 1));
    // Moved in the middle of a message, so the "a" already fed must travel along for the result to
    // be the digest of "abc".
    Sha256Hasher second = std::move(first);
    ASSERT_TRUE(second.update("bc", 2));
    EXPECT_EQ(digestText(*second.finish()), kKnownVectors[1].digest);
}

TEST(Sha256Test, DigestTextIsHighNibbleFirstLowerCase) {
    // The braces zero the 32 bytes. 0x0F must keep its leading zero as "0f", and setting the first
    // and last byte shows that the text runs in array order.
    Sha256Digest digest{};
    digest[0] = 0xAB;
    digest[1] = 0x0F;
    digest[31] = 0xF0;
    EXPECT_EQ(digestText(digest),
              "ab0f0000000000000000000000000000000000000000000000000000000000f0");
}

}  // namespace
}  // namespace installer::platform
