# xemetadata_header_only_package(<target> <package> <version> <folder>)
#
# Finds the header-only <package> (at least <version>) through its own CMake
# package and makes <target>, an imported interface target through which
# code includes the package's headers as <folder>/....
#
# A native build takes the package as it is: its own imported target
# <package>::<package> where it defines one, else its include directories
# (<package>_INCLUDE_DIRS, or the upper-case spelling).
#
# A cross build takes the build machine's package too (header-only, it is the
# same for every target), but not its include directory: for a system package
# that is the build machine's /usr/include, whose C library headers would
# shadow the target's. There <target> points at a directory of the build's
# own, header-only/<target>, whose one entry <folder> is a symbolic link to
# the package's folder: the installed headers themselves, nothing copied, and
# nothing else of /usr/include in sight.
function(xemetadata_header_only_package target package version folder)
  if(TARGET ${target})
    return()
  endif()
  if(CMAKE_CROSSCOMPILING)
    # The target's root first (a package staged for it), then the build
    # machine's.
    find_package(${package} ${version} CONFIG REQUIRED CMAKE_FIND_ROOT_PATH_BOTH)
  else()
    find_package(${package} ${version} CONFIG REQUIRED)
  endif()

  if(TARGET ${package}::${package})
    get_target_property(include_dirs ${package}::${package}
                        INTERFACE_INCLUDE_DIRECTORIES)
  else()
    string(TOUPPER ${package} upper)
    set(include_dirs ${${package}_INCLUDE_DIRS} ${${upper}_INCLUDE_DIRS})
  endif()
  set(include_dir "")
  foreach(dir IN LISTS include_dirs)
    if(IS_DIRECTORY "${dir}/${folder}")
      set(include_dir "${dir}")
      break()
    endif()
  endforeach()
  if(include_dir STREQUAL "")
    message(FATAL_ERROR "${package} (${${package}_DIR}) names no include "
                        "directory holding ${folder}/; its include directories: "
                        "'${include_dirs}'")
  endif()

  add_library(${target} INTERFACE IMPORTED GLOBAL)
  if(NOT CMAKE_CROSSCOMPILING)
    if(TARGET ${package}::${package})
      # Seen from every directory, as <target> is.
      set_target_properties(${package}::${package} PROPERTIES IMPORTED_GLOBAL TRUE)
      target_link_libraries(${target} INTERFACE ${package}::${package})
    else()
      target_include_directories(${target} INTERFACE ${include_dir})
    endif()
    return()
  endif()
  set(view ${CMAKE_BINARY_DIR}/header-only/${target})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${include_dir}/${folder} ${view}/${folder} SYMBOLIC)
  target_include_directories(${target} INTERFACE ${view})
  message(STATUS "${package}: ${include_dir}/${folder}, seen alone through ${view}")
endfunction()
