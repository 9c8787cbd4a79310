# Binary packages: `cpack` in the build directory makes a .deb and a .tar.gz
# of the install layout.
set(CPACK_PACKAGE_NAME "xemetadata")
set(CPACK_PACKAGE_VENDOR "XEMetadata")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "XEMetadata maintainers <xemetadata@localhost>")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
if(TARGET xemeta AND XEMETA_ALLOCATOR STREQUAL "mimalloc")
  # The tool's allocator (tools/xemeta/CMakeLists.txt).
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libmimalloc2.0")
endif()
include(CPack)
