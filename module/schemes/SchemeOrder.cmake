# Scheme sources in the order of the scheme table: each registers itself from
# a static initializer, so this order is the registry's order.
set(NANDALG_SCHEME_SOURCES
)
list(TRANSFORM NANDALG_SCHEME_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
