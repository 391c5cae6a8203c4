/*
 * Checks the SHA-1 code against known digests, once through the one-shot Sha1::of and again
 * through repeated update() calls closed by finish(). Both ways must give the same digest however
 * the input is cut up.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/clean/sha1.h"

namespace qorv {
namespace {

// Writes the high half of each byte first: 0xa9 becomes "a9".
std::string hex(const Sha1::Digest& d) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The published test vectors, fed whole and in uneven pieces so that block boundaries fall everywhere.
TEST(Sha1, StandardVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.size());
        EXPECT_EQ(hex(Sha1::of(c.input)), c.digest);
        // SHA-1 works on 64-byte blocks, so 63, 64 and 65 end just before, on and just after a
        // boundary. The last piece may be shorter, and empty input goes to finish() without any
        // update().
        for (size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
            Sha1 h;
            for (size_t at = 0; at < c.input.size(); at += piece) h.update(std::string_view(c.input).substr(at, piece));
            EXPECT_EQ(hex(h.finish()), c.digest) << "pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace qorv
