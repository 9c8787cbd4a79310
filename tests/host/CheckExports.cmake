# Fails unless the store library's dynamic symbol table defines exactly one
# symbol of ours: Metadata::Create.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(ours "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  # Linker-made version nodes are not code of ours.
  if(NOT line MATCHES " A ")
    list(APPEND ours "${name}")
  endif()
endforeach()
if(NOT ours STREQUAL "_ZN8Metadata6CreateEPS_")
  message(FATAL_ERROR "exported symbols: ${ours}")
endif()
message(STATUS "exports: ${ours}")
