// What the relocation-table tests share: the geometry of the 2 KB-page
// chips these schemes serve, the image's bytes of a page, and the pages a
// driver pass generated.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace reloctest {

constexpr u32 kPageBytes = 2112;
constexpr u32 kMain = 2048;

// 2,048 + 64-byte pages on either bus, 64 pages per block, 1,024 blocks.
inline schemetest::Geometry Large(u8 width = 8, u32 imageBlocks = 2) {
    schemetest::Geometry g;
    g.image_blocks = imageBlocks;
    g.width = width;
    g.main_words = width == 16 ? 1024 : 2048;
    g.spare_words = width == 16 ? 32 : 64;
    return g;
}

// Page `page` of image block `logical`, spare area included.
inline std::vector<u8> ImagePage(const schemetest::Geometry& g, u32 logical, u32 page) {
    std::vector<u8> out(g.PageBytes());
    for (u32 j = 0; j < out.size(); ++j) {
        out[j] = schemetest::SchemeDriver::PatternByte(logical * g.pages_per_blk + page, j);
    }
    return out;
}

inline bool LogContains(const schemetest::SchemeDriver& drv, const std::string& text) {
    for (const auto& l : drv.EventLog()) {
        if (l.find(text) != std::string::npos) return true;
    }
    return false;
}

// The bytes DUT index dut got for (logical, page) when they were not the
// image's own page; empty when it got the image's.
inline std::vector<u8> GeneratedPage(const schemetest::ProgramPass& pass, u32 dut, u32 logical, u32 page) {
    const schemetest::PageRecord* r = schemekit::OtherPage(pass, dut, logical, page);
    return r ? r->bytes : std::vector<u8>{};
}

// 512 + 16-byte pages: a spare area these schemes refuse.
inline schemetest::Geometry SmallPage() {
    schemetest::Geometry g = Large();
    g.main_words = 512;
    g.spare_words = 16;
    return g;
}

// One setting of a scheme's size option: refused with 553 and message, or
// built when message is null.
struct SettingCase {
    const char* title;
    schemetest::Geometry g;
    bool given;  // the option is set
    u32 value;
    const char* message;
};

inline void ExpectSettings(u32 id, const char* option, const std::vector<SettingCase>& cases) {
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.title << ", scheme 0x" << std::hex << id);
        schemetest::SchemeDriver drv(c.g);
        if (c.given) drv.Option(option, c.value);
        drv.PatternImage();
        const schemetest::Step step = drv.Build(id);
        if (!c.message) {
            EXPECT_TRUE(step.ok()) << step.message();
            continue;
        }
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), std::string(c.message));
    }
}

}  // namespace reloctest
