// Whole jobs of the MediaTek schemes on the real engine, checked on the
// simulated chips: the image padded with 0xFF to the chip's 1,024 blocks (as
// the host hands it), and a survey of what each chip holds, told by content.
//
//   EngineJob job;
//   ... options, job.Image(mtktest::Padded(img.bytes())) ...
//   ASSERT_TRUE(schemekit::RanWholeJob(job));
//   const mtktest::ChipSurvey s(job, 0, img.bytes(), kImageBlocks);
//   EXPECT_TRUE(s.Sound());        // no page programmed twice, no block shared
//   EXPECT_EQ(s.PhysOf(5), 6u);    // logical block 5's image pages lie on block 6
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "include/Types.h"
#include "support/EngineFixture.h"

namespace mtktest {

constexpr u32 kNoBlock = 0xFFFFFFFFu;

// The image of whole engine blocks, then 0xFF up to the chip's 1,024 blocks.
inline std::vector<u8> Padded(std::vector<u8> image) {
    image.resize(std::size_t(enginetest::kBlocks) * enginetest::kBlockBytes, 0xFF);
    return image;
}

// Which logical block's image pages each physical block of one chip holds.
// A chip page counts for logical block L when its bytes equal page p of L in
// the image (after `layout`, the form in which the scheme writes its pages)
// and it lies on page p; pages whose bytes occur more than once among the
// first imageBlocks blocks of the image tell nothing and are left out.
class ChipSurvey {
public:
    using Layout = std::function<std::vector<u8>(const std::vector<u8>&)>;

    ChipSurvey(enginetest::EngineJob& job, int dut, const std::vector<u8>& image, u32 imageBlocks,
               const Layout& layout = nullptr)
        : m_dut(dut) {
        using enginetest::kPageBytes;
        using enginetest::kPagesPerBlock;
        std::unordered_map<std::string, std::pair<u32, u32>> pages;
        std::set<std::string> repeated;
        for (u32 b = 0; b < imageBlocks; ++b) {
            for (u32 p = 0; p < kPagesPerBlock; ++p) {
                const std::size_t at = (std::size_t(b) * kPagesPerBlock + p) * kPageBytes;
                if (at + kPageBytes > image.size()) continue;
                std::vector<u8> page(image.begin() + static_cast<std::ptrdiff_t>(at),
                                     image.begin() + static_cast<std::ptrdiff_t>(at + kPageBytes));
                if (layout) page = layout(page);
                std::string key(page.begin(), page.end());
                if (repeated.count(key)) continue;
                if (!pages.emplace(key, std::make_pair(b, p)).second) {
                    pages.erase(key);
                    repeated.insert(key);
                }
            }
        }
        const plat::NandChip* chip = job.Chip(dut);
        if (!chip) return;
        m_double = chip->Counters().doublePrograms;
        for (u32 b = 0; b < enginetest::kBlocks; ++b) {
            for (u32 p = 0; p < kPagesPerBlock; ++p) {
                if (chip->PageProgramCount(b, p) == 0) continue;
                m_programmed.insert(b);
                const std::vector<u8> bytes = chip->PageBytes(b, p);
                const auto it = pages.find(std::string(bytes.begin(), bytes.end()));
                if (it == pages.end() || it->second.second != p) continue;
                m_on[b].insert(it->second.first);
                m_where[it->second.first].insert(b);
            }
        }
    }

    // No page programmed twice without an erase between, and no physical
    // block holding image pages of two logical blocks.
    ::testing::AssertionResult Sound() const {
        if (m_double != 0)
            return ::testing::AssertionFailure() << "DUT " << m_dut << ": " << m_double << " pages programmed twice";
        for (const auto& e : m_on) {
            if (e.second.size() < 2) continue;
            auto f = ::testing::AssertionFailure();
            f << "DUT " << m_dut << ": block " << e.first << " holds pages of logical blocks";
            for (u32 l : e.second) f << " " << l;
            return f;
        }
        return ::testing::AssertionSuccess();
    }
    // The one physical block that holds image pages of the logical block;
    // kNoBlock when none or several do.
    u32 PhysOf(u32 logical) const {
        const auto it = m_where.find(logical);
        return it == m_where.end() || it->second.size() != 1 ? kNoBlock : *it->second.begin();
    }
    // Any page of the physical block programmed since its erase.
    bool Programmed(u32 phys) const { return m_programmed.count(phys) != 0; }

private:
    int m_dut;
    std::uint64_t m_double = 0;
    std::map<u32, std::set<u32>> m_on;
    std::map<u32, std::set<u32>> m_where;
    std::set<u32> m_programmed;
};

}  // namespace mtktest
