// BBMgr_Monahans_AtmelECC: the Monahans relocation table coded for the
// controller's Atmel-style mode: two 3-byte Hamming codes per sector at
// spare bytes 40 + 6m .. 45 + 6m. On a 16-bit bus the six bytes go in
// exchanged pairs unless "ECC Byte Swap Enable" is set.
#include "ecc/ECC_Monahans_2_3BByte.h"
#include "schemes/reloc/BBMgr_Monahans.h"

class BBMgr_Monahans_AtmelECC : public BBMgr_Monahans {
public:
    BBMgr_Monahans_AtmelECC(BBMGR_CTOR_PARAMS)
        : BBMgr_Monahans(BBMGR_CTOR_ARGS, "BBMgr_Monahans_AtmelECC"), m_ecc_byte_swap(false) {}

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Monahans_AtmelECC)

protected:
    void ReadCodeOptions() override {
        u32 value = 0;
        m_ecc_byte_swap = OptionGet("ECC Byte Swap Enable", value) && value != 0;
    }
    void TableSpareCode(u8* page) override {
        const u32 m = m_page_size * m_dev_word_size;
        const bool pairs = m_dev_word_size == 2 && !m_ecc_byte_swap;
        for (u32 s = 0; s < CodedSectors(); ++s) {
            u8 e[6];
            ECC_Monahans_2_3BByte(page + 512 * s, e);
            u8* at = page + m + 40 + 6 * s;
            for (u32 k = 0; k < 6; ++k) at[k] = pairs ? e[k ^ 1] : e[k];
        }
    }

private:
    bool m_ecc_byte_swap;
};

BBMGR_REGISTER_SCHEME(0xC9, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC", &BBMgr_Monahans_AtmelECC::Construct)
