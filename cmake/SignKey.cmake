# Resolve the signing key: the configured file, or a throw-away key made once
# per build directory (never part of the sources).
if(NANDALG_SIGN_KEY_FILE STREQUAL "")
  set(_key "${CMAKE_BINARY_DIR}/throwaway-sign.key")
  if(NOT EXISTS "${_key}")
    string(RANDOM LENGTH 64 ALPHABET "0123456789ABCDEF" _rnd)
    file(WRITE "${_key}" "${_rnd}\n")
    message(STATUS "nandalg: made a throw-away signing key ${_key}")
  endif()
  set(NANDALG_SIGN_KEY "${_key}")
else()
  set(NANDALG_SIGN_KEY "${NANDALG_SIGN_KEY_FILE}")
endif()
