// HostBuffer: page buffers and tables that a scheme owns, taken from the
// host's memory (FlashProgAPI::MemAlloc) and given back in its destructor.
// The slot is a member of the scheme, so a raise between two allocations
// leaves every buffer got so far where the destructor finds it.
#pragma once

#include <cstddef>
#include <cstring>

#include "include/ProgAPI.h"
#include "include/Types.h"

// Gets a buffer of bytes bytes into an empty slot and fills it with fill; a
// slot that already holds one is left as it is (a second Initialize keeps
// its buffers). False when there is no host or the host has no memory; the
// slot stays null then.
template <class T>
bool HostBufferGet(FlashProgAPI* api, T*& slot, u32 bytes, u8 fill) {
    if (slot) return true;
    void* p = api ? api->MemAlloc(bytes) : nullptr;
    if (!p) return false;
    std::memset(p, fill, bytes);
    slot = static_cast<T*>(p);
    return true;
}

// Gives the slot's buffer back to the host and clears the slot.
template <class T>
void HostBufferRelease(FlashProgAPI* api, T*& slot) {
    if (slot && api) api->MemFree(slot);
    slot = nullptr;
}

// HostBufferGet for every slot of a per-socket array; false at the first
// slot the host could not fill (the slots before it keep their buffers).
template <class T, std::size_t N>
bool HostBuffersGet(FlashProgAPI* api, T* (&slots)[N], u32 bytes, u8 fill) {
    for (T*& slot : slots) {
        if (!HostBufferGet(api, slot, bytes, fill)) return false;
    }
    return true;
}

template <class T, std::size_t N>
void HostBuffersRelease(FlashProgAPI* api, T* (&slots)[N]) {
    for (T*& slot : slots) HostBufferRelease(api, slot);
}
