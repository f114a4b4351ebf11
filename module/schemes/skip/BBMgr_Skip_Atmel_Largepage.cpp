// The skip scheme under the number of the Atmel large-page layout: the same
// class, its own registration.
#include "schemes/skip/BBMgr_Skip.h"

BBMGR_REGISTER_SCHEME(0xB5, "Skip with Atmel BBM Largepage", "BBMgr_Skip_Atmel_Largepage", &BBMgr_Skip::Construct)
