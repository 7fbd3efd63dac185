# The test suites of the Windows build. GoogleTest is compiled from the sources Debian's
# libgtest-dev ships; every test binary is one ctest, run through Wine (the toolchain's
# emulator) in a prefix inside the build tree, so that Wine starts once per binary rather
# than once per test case. Run ctest under an X server (xvfb-run): Wine's WGL needs one.

set(KX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: libgtest-dev)")
if(NOT EXISTS ${KX_GTEST_SOURCE}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "The Windows tests need GoogleTest's sources in ${KX_GTEST_SOURCE} (libgtest-dev).")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${KX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

set(KX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(KX_WINDOWS_TEST_ENV "WINEPREFIX=${KX_WINE_PREFIX};WINEDEBUG=-all")

function(kx_add_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 ENVIRONMENT "${KX_WINDOWS_TEST_ENV}")
endfunction()

# The suites that run on Windows as they do on Linux: those of the stand-in platform and of
# the ELF reader stay Linux-only, as do tests that inject platform faults.
set(KX_WINDOWS_TEST_DIRS support math runtime/gl runtime/util Plugins host crossplatform)
