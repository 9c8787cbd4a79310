# Fails unless a shared library exports exactly the EXPECTED names
# (comma-separated): FORMAT elf reads the dynamic symbol table with nm
# (TOOL), FORMAT pe the DLL's export table with objdump (TOOL).
if(FORMAT STREQUAL "elf")
  execute_process(COMMAND ${TOOL} -D --defined-only ${LIBRARY}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
elseif(FORMAT STREQUAL "pe")
  execute_process(COMMAND ${TOOL} -p ${LIBRARY}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
else()
  message(FATAL_ERROR "unknown FORMAT '${FORMAT}'")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} failed on ${LIBRARY}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported "")
set(in_table FALSE)
foreach(line IN LISTS lines)
  if(FORMAT STREQUAL "elf")
    # Linker-made version nodes (type A) are not code of ours.
    if(NOT line MATCHES " A ")
      string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
      list(APPEND exported "${name}")
    endif()
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_table TRUE)
  elseif(in_table AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] +([^ ]+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_table)
    set(in_table FALSE)
  endif()
endforeach()

string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports:\n  ${exported}\nexpected:\n  ${expected}")
endif()
message(STATUS "${LIBRARY} exports: ${exported}")
