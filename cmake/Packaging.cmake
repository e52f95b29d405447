# What installing adds beyond each folder's own rules, and the Debian
# package of the installed tree: `cpack -G DEB` in the build folder.

# The batch command, where the tree has one, installs beside the program.
if(TARGET vellumizer-export)
  install(TARGETS vellumizer-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The cluster examples (a Kubernetes Indexed Job, a Slurm array job) as the
# package's documentation; the Containerfile they name needs the source tree.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/deploy/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vellumizer/examples)

# A stripped install (the package's) also drops the compiler's notes, as
# Debian's own packages do. Runs after every folder's rules.
string(CONFIGURE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(name vellumizer vellumizer-engine vellumizer-export)
      set(binary "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/${name}")
      if(EXISTS "${binary}")
        execute_process(COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note "${binary}"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()
]] vz_strip_notes @ONLY)
install(CODE "${vz_strip_notes}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellumizer)
set(CPACK_PACKAGE_VENDOR Ombrelyn)
set(CPACK_PACKAGE_CONTACT "Ombrelyn <${VZ_SUPPORT_ADDRESS}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VZ_HOME_PAGE})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "convert many Visio drawings into PDF files in one run
Vellumizer turns Microsoft Visio drawings, templates and stencils (binary,
XML and Open XML formats) into vector PDF files, one per drawing, without
Visio. It has a window to build the list of drawings, vellumizer-export to
convert whole folders from the command line on every core (or across a
cluster), and a command-line engine that converts one drawing by itself.")
# The libraries come from dpkg-shlibdeps. The fonts are those the engine
# draws the drawings' usual typefaces with (metric-compatible stand-ins for
# Arial, Times, Courier, Calibri and Cambria; Greek, Cyrillic, Hebrew and
# Arabic; Chinese, Japanese and Korean; Thai; Devanagari), as the engine's
# font rules (resources/fonts/vellumizer-fonts.conf) name them. The engine
# loads the EMF and SVG libraries, and gdk-pixbuf its WMF loader, only when
# a drawing holds such a picture: without them those pictures are left out.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation2, fonts-crosextra-carlito, fonts-crosextra-caladea, fonts-dejavu-core, fonts-roboto-unhinted, fonts-wqy-microhei, fonts-tlwg-loma-ttf | fonts-tlwg-loma-otf, fonts-lohit-deva")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libemf2svg1, librsvg2-2, libwmf-0.2-7-gtk")
include(CPack)
