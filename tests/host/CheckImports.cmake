# Fails when the store library takes memory from anywhere but the helper
# library: no undefined reference to operator new or new[], malloc, calloc,
# realloc or strdup.
execute_process(COMMAND nm -u ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(offending "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^ *[A-Za-z] " "" name "${line}")
  string(REGEX REPLACE "@.*" "" name "${name}")
  if(name MATCHES "^_Zn[wa]" OR name MATCHES "^(malloc|calloc|realloc|strdup|strndup)$")
    list(APPEND offending "${name}")
  endif()
endforeach()
if(offending)
  message(FATAL_ERROR "the store allocates around the helper library: ${offending}")
endif()
message(STATUS "no allocation bypasses the helper library")
