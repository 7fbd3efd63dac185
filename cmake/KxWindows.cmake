# The Windows build (cmake/MinGW-w64.cmake): the runtime and the plug-ins compile against
# MinGW's own Windows headers and link the system's import libraries, so `kx_platform` here
# names those libraries instead of the Linux stand-in in platform/. glbinding is built from its
# released source, unpacked into the build tree, and linked statically into each plug-in, as
# are the C and C++ runtimes: a plug-in then needs nothing beside itself but Windows' own DLLs.

enable_language(RC)

set(KX_GLBINDING_ARCHIVE "${PROJECT_SOURCE_DIR}/../shared/vendor/glbinding-2.1.1.tar.gz"
    CACHE FILEPATH "glbinding 2.1.1 as released")
set(KX_GLBINDING_SHA256 83bc5962d81309283261e2800723904bd5c5d734e02fcfc94388c6321c2303fe)
if(NOT EXISTS "${KX_GLBINDING_ARCHIVE}")
  message(FATAL_ERROR "The Windows build needs glbinding's source archive; set KX_GLBINDING_ARCHIVE "
                      "(not found: ${KX_GLBINDING_ARCHIVE}).")
endif()

# The native compiler, for the small programs the build runs on this machine.
find_program(KX_HOST_CXX NAMES g++ c++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)

include(ExternalProject)
set(KX_GLBINDING_PREFIX ${CMAKE_BINARY_DIR}/glbinding)
set(KX_GLBINDING_LIBRARY ${KX_GLBINDING_PREFIX}/install/lib/libglbinding.a)
ExternalProject_Add(kx_glbinding_build
  URL "${KX_GLBINDING_ARCHIVE}"
  URL_HASH SHA256=${KX_GLBINDING_SHA256}
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE
  PREFIX ${KX_GLBINDING_PREFIX}
  INSTALL_DIR ${KX_GLBINDING_PREFIX}/install
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    # Its generated headers copy GLboolean values in a way GCC 12 flags; not ours to change.
    -DCMAKE_CXX_FLAGS=-Wno-deprecated-copy
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DBUILD_SHARED_LIBS=OFF
    -DOPTION_BUILD_TESTS=OFF
    -DOPTION_BUILD_TOOLS=OFF
    -DOPTION_BUILD_EXAMPLES=OFF
    -DOPTION_BUILD_GPU_TESTS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j 6
  BUILD_BYPRODUCTS ${KX_GLBINDING_LIBRARY}
  LOG_CONFIGURE TRUE
  LOG_BUILD TRUE
  LOG_INSTALL TRUE
  LOG_OUTPUT_ON_FAILURE TRUE
  EXCLUDE_FROM_ALL FALSE)

add_library(kx_glbinding INTERFACE)
add_dependencies(kx_glbinding kx_glbinding_build)
target_include_directories(kx_glbinding SYSTEM INTERFACE ${KX_GLBINDING_PREFIX}/install/include)
target_compile_definitions(kx_glbinding INTERFACE GLBINDING_STATIC_DEFINE SYSTEM_WINDOWS)
target_link_libraries(kx_glbinding INTERFACE ${KX_GLBINDING_LIBRARY} opengl32)
add_library(glbinding::glbinding ALIAS kx_glbinding)

# M_PI and the other constants that glibc's <cmath> gives C++ code without asking.
add_compile_definitions(_USE_MATH_DEFINES)

add_library(kx_platform INTERFACE)
target_compile_definitions(kx_platform INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN)
target_link_libraries(kx_platform INTERFACE opengl32 gdi32 user32 kernel32)

# Every program and DLL carries its own C and C++ runtime and winpthread; only msvcrt.dll
# stays shared, as Windows ships it.
add_link_options(-static)

set(KX_WINDOWS_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# The Windows side of kx_add_plugin: the property list becomes the DLL's PIPL resource (type
# "PIPL", id 16000, US English). A native program built from the plug-in's own constexpr
# values (Plugins/<Name>/<Name>PropertyList.h, the same source as the Linux ELF section)
# writes the bytes, which the resource script includes whole. The ".pipl" section that the
# plug-in's source also declares is discarded at link time, and only EntryPointFunc is exported.
function(kx_windows_plugin target name)
  set(header "Plugins/${name}/${name}PropertyList.h")
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
    message(FATAL_ERROR "kx_add_plugin(${name}): the Windows build needs ${header}")
  endif()
  set(values "Vantorel::${name}::kPropertyListValues")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_pipl)
  set(generator_source ${dir}/WritePropertyList.cpp)
  set(generator ${dir}/write_property_list)
  set(bytes ${dir}/${target}.pipl)
  set(script ${dir}/${target}.rc)
  configure_file(${KX_WINDOWS_CMAKE_DIR}/WritePropertyList.cpp.in ${generator_source} @ONLY)
  configure_file(${KX_WINDOWS_CMAKE_DIR}/PropertyList.rc.in ${script} @ONLY)
  add_custom_command(OUTPUT ${bytes}
    COMMAND ${KX_HOST_CXX} -std=c++20 -Wall -Wextra -I${PROJECT_SOURCE_DIR} -MD -MT ${bytes} -MF ${bytes}.d
            ${generator_source} -o ${generator}
    COMMAND ${generator} ${bytes}
    DEPENDS ${generator_source}
    DEPFILE ${bytes}.d
    COMMENT "Property list of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${script})
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS ${bytes})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${KX_PLUGIN_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/import-libraries
    LINK_DEPENDS "${KX_WINDOWS_CMAKE_DIR}/KxPlugin.def;${KX_WINDOWS_CMAKE_DIR}/KxPluginWin32.ld")
  target_link_options(${target} PRIVATE
    "LINKER:--undefined=EntryPointFunc"
    "LINKER:--no-undefined"
    "LINKER:-T,${KX_WINDOWS_CMAKE_DIR}/KxPluginWin32.ld"
    "${KX_WINDOWS_CMAKE_DIR}/KxPlugin.def")
endfunction()
