// Chip records: the device record, pin table and sector tables in the host's
// field order, and the engine's own chip records. In memory they are native
// structures; the host reads them through the algorithm object's queries.
#pragma once

#include "Types.h"

// Device record (84 bytes in the host's layout).
struct DEVPARMS {
    u32 host_word0;        // host field (1)
    u32 dev_type;          // device type code
    u8 host_byte8;         // host field (0x64)
    u8 host_byte9;         // host field (0)
    u16 maker_id;          // expected maker code
    u16 device_id;         // expected device code (per die: NandDieInfo)
    u8 data_width;         // bus width in bits: 8 or 16
    u8 host_byte15;        // host field (0)
    u32 device_bytes;      // device size including spare
    u32 num_sectors;       // host sectors (= blocks)
    u16 num_pins;          // entries of DEVPINS
    u16 supply_a;
    u16 supply_b;
    u16 supply_c;
    u32 powerup_word32;    // read by the power-up sequence
    u32 erase_poll_count;  // status polls allowed after a block erase
    u32 prog_poll_count;   // status polls allowed after a page program
    u32 host_word44;       // host field (3)
    u32 bbmark_spec;       // bit 15 set: mark offset = low 15 bits
    u32 option_bits1;      // device quirk bits
    u32 option_bits2;
    u32 option_bits3;
    u32 host_words64[5];   // host fields
};

// One pin table entry per package ball.
struct DEVPIN {
    u32 pin_name;  // PIN_NAME_E
    u32 pin_kind;
};
typedef DEVPIN DEVPINS;

// One entry per host sector (block): first and last byte address in the image.
struct DEVSECTOR {
    u32 first_addr;
    u32 last_addr;
};
typedef DEVSECTOR DEVSECTORS;

// Sector description of the newest record generation, ended by an entry with
// zero size and count.
struct DEVSECTORGROUP {
    u32 start_hi;
    u32 start_lo;
    u32 sector_bytes;
    u32 sector_count;
};
typedef DEVSECTORGROUP DEVSECTORGROUPS;

// The host's 64-bit device record; the module only passes the pointer on.
struct DEVPARMS_64;

// The engine's chip record, first generation (nine words).
struct StdNandParams {
    u32 dev_blocks;
    u32 image_blocks;
    u32 pages_per_blk;
    u32 blk_bad_max;
    u32 mainarea_sz;    // bus words
    u32 spare_sz;       // bus words
    u32 ale_style;
    u32 read_timeout;
    u32 reset_timeout;
};

// The engine's chip record with pins (18 words).
struct StdNandParamsPins {
    u32 dev_blocks;
    u32 image_blocks;
    u32 pages_per_blk;
    u32 blk_bad_max;
    u32 mainarea_sz;
    u32 spare_sz;
    u32 ale_style;
    u32 read_timeout;
    u32 reset_timeout;
    u32 pin_we;
    u32 pin_oe;
    u32 pin_ale;
    u32 pin_cle;
    u32 pin_ce;
    u32 pin_se;
    const char* bbm_option_name;  // null = "Bad block handling type"
    u32 host_block_offset;
    u8 unused_byte;
    u8 wait_states;
    u8 pad[2];
};

// One record per die (32 bytes on the original target).
struct NandDieInfo {
    u32 device_id;
    u32 pin_ce;
    u32 first_block;
    u32 last_block;
    u8 reserved[16];
};

// One OTP item: where its data lies in the image and on the chip.
struct NAND_OTP_Item {
    u32 sector;  // host sector of the item's data in the image
    u32 block;
    u32 page;
    u32 column;  // first byte of the page to access
};

// The OTP area description; null in a device definition without one.
struct NAND_OTP_Info {
    s32 num_items;            // 0 or less: nothing to do
    u8 entry_cmd_len;         // at most 14
    u8 entry_cmds[14];
    u8 otp_flags;             // bit 0: read confirm after the address; bit 1: program confirm
    u8 read_confirm_cmd;
    u8 prog_cmd;
    u8 reserved[14];
    const NAND_OTP_Item* items;
};
