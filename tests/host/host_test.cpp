#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// A small device: 8 sectors of 2 pages of 16 bytes, 256 bytes in all.
constexpr std::uint32_t kSmallSectors = 8;
constexpr std::uint32_t kSmallBlock = 2 * 16;
constexpr std::uint32_t kSmallWhole = kSmallSectors * kSmallBlock;

void SmallDevice(Host& h) {
    h.SetImageGeometry(2, 16);
    h.SetSectorCount(kSmallSectors);
}

std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return v;
}

TEST(Host, TheImageIsTheWholeDeviceImageBlankWhereTheFileEnds) {
    struct Case {
        std::size_t file;
        std::size_t size;  // of the host's image
    };
    // No file, a file ending inside a block, whole blocks, the whole image,
    // and a longer file, which is kept whole.
    for (const Case c : {Case{0, 0}, Case{kSmallBlock + 5, kSmallWhole}, Case{3 * kSmallBlock, kSmallWhole},
                         Case{kSmallWhole, kSmallWhole}, Case{kSmallWhole + 40, kSmallWhole + 40}}) {
        SCOPED_TRACE(c.file);
        Host h;
        SmallDevice(h);
        const std::vector<std::uint8_t> file = Counting(c.file);
        h.SetImage(file);
        ASSERT_EQ(h.Image().size(), c.size);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), h.Image().begin()));
        EXPECT_TRUE(std::all_of(h.Image().begin() + static_cast<std::ptrdiff_t>(c.file), h.Image().end(),
                                [](std::uint8_t b) { return b == 0xFF; }));
        // The stream is the same image.
        u64 channel = 0, position = 0, size = 0;
        ASSERT_TRUE(h.StreamCtl(1, &channel, &position, &size));
        EXPECT_EQ(size, c.size);
        position = c.size;
        EXPECT_TRUE(h.StreamCtl(3, &channel, &position, &size));
        position = c.size + 1;
        EXPECT_FALSE(h.StreamCtl(3, &channel, &position, &size));
    }
}

TEST(Host, WindowsAndImageReadsStayInsideTheImage) {
    Host h;
    SmallDevice(h);
    const std::vector<std::uint8_t> file = Counting(kSmallBlock * 3 / 2);  // one and a half blocks
    h.SetImage(file);

    // A window past the file's end reaches the blank rest of the image.
    ImagePageInfo w = h.MakeWindow(1, 4);
    ASSERT_NE(w.beg_data_p, nullptr);
    EXPECT_EQ(w.beg_offset_lo, kSmallBlock);
    EXPECT_EQ(w.end_data_p, h.Image().data() + 5 * kSmallBlock - 1);
    EXPECT_EQ(h.MakeWindow(6, 4).end_data_p, h.Image().data() + kSmallWhole - 1);  // clipped to the image
    EXPECT_EQ(h.MakeWindow(kSmallSectors, 1).beg_data_p, nullptr);

    std::vector<std::uint8_t> buf(16);
    void* p = buf.data();
    EXPECT_EQ(h.ImageBufGet(file.size() - 4, &p, 16), 16u);
    EXPECT_EQ(buf, (std::vector<std::uint8_t>{file[file.size() - 4], file[file.size() - 3], file[file.size() - 2],
                                              file[file.size() - 1], 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(h.ImageBufGet(kSmallWhole - 4, &p, 16), 4u);
    EXPECT_EQ(h.ImageBufGet(kSmallWhole, &p, 16), 0u);
}

TEST(Host, TheImageFollowsTheDeviceSizeAndCanBeHandedOverWhole) {
    Host h;
    SmallDevice(h);
    const std::vector<std::uint8_t> file = Counting(kSmallBlock + 3);
    h.SetImage(file);
    // A device of other sectors, logical blocks or geometry moves the blank
    // rest's end.
    h.SetImageBlocks(6);
    EXPECT_EQ(h.Image().size(), 6u * kSmallBlock);
    h.SetImageBlocks(0);
    EXPECT_EQ(h.Image().size(), kSmallWhole) << "as many as sectors";
    h.SetSectorCount(4);
    EXPECT_EQ(h.Image().size(), 4u * kSmallBlock);
    h.SetImageGeometry(4, 16);
    EXPECT_EQ(h.Image().size(), 4u * 4u * 16u);
    h.SetImageGeometry(1, 16);
    h.SetSectorCount(1);
    EXPECT_EQ(h.Image().size(), file.size()) << "the file itself stays";
    EXPECT_TRUE(std::equal(file.begin(), file.end(), h.Image().begin()));

    // Handed over whole and back again, without a copy of the bytes.
    SmallDevice(h);
    const std::uint8_t* bytes = h.Image().data();
    std::vector<std::uint8_t> taken = h.TakeImage();
    EXPECT_TRUE(h.Image().empty());
    EXPECT_EQ(taken.data(), bytes);
    EXPECT_EQ(taken.size(), h.WholeImageBytes());
    h.SetImage(std::move(taken));
    EXPECT_EQ(h.Image().data(), bytes);
    EXPECT_EQ(h.Image().size(), h.WholeImageBytes());

    // As given: a window cut short at the file's end.
    h.SetImageAsGiven(file);
    EXPECT_EQ(h.Image().size(), file.size());
    EXPECT_EQ(h.MakeWindow(0, 4).end_data_p, h.Image().data() + file.size() - 1);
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
