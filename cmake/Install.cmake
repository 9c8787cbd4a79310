# Install layout: public headers, the two shared libraries (and the
# text-formats companion where it is built), a CMake package (XEMetadata::
# targets) and pkg-config files. The prefix is chosen at
# install time; both package files find everything relative to themselves.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "XEMetadata installs relative to its prefix: "
                      "give CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR as relative paths")
endif()

set(XEMETADATA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/XEMetadata)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/XEMetadata
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT Development
        FILES_MATCHING PATTERN "*.h")

set(XEMETADATA_INSTALLED_LIBRARIES XEMetadata Sorvex)
# The text-formats companion, where it is built (XEMetadata::Text).
if(TARGET XEMetadataText)
  list(APPEND XEMETADATA_INSTALLED_LIBRARIES XEMetadataText)
endif()
install(TARGETS ${XEMETADATA_INSTALLED_LIBRARIES}
        EXPORT XEMetadataTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT XEMetadataTargets
        NAMESPACE XEMetadata::
        DESTINATION ${XEMETADATA_CMAKE_DIR}
        COMPONENT Development)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/XEMetadataConfig.cmake.in
  ${PROJECT_BINARY_DIR}/XEMetadataConfig.cmake
  INSTALL_DESTINATION ${XEMETADATA_CMAKE_DIR})
# A host built against 1.x runs with any later 1.y: slots are only appended.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/XEMetadataConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/XEMetadataConfig.cmake
              ${PROJECT_BINARY_DIR}/XEMetadataConfigVersion.cmake
        DESTINATION ${XEMETADATA_CMAKE_DIR}
        COMPONENT Development)

# pkg-config: the prefix is found from the file's own place.
file(RELATIVE_PATH XEMETADATA_PC_TO_PREFIX
     /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" XEMETADATA_PC_TO_PREFIX "${XEMETADATA_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/xemetadata.pc.in
               ${PROJECT_BINARY_DIR}/xemetadata.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/xemetadata.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)
if(TARGET XEMetadataText)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/xemetadata-text.pc.in
                 ${PROJECT_BINARY_DIR}/xemetadata-text.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/xemetadata-text.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT Development)
endif()
