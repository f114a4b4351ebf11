// The checks of a socket failed by a scheme at power-up, shared by the tests
// of this folder: the message in the event log and one fail report of
// operation 6 (read) naming only that socket.
#pragma once

#include <gtest/gtest.h>

#include "support/SchemeDriver.h"

namespace mpfmisc {

inline void ExpectSocketFailed(const schemetest::SchemeDriver& drv, u32 dut, const char* msg) {
    EXPECT_EQ(drv.FailedDuts(), 1u << dut);
    EXPECT_TRUE(drv.LogHas(msg)) << msg;
    const auto* f = drv.FirstFailure(dut);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->op, 6u);
    EXPECT_EQ(f->dutMask, 1u << dut);
}

}  // namespace mpfmisc
