// Shared set-up of the SMP tests: a partition table written into a driver's
// job options in pages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpf_qmp/QmpJob.h"
#include "support/SchemeDriver.h"

namespace mpfsmp {

// A partition in blocks; written as pages.
struct Partition {
    u32 start;
    u32 end;
    u32 length;
};

// "SMP Partition Number" and the options of every partition: Start as the
// block's first page, End as the block's last page (both round down to the
// block) and Length as whole blocks of pages.
inline void SetPartitions(schemetest::SchemeDriver& drv, const std::vector<Partition>& parts) {
    const u32 ppb = drv.geometry().pages_per_blk;
    drv.Option("SMP Partition Number", static_cast<u32>(parts.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string base = "SMP Partition " + std::to_string(i + 1) + " ";
        const Partition& p = parts[i];
        drv.Option(base + "Start", p.start * ppb).Option(base + "End", p.end * ppb + ppb - 1);
        drv.Option(base + "Length", p.length * ppb);
    }
}

// DUT index dut alone failed, with the event-log line and a read failure
// report (6, its mask, 0, 1).
inline void ExpectSocketFailed(const schemetest::SchemeDriver& drv, int dut, const std::string& line) {
    EXPECT_EQ(drv.FailedDuts(), 1u << dut);
    EXPECT_TRUE(drv.LogHas(line)) << line;
    const auto* f = drv.FirstFailure(static_cast<u32>(dut));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->op, 6u);
    EXPECT_EQ(f->dutMask, 1u << dut);
    EXPECT_EQ(f->address, 0u);
    EXPECT_EQ(f->value, 1u);
}

// The selection and table observations are the QMP tests' own.
using mpfqmp::Deselected;
using mpfqmp::Join;
using mpfqmp::MarkTable;
using mpfqmp::Range;
using mpfqmp::Table;

}  // namespace mpfsmp
