/*
 * Checks Host by itself. Each test builds its own Host, so what one sets or breaks cannot reach
 * the next. A test feeds in options, sockets, an image or an abort count, then compares both the
 * answers and what Host recorded. Misuse lands in Problems(), so its size also shows that the
 * valid calls added nothing.
 */
#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/HostError.h"

namespace {

using plat::Host;

TEST(Host, OptionsAnswerNumbersAndTextsAndRememberWhatWasAsked) {
    Host h;
    h.SetOption("Verify Level", 50);
    h.SetOptionText("Parition 0 name", "boot");
    h.SetOptionText("Hex value", "0x1A");
    h.SetOption("Never read", 1);

    // The 7 is a marker: a failed lookup must leave the caller's variable as it was.
    u32 v = 7;
    EXPECT_FALSE(h.SpecialFeatureGet("Absent", &v));
    EXPECT_EQ(v, 7u);
    EXPECT_TRUE(h.SpecialFeatureGet("Verify Level", &v));
    EXPECT_EQ(v, 50u);
    EXPECT_TRUE(h.SpecialFeatureGet("Hex value", &v));
    EXPECT_EQ(v, 0x1Au);
    EXPECT_FALSE(h.SpecialFeatureGet("Parition 0 name", &v));
    char* text = nullptr;
    ASSERT_TRUE(h.SpecialFeatureStrGet("Parition 0 name", &text));
    EXPECT_STREQ(text, "boot");

    // Names stand in the order first asked, once each: "Parition 0 name" was asked for as number
    // and as text, and "Absent" is listed though it has no value.
    EXPECT_EQ(h.OptionsAsked(), (std::vector<std::string>{"Absent", "Verify Level", "Hex value", "Parition 0 name"}));
    EXPECT_EQ(h.OptionsNeverRead(), std::vector<std::string>{"Never read"});
}

TEST(Host, RaiseEndsTheCallWithItsText) {
    Host h;
    int after = 0;
    plat::CallResult r = h.Call("Initialize", [&]() -> std::uint32_t {
        // Control leaves the lambda here, so `after` stays 0.
        h.ExcErrorMsg(553, 42, "stdnand.cpp", "Initialization failed");
        after = 1;
        return 0;
    });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, 553u);
    EXPECT_EQ(r.text, "error 553 at stdnand.cpp line 42: Initialization failed");
    EXPECT_EQ(after, 0);
    r = h.Call("Erase", [] { return 10u; });
    EXPECT_FALSE(r.raised);
    EXPECT_EQ(r.result, 10u);
    EXPECT_EQ(h.Calls().size(), 2u);
}

TEST(Host, FailedSocketsStayOutAndTheLastFailureAnswersZero) {
    Host h;
    h.SetSocketsPresent(0x5);  // DUTs 1 and 3: sockets 4 and 2
    EXPECT_EQ(h.SocketState(4), 1u);
    EXPECT_EQ(h.SocketState(3), 0u);

    // Time-out bits 4-7 are not sockets.
    EXPECT_EQ(h.DeviceFailReport(3, 0x11, (5u << 12) | 7, 0xC0), 0x4);
    EXPECT_EQ(h.FailedDuts(), 0x1);
    ASSERT_NE(h.FirstFailure(0), nullptr);
    EXPECT_EQ(h.FirstFailure(0)->address, (5u << 12) | 7);
    EXPECT_EQ(h.FirstFailure(2), nullptr);

    h.SocketStateSet(1, 4);  // never revives a failed socket
    EXPECT_NE(h.SocketState(4), 1u);
    h.SocketStateSet(4, 2);
    EXPECT_EQ(h.SocketState(2), 4u);
    h.SocketStateSet(1, 2);
    EXPECT_EQ(h.SocketState(2), 1u);

    EXPECT_EQ(h.DeviceFailReport(5, 0x4, 0, 0), 0);
}

TEST(Host, MemoryIsTrackedAndLeftoversReported) {
    Host h;
    void* a = h.MemAlloc(100);
    void* b = h.MemAlloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(h.LiveAllocations(), 2u);
    h.MemFree(a);
    int local = 0;
    h.MemFree(&local);
    // The second problem is b, still live here; the first was the free of a pointer MemAlloc did
    // not give out.
    h.EndJob();
    ASSERT_EQ(h.Problems().size(), 2u);
    EXPECT_NE(h.Problems()[1].find("1 host allocations"), std::string::npos);
    h.MemFree(b);
}

TEST(Host, WindowsAndImageReadsStayInsideTheImage) {
    Host h;
    std::vector<std::uint8_t> image(3 * 64 * Host::kPageStride / 2);  // one and a half blocks
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    h.SetImage(image);

    // Block 1 starts at page 64 and the image ends after page 95, so the four blocks asked for
    // shrink to half a block; end_data_p is the last byte itself, not one past it.
    ImagePageInfo w = h.MakeWindow(1, 4);
    ASSERT_NE(w.beg_data_p, nullptr);
    EXPECT_EQ(w.beg_offset_lo, 64u * Host::kPageStride);
    EXPECT_EQ(w.end_data_p, h.Image().data() + image.size() - 1);
    EXPECT_EQ(h.MakeWindow(2, 1).beg_data_p, nullptr);

    std::vector<std::uint8_t> buf(16);
    void* p = buf.data();
    EXPECT_EQ(h.ImageBufGet(image.size() - 4, &p, 16), 4u);
    EXPECT_EQ(buf[0], image[image.size() - 4]);
    EXPECT_EQ(h.ImageBufGet(image.size(), &p, 16), 0u);
}

TEST(Host, AbortPollsAndSelection) {
    Host h;
    h.AbortAfterPolls(3);
    EXPECT_EQ(h.SysEvtChk(), 0u);
    EXPECT_EQ(h.SysEvtChk(), 0u);
    EXPECT_EQ(h.SysEvtChk(), 1u);

    EXPECT_TRUE(h.SectorSelectGet(1, 1023));
    h.SectorSelectSet(1, 5, false);
    EXPECT_FALSE(h.SectorSelectGet(1, 5));
    // 1023 was the last valid index; this one answers false and adds the one problem.
    EXPECT_FALSE(h.SectorSelectGet(1, 1024));
    EXPECT_EQ(h.Problems().size(), 1u);
}

}  // namespace
