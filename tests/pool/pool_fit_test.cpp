// The engine, the controller object and the scheme object share the static
// object pool. On the original target (32-bit pointers) the pool is 14,336
// bytes; every registered scheme must fit beside the other two there, and in
// the doubled pool of a 64-bit build.
#include <gtest/gtest.h>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "host/Host.h"
#include "stdnand.h"

namespace {

TEST(ObjectPool, EveryRegisteredSchemeFitsBesideTheEngineAndTheController) {
    const int n = BadBlockMgr::NumBBSchemes();
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) {
        BadBlockMgr::BBSchemeInfo info{};
        ASSERT_TRUE(BadBlockMgr::BBSchemeAt(i, info));
        SCOPED_TRACE(info.name);

        plat::Host host;
        host.SetOption("Bad block handling type", info.unique_id);
        BadBlockMgr::BB_SCHEME_PARAMS p{};
        p.dev_blocks = 1024;
        p.image_blocks = 1024;
        p.pages_per_blk = 64;
        p.blk_bad_max = 20;
        p.mainarea_sz = 2048;
        p.spare_sz = 64;
        p.flashapi_p = &host;
        p.data_width = 8;

        void* engine = LM_Phapi::AlignedBufGet(sizeof(StdNand));
        void* controller = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(controller, nullptr);
        BadBlockMgr* scheme = nullptr;
        plat::CallResult r = host.Call("Construct", [&]() -> std::uint32_t {
            scheme = BadBlockMgr::Construct(&p, nullptr);
            return 0;
        });
        // A scheme that does not fit raises 31 from the pool.
        EXPECT_FALSE(r.raised) << r.text;
        ASSERT_NE(scheme, nullptr);

        scheme->DeleteObj();
        LM_Phapi::AlignedBufFree(controller);
        LM_Phapi::AlignedBufFree(engine);
        EXPECT_EQ(LM_Phapi::PoolLiveCount(), 0u);
    }
}

TEST(ObjectPool, KeepsTheOriginalTargetsSizeOnThirtyTwoBitPointers) {
    if (sizeof(void*) == 4) {
        EXPECT_EQ(LM_POOL_BYTES, 14336u);
        EXPECT_EQ(LM_POOL_ALIGN, 4u);
    } else {
        EXPECT_EQ(LM_POOL_BYTES, 2u * 14336u);
        EXPECT_EQ(LM_POOL_ALIGN, 8u);
    }
}

}  // namespace
