# The probe that end-to-end tests drive: makes a log file with one data channel, feeds
# it bytes from standard input, flushes and closes it.
set(_zvxw_tools ${CMAKE_SOURCE_DIR}/tests/zvx/writer/tools)
add_executable(zvx_wprobe ${_zvxw_tools}/zvx_wprobe.cpp)
target_link_libraries(zvx_wprobe PRIVATE ${_target})
