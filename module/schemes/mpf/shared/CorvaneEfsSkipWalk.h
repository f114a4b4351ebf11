// CorvaneEfsSkipWalk: the physical cursor of a partition walk that lays logical
// blocks onto the good blocks of one socket, in order, stepping over the
// runs of listed bad blocks it meets.
//
// The cursor never wraps: options may place a partition anywhere in u32, so
// once it reaches the ceiling (the chip's block count) it stays there and
// every further block answers the ceiling, a block beyond the chip that the
// engine refuses per socket instead of a block 0 it would overwrite.
#pragma once

#include "BadBlockMgr.h"

class CorvaneEfsSkipWalk {
public:
    // list: the socket's ascending bad-block list, count entries (already
    // bounded by its allocation); ceiling: the first block beyond the chip.
    CorvaneEfsSkipWalk(const BadBlockMgr::BadBlkTable* list, u32 count, u32 ceiling)
        : m_list(list), m_count(list ? count : 0), m_ceiling(ceiling) {}

    // Moves the cursor; the list position stays, so entries already passed
    // are not met again.
    void Seek(u32 p) { m_p = p < m_ceiling ? p : m_ceiling; }

    // Answers the next good block and moves past it. While the cursor is
    // below stop, list entries below it are passed over and a run of listed
    // blocks at it is stepped over; at or above stop neither the cursor nor
    // the list position is moved by the list (the entries are kept for a
    // later walk).
    u32 Take(u32 stop = 0xFFFFFFFFu) {
        if (m_p < stop) {
            while (m_k < m_count && m_list[m_k].bad_blk < m_p) ++m_k;
            while (m_k < m_count && m_list[m_k].bad_blk == m_p && m_p < stop && m_p < m_ceiling) {
                ++m_p;
                ++m_k;
            }
        }
        const u32 p = m_p;
        if (m_p < m_ceiling) ++m_p;
        return p;
    }

    // The entries of a socket's list that may be read: the count in use,
    // bounded by what the list holds.
    static u32 Listed(u32 inUse, u32 allocated) { return inUse < allocated ? inUse : allocated; }

private:
    const BadBlockMgr::BadBlkTable* m_list;
    u32 m_count;
    u32 m_ceiling;
    u32 m_k = 0;
    u32 m_p = 0;
};
