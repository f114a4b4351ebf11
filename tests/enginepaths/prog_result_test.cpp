// The program result the engine reads from the page state machine, as the
// host receives it.
#include <gtest/gtest.h>

#include "NANDAPI.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

namespace {

// A page started without its address cycles never gets the chips ready: the
// machine times it out and sets each socket's bit and its time-out bit
// (bits 4-7). The host is told of the sockets alone.
TEST(ProgResultTest, StateMachineTimeOutIsReportedAsSocketsOnly) {
    enginetest::EngineJob job;
    job.Variant(0xF110, 6);
    job.Run({"Initialize", "PowerUp"});
    StdNand* engine = job.Engine();
    ASSERT_NE(engine, nullptr);
    ASSERT_FALSE(engine->StepByStepPath());
    const std::size_t before = job.FailReports().size();

    engine->Controller()->SM_DataWriteBuff8(enginetest::kPageBytes, false);
    u32 dieBlk[4] = {0, 0, 0, 0};
    engine->GetProgResult(3, dieBlk, 7);

    ASSERT_EQ(job.FailReports().size(), before + 1);
    const plat::FailReport& r = job.FailReports().back();
    EXPECT_EQ(r.dutMask, 0xFu);
    EXPECT_EQ(r.address, StdNand::DeviceAddrCompute(3, 7));
    EXPECT_EQ(job.Failed(), 0xFu);
}

}  // namespace
