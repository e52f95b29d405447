# What a build of libvisio was made from: the source's version, each patch's
# hash in the order applied, and the compiler flags.
#
# cmake -DMODE=patches -DPATCHES=<folder> -DOUT=<file> -P BuildIdentity.cmake
#   lists the folder's patches (PrepareSource.cmake, beside the patched source);
# cmake -DMODE=record -DSOURCE=<patched source> -DFLAGS=<file> -DINSTALL=<folder> -P BuildIdentity.cmake
#   after the install: the patches applied and the flags, into the install;
# cmake -DMODE=check -DPATCHES=<folder> -DFLAGS=<file> -DINSTALL=<folder> -P BuildIdentity.cmake
#   at every build of the engine: the install must be libvisio 0.1.7 built
#   from this tree's patches and flags, or the build stops. A build folder
#   whose ExternalProject steps missed a change, or a stale prebuilt install
#   (VZ_LIBVISIO_PREBUILT), would otherwise slip through unnoticed.
cmake_minimum_required(VERSION 3.25)
set(version 0.1.7)

function(list_patches folder out)
  file(GLOB patches "${folder}/*.patch")
  list(SORT patches)
  set(text "")
  foreach(patch IN LISTS patches)
    file(SHA256 "${patch}" hash)
    get_filename_component(name "${patch}" NAME)
    string(APPEND text "${hash}  ${name}\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(recorded "${INSTALL}/share/vz-libvisio-build.txt")
if(MODE STREQUAL "patches")
  list_patches("${PATCHES}" text)
  file(WRITE "${OUT}" "${text}")
elseif(MODE STREQUAL "record")
  file(READ "${SOURCE}/vz-patches.txt" patches)
  file(READ "${FLAGS}" flags)
  file(WRITE "${recorded}" "libvisio ${version}\n${flags}${patches}")
elseif(MODE STREQUAL "check")
  set(fix "rebuild it: cmake --build <build folder> --target libvisio_build (third_party/libvisio/README.md)")
  if(NOT EXISTS "${recorded}")
    message(FATAL_ERROR "libvisio in ${INSTALL} does not say what it was built from: ${fix}")
  endif()
  file(STRINGS "${INSTALL}/lib/pkgconfig/libvisio-0.1.pc" pc REGEX "^Version:")
  if(NOT pc STREQUAL "Version: ${version}")
    message(FATAL_ERROR "libvisio in ${INSTALL} is not ${version} (${pc}): ${fix}")
  endif()
  list_patches("${PATCHES}" patches)
  file(READ "${FLAGS}" flags)
  file(READ "${recorded}" built)
  if(NOT built STREQUAL "libvisio ${version}\n${flags}${patches}")
    message(FATAL_ERROR "libvisio in ${INSTALL} was built from other patches or flags than "
                        "third_party/libvisio holds now.\nBuilt from:\n${built}\nWanted:\n"
                        "libvisio ${version}\n${flags}${patches}\n${fix}")
  endif()
else()
  message(FATAL_ERROR "BuildIdentity.cmake: MODE is patches, record or check")
endif()
