# cmake -DFROM=<pristine source> -DTO=<copy> -DPATCHES=<folder> -P PrepareSource.cmake
# Copies the pristine source and applies the folder's patches in name order;
# a patch that does not apply exactly stops the build. The patches applied are
# listed in vz-patches.txt beside the source (BuildIdentity.cmake).
file(REMOVE_RECURSE "${TO}")
file(COPY "${FROM}/" DESTINATION "${TO}" PATTERN .unpacked EXCLUDE PATTERN debian EXCLUDE)
file(GLOB patches "${PATCHES}/*.patch")
list(SORT patches)
foreach(patch IN LISTS patches)
  execute_process(COMMAND patch -p1 --batch --forward --fuzz=0 --quiet -i "${patch}"
                  WORKING_DIRECTORY "${TO}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "libvisio: ${patch} does not apply")
  endif()
  message(STATUS "libvisio: applied ${patch}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DMODE=patches -DPATCHES=${PATCHES} -DOUT=${TO}/vz-patches.txt
                        -P ${CMAKE_CURRENT_LIST_DIR}/BuildIdentity.cmake
                COMMAND_ERROR_IS_FATAL ANY)
