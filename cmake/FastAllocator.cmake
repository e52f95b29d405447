# The renderers' libraries make and free small blocks by the million
# (librevenge's property lists above all): with tcmalloc in place of glibc's
# allocator libvisio's parse takes about a third less time, and a batch run
# over the corpus about a tenth less. Every program that renders drawings
# links it; what a drawing may take stays bounded by the worker's
# address-space limit, which tcmalloc honours as glibc does. Under
# AddressSanitizer the sanitizer's own allocator stays in place.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TCMALLOC REQUIRED IMPORTED_TARGET libtcmalloc_minimal)

function(vz_link_fast_allocator target)
  if(NOT VZ_ASAN)
    target_link_libraries(${target} PRIVATE PkgConfig::TCMALLOC)
  endif()
endfunction()
