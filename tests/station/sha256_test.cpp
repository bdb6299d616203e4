/*
 * Checks sha256Hex, the incremental Sha256 class and sha256OfFile against fixed digests. It hashes
 * whole buffers of several lengths, feeds the same text in pieces of varied sizes, and hashes a
 * file on disk as well as one that is absent.
 */
#include <gtest/gtest.h>

#include <string>

#include "station/sha256.h"
#include "tests/support/temp_dir.h"

namespace zembo::station {
namespace {

// Views the string's bytes without copying, so the span is only valid while `s` lives; a temporary
// such as a substr result lasts to the end of the full expression, which covers the hash call.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The cases run from empty input up to a million bytes, which crosses many 64-byte blocks.
TEST(Sha256, KnownDigests) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // The failure message shows the size rather than the text, since the last case is a
        // megabyte long.
        EXPECT_EQ(sha256Hex(bytesOf(c.text)), c.digest) << c.text.size() << " bytes";
    }
}

TEST(Sha256, PiecesGiveTheSameDigestAsOneBuffer) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        // Since 7 and 256 share no factor, the first 256 values of i * 7 modulo 256 all differ, so
        // every byte value from 0 to 255 appears in the text.
        text += static_cast<char>(i * 7);
    }
    const std::string whole = sha256Hex(bytesOf(text));
    // Pieces of 63, 64 and 65 bytes end just short of, on and just past a block edge; 200 leaves a
    // shorter last piece of 100 bytes.
    for (const std::size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
        Sha256 hash;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            hash.add(bytesOf(text.substr(at, piece)));
        }
        const auto digest = hash.finish();
        std::string hex;
        // finish returns raw bytes, so each one becomes two lowercase hex digits, high nibble
        // first, to compare with sha256Hex; for example, 0xBA becomes "ba".
        for (const uint8_t b : digest) {
            static const char* const D = "0123456789abcdef";
            hex += D[b >> 4];
            hex += D[b & 15];
        }
        EXPECT_EQ(hex, whole) << "pieces of " << piece;
    }
}

TEST(Sha256, OfFile) {
    testing::TempDir dir;
    const std::string path = dir.file("f.bin");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("abc", f);
    std::fclose(f);
    EXPECT_EQ(sha256OfFile(path),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A file that cannot be opened gives an empty optional instead of a digest.
    EXPECT_FALSE(sha256OfFile(dir.file("missing")).has_value());
}

}  // namespace
}  // namespace zembo::station
