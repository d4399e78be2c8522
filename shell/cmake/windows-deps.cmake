# Libraries that Debian ships for the build machine only, built from Debian's
# sources with the cross toolchain: Brotli's decoder and GoogleTest.
enable_language(C)

set(TW_BROTLI_SOURCE_DIR "" CACHE PATH "Debian's brotli sources (scripts/brotli-sources fetches them)")
if(NOT EXISTS "${TW_BROTLI_SOURCE_DIR}/c/include/brotli/decode.h")
  message(FATAL_ERROR "Brotli's sources are missing (TW_BROTLI_SOURCE_DIR=${TW_BROTLI_SOURCE_DIR}): "
                      "fetch them with scripts/brotli-sources (make does this).")
endif()
file(GLOB TW_BROTLI_DEC_SOURCES ${TW_BROTLI_SOURCE_DIR}/c/common/*.c ${TW_BROTLI_SOURCE_DIR}/c/dec/*.c)
add_library(tw_brotlidec STATIC ${TW_BROTLI_DEC_SOURCES})
target_include_directories(tw_brotlidec SYSTEM PUBLIC ${TW_BROTLI_SOURCE_DIR}/c/include)
target_compile_options(tw_brotlidec PRIVATE -w)

set(TW_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${TW_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
