# xemetadata_require_debian_packages(<what> <package>...)
#
# Makes sure Debian packages of the build machine that a part of the build
# needs are installed. When some are missing and we run as root on a Debian
# machine, they are installed with apt-get at configure time, so that the
# README's two commands work on a fresh machine; otherwise configuration
# stops with the one apt-get line to run. Off Debian (no dpkg) nothing is
# checked: the parts' own find_package calls then say what is missing.
#
# A cross build lists only what it uses from the build machine itself
# (header-only libraries, tools); the target's libraries are not apt's.
function(xemetadata_require_debian_packages what)
  find_program(XEMETADATA_DPKG dpkg)
  if(NOT XEMETADATA_DPKG)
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
  # The package lists once per configuration, however many parts install.
  get_property(updated GLOBAL PROPERTY XEMETADATA_APT_UPDATED)
  if(NOT updated)
    execute_process(COMMAND apt-get update OUTPUT_QUIET RESULT_VARIABLE status)
    set_property(GLOBAL PROPERTY XEMETADATA_APT_UPDATED TRUE)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEBIAN_FRONTEND=noninteractive
                          apt-get install -y --no-install-recommends ${missing}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what}: apt-get install ${missing_text} failed")
  endif()
endfunction()
