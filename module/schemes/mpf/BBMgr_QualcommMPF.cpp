// BBMgr_QualcommMPF: up to 16 partitions from the QMP options, each
// partition's data skipping its bad blocks.
//
// Its SpecialMarkTable (host memory, one u16 code per spare-area byte, N =
// spare bytes):
//
//   entry   0   ...   5 (512-byte pages)   offset (when valid)   ...   N-1
//   8-bit   3         3                    3                           15
//   16-bit  c         c                    c                           15
//   c = 1, or 3 / 5 for "Bad Block Mark Masks" 1 / 2 with a valid offset
#include "schemes/mpf/BBMgr_QualcommMPF.h"

#include "kernel/ose.h"

BBMGR_REGISTER_SCHEME(0x1A, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF",
                      &BBMgr_QualcommMPF::Construct)

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { dbgprintf("BBMgr_QualcommMPF: dtor\n"); }

void BBMgr_QualcommMPF::Initialize() {
    InitializeLayout(nullptr, true, true);
    BuildOptionMarkTable(SpareBytes());
}
