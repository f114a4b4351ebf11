// The pages a scheme generated for one socket in a driver pass.
#pragma once

#include <vector>

#include "support/SchemeDriver.h"

namespace skiptables {

// Pages of DUT index dut that were not image data, in pass order.
inline std::vector<const schemetest::PageRecord*> Generated(const schemetest::ProgramPass& pass, u32 dut) {
    std::vector<const schemetest::PageRecord*> out;
    for (const auto& r : pass.others) {
        if (r.dut == dut && r.image_page == schemetest::kNoBlock) out.push_back(&r);
    }
    return out;
}

}  // namespace skiptables
