# cmake -DDIR=<seed dir> [-DFILES=<a|b|...>] [-DGLOB=<pattern>] -P fuzz_copy_seeds.cmake
# Copies each file into DIR under a name of its own (its folder's name and its own), so
# that test files of the same name in different folders all become seeds.
string(REPLACE "|" ";" _files "${FILES}")
if(GLOB)
  file(GLOB _globbed ${GLOB})
  list(APPEND _files ${_globbed})
endif()
foreach(_f IN LISTS _files)
  get_filename_component(_name ${_f} NAME)
  get_filename_component(_parent ${_f} DIRECTORY)
  get_filename_component(_parent ${_parent} NAME)
  file(COPY_FILE ${_f} ${DIR}/${_parent}_${_name})
endforeach()
