// The job's image as the host holds it: 2,112 bytes per page (2,048 main +
// 64 spare), pages in logical-block order, 64 pages per block.
//
//   file       used as it is; its size must be whole pages
//   main-only  a file of 2,048-byte pages; each page gets a spare of 0xFF
//   pattern    generated: every main line of 32 bytes reads
//              "blk BBBB page PP line LL ......\n" (ASCII), so a dump shows
//              which logical block and page a chip page came from; the spare
//              stays 0xFF, so no page carries a bad-block mark
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "JobSpec.h"

namespace nandjob {

class ImageBuilder {
public:
    // Raises JobError naming the field and the file when it is not a regular
    // file, cannot be read, or its size is not whole pages or exceeds the
    // chip ("image.file: a.bin cannot be read: No such file or directory",
    // "--image: out is a folder").
    static std::vector<std::uint8_t> Build(const ImageSpec& spec);
    static std::vector<std::uint8_t> Pattern(std::uint32_t blocks);
    // One pattern page (2,112 bytes) of logical block blk, page page.
    static void PatternPage(std::uint32_t blk, std::uint32_t page, std::uint8_t* out);
};

}  // namespace nandjob
