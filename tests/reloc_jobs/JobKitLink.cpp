// The whole-job checker of the SoC job tests (soc_jobs/SocJobKit.h),
// compiled into this program.
#include "soc_jobs/SocJobKit.cpp"
