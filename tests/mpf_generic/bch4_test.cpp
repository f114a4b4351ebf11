// The BCH-4 code of the table sectors against the target's worked vectors,
// and a check that its parity makes a codeword: the remainder of the
// message followed by its parity is zero.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ecc/BCH_4bits_m13.h"

namespace {

using Parity = std::array<u8, 8>;

Parity Of(const std::vector<u8>& msg, u32 parityLength = 8) {
    Parity p;
    p.fill(0xAA);
    BCH_4bits_m13(msg.data(), p.data(), static_cast<u32>(msg.size()), parityLength);
    return p;
}

TEST(Bch4m13, WorkedVectors) {
    struct Case {
        const char* what;
        std::vector<u8> msg;
        Parity parity;
    };
    std::vector<u8> first(512, 0), last(512, 0), abc(512, 0);
    first[0] = 0x01;
    last[511] = 0x01;
    abc[0] = 'a';
    abc[1] = 'b';
    abc[2] = 'c';
    const Case cases[] = {
        {"zeros", std::vector<u8>(512, 0), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"ones", std::vector<u8>(512, 0xFF), {0xE6, 0xAB, 0xA8, 0xAE, 0x6F, 0x98, 0x90, 0x00}},
        {"first byte 1", first, {0xEA, 0xBA, 0x31, 0x43, 0x83, 0x23, 0x00, 0x00}},
        {"last byte 1", last, {0x38, 0x1A, 0x10, 0xBD, 0xA2, 0xD8, 0xF0, 0x00}},
        {"abc", abc, {0xC0, 0x9E, 0x4F, 0x41, 0xEE, 0xD2, 0x50, 0x00}},
    };
    for (const Case& c : cases) EXPECT_EQ(Of(c.msg), c.parity) << c.what;
}

TEST(Bch4m13, ShortBuffersAndOddLengths) {
    std::vector<u8> last(512, 0);
    last[511] = 0x01;
    // Seven bytes: six are written, the seventh cleared, the eighth untouched.
    EXPECT_EQ(Of(last, 7), (Parity{0x38, 0x1A, 0x10, 0xBD, 0xA2, 0xD8, 0x00, 0xAA}));
    // An odd last byte is not part of the message.
    std::vector<u8> odd(513, 0);
    odd[512] = 0x5A;
    EXPECT_EQ(Of(odd), Of(std::vector<u8>(512, 0)));
}

TEST(Bch4m13, ParityClosesTheCodeword) {
    std::vector<u8> msg(512);
    for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<u8>(i * 37 + 11);
    const Parity p = Of(msg);
    // m(x) x^52 + r(x) is a multiple of g(x): shifting the 52 parity bits in
    // after the message leaves no remainder. The bytes are fed as 16-bit
    // steps, so the last parity half-byte is padded by 12 more zero bits,
    // which only multiplies the codeword by x^12.
    std::vector<u8> word(msg);
    word.insert(word.end(), p.begin(), p.begin() + 8);
    EXPECT_EQ(Of(word), (Parity{0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
