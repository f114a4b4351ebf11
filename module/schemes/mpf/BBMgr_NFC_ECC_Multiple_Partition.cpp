// BBMgr_NFC_ECC_Multiple_Parition: the generic multi-partition layout for
// chips behind a NAND flash controller whose ECC occupies the spare area.
// The controller leaves the factory mark in spare byte 53 as well as byte 0,
// so the scan checks both, and every initially bad block gets zeros in its
// first two pages so that the controller's own scan also sees it as bad.
//
// Its SpecialMarkTable (heap, 64 u16 codes, one per spare bus word):
//
//   entry   0   1..52   53   54   55..63
//   8-bit   3   0       3    15   0         low byte of spare bytes 0 and 53
//   entry   0   1..4    5    6    7..63
//   16-bit  1   0       1    15   0         whole spare words 0 and 5
#include <memory>

#include "schemes/mpf/BBMgr_GenericMPF.h"
#include "schemes/shared/MarkTableBuilder.h"

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    BBMgr_NFC_ECC_Multiple_Parition(BBMGR_CTOR_PARAMS);
    ~BBMgr_NFC_ECC_Multiple_Parition() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_NFC_ECC_Multiple_Parition)

    int FillBadBlocksWithZeros() override { return 1; }
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_nfc_mark_p; }

private:
    static constexpr u32 kEntries = 64;
    u16* m_nfc_mark_p;
};

BBMGR_REGISTER_SCHEME(0x81, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Partition", &BBMgr_NFC_ECC_Multiple_Parition::Construct)

// The width is checked before the table is taken, so a raise here leaves
// nothing behind.
BBMgr_NFC_ECC_Multiple_Parition::BBMgr_NFC_ECC_Multiple_Parition(BBMGR_CTOR_PARAMS)
    : BBMgr_GenericMPF(BBMGR_CTOR_ARGS), m_nfc_mark_p(nullptr) {
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        BBMGR_RAISE(ERR_GENERAL, "device data width specified niether 16 nor 8!?");
        return;
    }
    using B = SpecialMarkTableBuilder;
    std::unique_ptr<u16[]> t(new u16[kEntries]());
    if (m_dev_word_size == 1) {
        t[0] = B::kLowByte;
        t[53] = B::kLowByte;
        t[54] = B::kEnd;
    } else {
        t[0] = B::kWholeWord;
        t[5] = B::kWholeWord;
        t[6] = B::kEnd;
    }
    m_nfc_mark_p = t.release();
}

BBMgr_NFC_ECC_Multiple_Parition::~BBMgr_NFC_ECC_Multiple_Parition() { delete[] m_nfc_mark_p; }
