// Small helpers of the table-writing multi-partition scheme tests.
#pragma once

#include "include/Types.h"
#include "support/SchemeDriver.h"

namespace mpftables {

// The page that DUT index dut got for (logical, page) in a pass when it was
// not its own image page; null when there is none.
inline const schemetest::PageRecord* Generated(const schemetest::ProgramPass& pass, u32 dut, u32 logical,
                                               u32 page) {
    for (const auto& r : pass.others) {
        if (r.dut == dut && r.logical == logical && r.page == page) return &r;
    }
    return nullptr;
}

}  // namespace mpftables
