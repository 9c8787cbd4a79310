# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain (posix
# threads variant), run under Wine.
#
# Every module shares one C++ runtime: libstdc++-6.dll and libgcc_s_dw2-1.dll
# are linked as DLLs, so std::bad_alloc thrown in one DLL unwinds through
# another and is caught by type in a third. Wine finds those runtime DLLs
# through WINEPATH; a Windows host ships them beside its executable.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(XEMETADATA_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${XEMETADATA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XEMETADATA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${XEMETADATA_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${XEMETADATA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables take the shared unwinder too (DLLs do by default).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-shared-libgcc")

# Directories of the toolchain's runtime DLLs.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _xemetadata_libstdcxx
                OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_xemetadata_runtime_dir "${_xemetadata_libstdcxx}"
                       DIRECTORY)

# Tests (and test discovery) run under Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env
    "XEMETADATA_RUNTIME_DIRS=${_xemetadata_runtime_dir}:/usr/${XEMETADATA_MINGW_PREFIX}/lib"
    "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
    sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
