// A bulk form of the gang compare that the controller serves directly.
//
// CompareStream8(port, expected, n, observer) has exactly the effect of n
// rounds of "write expected[i] (zero-extended) to the compare register, read
// the gang port": the chips clock out n bytes, the compare register ends
// holding expected[n - 1] and the per-DUT data registers the words of the
// last element. It answers the OR of the n mismatch-flag words. For each
// element whose flags are nonzero the observer (if given) hears the element's
// index, its flags, the compare value and the four words the DUTs put on the
// bus, in element order: what reads of the per-DUT data registers would give.
// The observer must not run bus cycles itself: the chips have already clocked
// out the whole stream when it is told.
// CompareStream16 is the same with 16-bit expected values.
//
// Reach it from a RegHandle of the gang port by asking its device for this
// interface (dynamic_cast); a device without it has no bulk compare.
#pragma once

#include <cstdint>

namespace plat {

class CompareObserver {
public:
    virtual ~CompareObserver() = default;
    virtual void Mismatch(std::uint32_t index, std::uint16_t flags, std::uint16_t expected,
                          const std::uint16_t dutWords[4]) = 0;
};

class CompareStreamDevice {
public:
    virtual ~CompareStreamDevice() = default;
    virtual std::uint16_t CompareStream8(std::uint32_t port, const std::uint8_t* expected, std::uint32_t n,
                                         CompareObserver* observer) = 0;
    virtual std::uint16_t CompareStream16(std::uint32_t port, const std::uint16_t* expected, std::uint32_t n,
                                          CompareObserver* observer) = 0;
};

}  // namespace plat
