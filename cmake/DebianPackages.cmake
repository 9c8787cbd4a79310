# xemetadata_require_debian_packages(<what> <package>...)
#
# Makes sure Debian packages that a part of the build needs are installed.
# When some are missing and we run as root on a Debian machine, they are
# installed with apt-get at configure time, so that the README's two commands
# work on a fresh machine; otherwise configuration stops with the one
# apt-get line to run.
function(xemetadata_require_debian_packages what)
  find_program(XEMETADATA_DPKG dpkg)
  if(NOT XEMETADATA_DPKG OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(missing)
  foreach(package IN LISTS ARGN)
    execute_process(COMMAND ${XEMETADATA_DPKG} -s ${package}
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
      list(APPEND missing ${package})
    endif()
  endforeach()
  if(NOT missing)
    return()
  endif()
  list(JOIN missing " " missing_text)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid STREQUAL "0")
    message(FATAL_ERROR "${what} needs Debian packages that are missing; run:\n"
                        "  sudo apt-get install ${missing_text}")
  endif()
  message(STATUS "${what}: installing ${missing_text}")
  execute_process(COMMAND apt-get update OUTPUT_QUIET RESULT_VARIABLE status)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEBIAN_FRONTEND=noninteractive
                          apt-get install -y --no-install-recommends ${missing}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what}: apt-get install ${missing_text} failed")
  endif()
endfunction()
