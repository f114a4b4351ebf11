# Scheme sources in the order of the scheme table: each registers itself from
# a static initializer, so this order is the registry's order.
set(NANDALG_SCHEME_SOURCES
  skip/BBMgr_None.cpp
  skip/BBMgr_Skip.cpp
  skip/BBMgr_Qualcomm.cpp
  skip/BBMgr_Skip_Atmel_Largepage.cpp
)
list(TRANSFORM NANDALG_SCHEME_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
