// BBMgr_MPF_MECC: the i.MX35 multi-partition scheme for controllers that
// protect each 512-byte sector with a 4-byte Hamming code instead of the
// Reed-Solomon code. Partitions, maps, table read-back and the map of the
// table page are the i.MX35 scheme's; only the code area differs:
//
//   sector 0   map 0..511 | 512..518 signature | 519..522 code of 0..511 |
//              523..527 FF
//   sector 1   map 512..1023 | 1040..1046 FF | 1047..1050 code of
//              528..1039 | 1051..1055 FF
//
//   code       H512 parities (Hamming.h) packed as
//              E = rp16 rp14 .. rp0 cp4 cp2 cp0   (12 bits, cp0 at bit 0)
//              O = rp17 rp15 .. rp1 cp5 cp3 cp1
//              bytes NOT(O >> 8), NOT(O), NOT(E >> 8), NOT(E), 8 bits each
//   so an erased sector carries FF FF FF FF.
#include <cstring>

#include "ecc/Hamming.h"
#include "kernel/ose.h"
#include "schemes/soc/BBMgr_GMPF_NFC_IMX35_BBT.h"
#include "schemes/shared/LinuxBbtPage.h"

class BBMgr_MPF_MECC : public BBMgr_GMPF_NFC_IMX35_BBT {
public:
    using BBMgr_GMPF_NFC_IMX35_BBT::BBMgr_GMPF_NFC_IMX35_BBT;
    ~BBMgr_MPF_MECC() override { dbgprintf("BBMgr_MPF_MECC: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MPF_MECC)

    // The four code bytes of the 512 bytes at page + offset into out[0..3];
    // out[4..] are not written.
    static void ComputeECC_V1(const u8* page, u8* out, int offset);

protected:
    const char* BuildName() const override { return "BBMgr_MPF_MECC"; }
    const char* TraceName() const override { return "BBMgr_MPF_MECC"; }
    bool PostsImageTablePages() const override { return false; }
    void WriteSignatureArea(u8* buf, int copy) override;
    void SelfCheck(u8* buf) override;
    void StoreCodes(u8* buf) override;

private:
    void PostCodeArea(const char* format, const u8* c);
};

BBMGR_REGISTER_SCHEME(0xEA, "MPF MECC", "BBMgr_MPF_MECC", &BBMgr_MPF_MECC::Construct)

namespace {

constexpr u32 kCodeBytes = 4;
constexpr u32 kSector1Code = soc::LinuxBbtPage::kSectorBytes + soc::LinuxBbtPage::kRsAt;

}  // namespace

void BBMgr_MPF_MECC::ComputeECC_V1(const u8* page, u8* out, int offset) {
    const HammingParity h = HammingCompute(page + offset, 512);
    u32 even = (h.cp & 1u) | ((h.cp >> 2) & 1u) << 1 | ((h.cp >> 4) & 1u) << 2;
    u32 odd = ((h.cp >> 1) & 1u) | ((h.cp >> 3) & 1u) << 1 | ((h.cp >> 5) & 1u) << 2;
    for (u32 k = 0; k <= 8; ++k) {
        even |= ((h.rp >> (2 * k)) & 1u) << (3 + k);
        odd |= ((h.rp >> (2 * k + 1)) & 1u) << (3 + k);
    }
    out[0] = static_cast<u8>(~(odd >> 8));
    out[1] = static_cast<u8>(~odd);
    out[2] = static_cast<u8>(~(even >> 8));
    out[3] = static_cast<u8>(~even);
}

void BBMgr_MPF_MECC::WriteSignatureArea(u8* buf, int copy) {
    // The code area stays erased until StoreCodes: this code has no bytes
    // of the Reed-Solomon code's empty table.
    soc::LinuxBbtPage::WriteSignature(buf + 512, copy == soc::LinuxBbtPage::MAIN ? soc::LinuxBbtPage::MAIN
                                                                               : soc::LinuxBbtPage::MIRROR,
                                      7);
}

void BBMgr_MPF_MECC::PostCodeArea(const char* format, const u8* c) {
    Post(format, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
}

void BBMgr_MPF_MECC::SelfCheck(u8* buf) {
    // Before the map is filled sector 0 holds only erased bytes: its code
    // must be the erased code, or the routine is broken. The trace shows the
    // whole code area, the four bytes computed over the erased rest.
    u8 code[soc::LinuxBbtPage::kRsBytes];
    std::memcpy(code, buf + soc::LinuxBbtPage::kRsAt, sizeof code);
    ComputeECC_V1(buf, code, 0);
    if (DebugLevel() != 0) PostCodeArea("ecc-SanityChk %X %X %X %X %X %X %X %X %X", code);
    for (u32 j = 0; j < kCodeBytes; ++j) {
        if (code[j] == 0xFF) continue;
        Post("BB-TABLE ECC Calculation Error! %X %X %X ", j, 0xFFu, code[j]);
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Bbt0 Signature has wrong ECC value.");
        return;
    }
}

void BBMgr_MPF_MECC::StoreCodes(u8* buf) {
    ComputeECC_V1(buf, buf + soc::LinuxBbtPage::kRsAt, 0);
    if (DebugLevel() > 1) PostCodeArea("ecc-tbl0Check %X %X %X %X %X %X %X %X %X", buf + soc::LinuxBbtPage::kRsAt);
    ComputeECC_V1(buf, buf + kSector1Code, static_cast<int>(soc::LinuxBbtPage::kSectorBytes));
    if (DebugLevel() != 0) PostCodeArea("ecc-tbl1Check %X %X %X %X %X %X %X %X %X", buf + kSector1Code);
}
