# What --version prints, in one generated header (VersionText.h) for the
# three programs: the project's version and the bundled libvisio's, with the
# patches applied to it. The patches folder is read at configure time, so a
# patch added there is listed after the next build.
set(VZ_LIBVISIO_VERSION "0.1.7-1")  # Debian's source package, third_party/libvisio

file(GLOB vz_patches CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/third_party/libvisio/patches/*.patch")
list(SORT vz_patches)
list(LENGTH vz_patches vz_patch_count)
set(VZ_VERSION_TEXT "${PROJECT_VERSION}\\nlibvisio ${VZ_LIBVISIO_VERSION}, ${vz_patch_count} patches")
if(vz_patch_count EQUAL 1)
  set(VZ_VERSION_TEXT "${PROJECT_VERSION}\\nlibvisio ${VZ_LIBVISIO_VERSION}, 1 patch")
endif()
if(vz_patch_count GREATER 0)
  string(APPEND VZ_VERSION_TEXT ":")
endif()
foreach(patch IN LISTS vz_patches)
  get_filename_component(name "${patch}" NAME_WLE)
  string(APPEND VZ_VERSION_TEXT "\\n  ${name}")
endforeach()

configure_file("${CMAKE_CURRENT_LIST_DIR}/VersionText.h.in" "${CMAKE_BINARY_DIR}/generated/VersionText.h" @ONLY)
add_library(vz_version INTERFACE)
target_include_directories(vz_version INTERFACE "${CMAKE_BINARY_DIR}/generated")
