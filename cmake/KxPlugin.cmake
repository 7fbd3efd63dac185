# kx_add_plugin(<Name> SOURCES <sources>...)
#
# Builds ${KX_PLUGIN_DIR}/KX<Name>.aex: a shared library that carries the shell, the GPU
# runtime and the math library inside itself, links glbinding and the platform stand-in
# dynamically (one of each per process, as on the target system), exports only
# EntryPointFunc and binds its own symbols to itself, so that plug-ins loaded side by side
# never see each other's code. The plug-in's sources define Vantorel::pluginDescriptor and
# its ".pipl" section. The Windows build (cmake/KxWindows.cmake) makes a PE DLL instead, with
# glbinding linked statically and the property list as its PIPL resource.

set(KX_PLUGIN_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KxPlugin.map)

function(kx_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 KX_PLUGIN "" "" "SOURCES")
  if(NOT KX_PLUGIN_SOURCES)
    message(FATAL_ERROR "kx_add_plugin(${name}): no SOURCES given")
  endif()
  set(target KX${name})
  add_library(${target} SHARED ${KX_PLUGIN_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".aex"
    LIBRARY_OUTPUT_DIRECTORY ${KX_PLUGIN_DIR}
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${KX_PLUGIN_VERSION_SCRIPT})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  foreach(library kx_plugins_common kx_runtime_gl kx_runtime_shell kx_runtime_util kx_math)
    if(TARGET ${library})
      target_link_libraries(${target} PRIVATE ${library})
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE glbinding::glbinding kx_platform)
  if(WIN32)
    kx_windows_plugin(${target} ${name})
    return()
  endif()
  # The shell's entry point lives in a static library that nothing in the plug-in calls.
  target_link_options(${target} PRIVATE
    "LINKER:--undefined=EntryPointFunc"
    "LINKER:--version-script=${KX_PLUGIN_VERSION_SCRIPT}"
    "LINKER:-Bsymbolic")
  if(NOT KX_SANITIZE)
    # The sanitizer runtimes live in the executable, so only an unsanitized plug-in can be
    # checked for unresolved symbols at link time.
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
