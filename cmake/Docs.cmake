# Reference documentation from the public headers: `cmake --build <dir>
# --target docs` writes HTML to <dir>/docs/html. Every public name must be
# documented; with XEMETADATA_WERROR (on in CI) a warning fails the build.
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo "docs: doxygen was not found (Debian package doxygen); install it and configure again"
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()
if(XEMETADATA_WERROR)
  set(XEMETADATA_DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
else()
  set(XEMETADATA_DOXYGEN_WARN_AS_ERROR NO)
endif()
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in
               ${PROJECT_BINARY_DIR}/docs/Doxyfile @ONLY)
file(GLOB XEMETADATA_PUBLIC_HEADERS CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/include/XEMetadata/*.h)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/docs/html/index.html
  COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/docs/Doxyfile
  DEPENDS ${XEMETADATA_PUBLIC_HEADERS} ${PROJECT_BINARY_DIR}/docs/Doxyfile
          ${PROJECT_SOURCE_DIR}/docs/HostGuide.md
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/docs
  COMMENT "Reference documentation (Doxygen)"
  VERBATIM)
add_custom_target(docs DEPENDS ${PROJECT_BINARY_DIR}/docs/html/index.html)
