# Builds the host with nothing but the compiler and the flags pkg-config
# gives for the staged install, then runs it.
# In: PREFIX (staged install), LIBDIR (relative), SOURCE, BINARY, CXX,
# CXXFLAGS (a list). Without pkg-config the test is skipped, unless
# XEMETADATA_REQUIRE_PKG_CONFIG is set in the environment.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  if("$ENV{XEMETADATA_REQUIRE_PKG_CONFIG}")
    message(FATAL_ERROR "pkg-config not installed")
  endif()
  message("pkg-config not installed: consumer test skipped")
  return()
endif()
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${PKG_CONFIG} --modversion xemetadata)
message(STATUS "xemetadata ${out}")
run(${PKG_CONFIG} --cflags --libs xemetadata)
separate_arguments(flags UNIX_COMMAND "${out}")
run(${PKG_CONFIG} --variable=libdir xemetadata)
set(libdir "${out}")

run(${CXX} ${CXXFLAGS} -std=c++11 ${SOURCE} -o ${BINARY} ${flags}
    -Wl,-rpath,${libdir})
run(${BINARY})
message(STATUS "${out}")
