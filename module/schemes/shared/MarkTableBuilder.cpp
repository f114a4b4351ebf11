#include "schemes/shared/MarkTableBuilder.h"

#include "LM_Phapi.h"

namespace {

const char kWidthMessage[] = "device data width specified niether 16 nor 8!?";

}  // namespace

SpecialMarkTableBuilder::Variant SpecialMarkTableBuilder::Variant::Shared(u32 entries) {
    return Variant{entries, false, true, kWidthMessage};
}

SpecialMarkTableBuilder::Variant SpecialMarkTableBuilder::Variant::SmallPageAt5(u32 entries) {
    return Variant{entries, true, true, kWidthMessage};
}

SpecialMarkTableBuilder::Variant SpecialMarkTableBuilder::Variant::Mx51() {
    return Variant{200, false, false, "device data width specified neither 16 nor 8!?"};
}

u16* SpecialMarkTableBuilder::Allocate(FlashProgAPI* host, u32 entries) {
    // 2N bytes must not wrap in the host's u32 size.
    if (!host || entries == 0 || entries > 0x7FFFFFFFu) return nullptr;
    u16* table = static_cast<u16*>(host->MemAlloc(entries * 2u));
    if (!table) return nullptr;
    for (u32 i = 0; i < entries; ++i) table[i] = kUnchecked;
    table[entries - 1] = kEnd;
    return table;
}

void SpecialMarkTableBuilder::Set(u16* table, u32 entries, u32 index, u16 code) {
    if (table && entries > 0 && index < entries - 1) table[index] = code;
}

void SpecialMarkTableBuilder::Release(FlashProgAPI* host, u16*& table) {
    if (table && host) host->MemFree(table);
    table = nullptr;
}

bool SpecialMarkTableBuilder::BuildFromOptions(FlashProgAPI* host, u16*& table, const Variant& v, u32 wordBytes,
                                               u32 mainWords) {
    if (table) return true;
    if (!host) return false;

    u32 valid = 0;
    u32 offset = 0;
    u32 masks = 0;
    host->SpecialFeatureGet("Special BB Mark Valid", &valid);
    host->SpecialFeatureGet("Bad Block Marker Offset", &offset);
    if (v.reads_masks) host->SpecialFeatureGet("Bad Block Mark Masks", &masks);

    if (wordBytes != 1 && wordBytes != 2) {
        host->ExcErrorMsg(ERR_GENERAL, static_cast<u16>(__LINE__), __FILE__, v.width_message);
        return false;
    }
    u16* t = Allocate(host, v.entries);
    if (!t) return false;
    const u32 n = v.entries;

    // A 512-byte main area also carries its factory mark in spare word 5.
    const bool smallPage = mainWords * wordBytes == 512;
    if (wordBytes == 1) {
        if (v.mark_at_5_only_on_small_pages) {
            Set(t, n, smallPage ? 5 : 0, kLowByte);
        } else {
            Set(t, n, 0, kLowByte);
            if (smallPage) Set(t, n, 5, kLowByte);
        }
        if (valid) Set(t, n, offset, kLowByte);
    } else {
        u16 code = kWholeWord;
        if (valid && masks == 1) code = kLowByte;
        if (valid && masks == 2) code = kHighByte;
        Set(t, n, 0, code);
        if (smallPage) Set(t, n, 5, code);
        if (valid) Set(t, n, offset, code);
    }
    table = t;
    return true;
}
