// The HY27U1G8F2B device definition's records, for tools and tests that
// read them without creating the algorithm object. The records are the ones
// AlgoCreate hands to the engine; callers must not write them.
#pragma once

#include "include/DevParms.h"
#include "include/Types.h"

struct HY27U1G8F2B_Records {
    DEVPARMS* parms;
    DEVPINS* pins;           // parms->num_pins entries
    DEVSECTORS* sectors;     // parms->num_sectors entries
    StdNandParamsPins* params;
};

HY27U1G8F2B_Records HY27U1G8F2B_RecordsGet();
