// SpecialMarkTableBuilder: the SpecialMarkTable that schemes hand to the
// engine's bad-block scan, and the rule by which most of them build it from
// the job options "Special BB Mark Valid", "Bad Block Marker Offset" and
// "Bad Block Mark Masks".
//
// The table lives in host memory only (MemAlloc), one u16 code per spare-area
// bus word (a byte on an 8-bit bus), N entries:
//
//   entry  0   1   2  ...  N-2  N-1
//   code   c0  c1  c2 ...  .    15      15 = end of the list, always last
//
//   0 word not checked        1 whole word, all marked (AND)
//   3 low byte (mask 0xFF00), AND   4 low byte, any marked (OR)
//   5 high byte (mask 0x00FF), AND
//
// Writes go through Set, which never touches the end code nor anything
// beyond the table, so an offset option of any size cannot write out of it.
#pragma once

#include "include/ProgAPI.h"
#include "include/Types.h"

class SpecialMarkTableBuilder {
public:
    static constexpr u16 kUnchecked = 0;
    static constexpr u16 kWholeWord = 1;
    static constexpr u16 kLowByte = 3;    // compared under mask 0xFF00
    static constexpr u16 kLowByteOr = 4;
    static constexpr u16 kHighByte = 5;   // compared under mask 0x00FF
    static constexpr u16 kEnd = 15;

    // What a scheme's builder differs in.
    struct Variant {
        u32 entries;  // N; 0 leaves the scheme without a table
        // 8-bit bus on 512-byte pages: the mark code goes to entry 5 only
        // (entry 0 stays unchecked); on other pages to entry 0 only.
        bool mark_at_5_only_on_small_pages;
        // false: "Bad Block Mark Masks" is not read; 16-bit codes stay 1.
        bool reads_masks;
        const char* width_message;  // raised with 553 for a width not 8 or 16

        // The shared form with N entries.
        static Variant Shared(u32 entries);
        // The i.MX/MECC form: on small pages entry 5 instead of entry 0.
        static Variant SmallPageAt5(u32 entries);
        // The MX51 form: 200 entries, no masks, its own width message.
        static Variant Mx51();
    };

    // N entries from the host, all 0 except the end code at N - 1. Null when
    // the host has no memory, there is no host, or N is 0 (no room for the
    // end code).
    static u16* Allocate(FlashProgAPI* host, u32 entries);
    // table[index] = code when index lies before the end code; any other
    // index (the end code's entry, beyond the table) is left alone.
    static void Set(u16* table, u32 entries, u32 index, u16 code);
    // Gives the table back to the host and forgets it (null does nothing).
    static void Release(FlashProgAPI* host, u16*& table);

    // The option builder: when table is null, allocates it and fills it from
    // the three options by bus width (wordBytes 1 or 2) and main-area size in
    // bus words. The options are read (none required, each defaulting to 0)
    // whether or not the allocation succeeded. Answers true when a table is
    // in place afterwards, also when it was there already (the options are
    // then not read again); false when the host gave no memory. A bus width
    // other than 8 or 16 bits raises 553 with the variant's message, before
    // anything is allocated.
    static bool BuildFromOptions(FlashProgAPI* host, u16*& table, const Variant& v, u32 wordBytes, u32 mainWords);
};
