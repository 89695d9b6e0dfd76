# Runs one test program whole, its tests in a shuffled order, so that a test that depends on
# what another one left behind fails here (CTest's per-test entries give each test a fresh
# process and never show it).
#   cmake -DPROGRAM=<test program> -P run_shuffled.cmake
# The seed changes with the day (UTC), so the order changes from day to day while a failure
# stays reproducible: SUITE_SHUFFLE_SEED=<seed> in the environment runs the same order.
if(NOT PROGRAM)
  message(FATAL_ERROR "run_shuffled.cmake: PROGRAM is not set")
endif()
if(DEFINED ENV{SUITE_SHUFFLE_SEED} AND NOT "$ENV{SUITE_SHUFFLE_SEED}" STREQUAL "")
  set(seed "$ENV{SUITE_SHUFFLE_SEED}")
else()
  string(TIMESTAMP day "%Y%m%d" UTC)
  # GoogleTest takes seeds 1 to 99999 (0 would pick one from the clock).
  math(EXPR seed "${day} % 99999 + 1")
endif()
get_filename_component(name "${PROGRAM}" NAME)
message("${name}: shuffled with seed ${seed} (SUITE_SHUFFLE_SEED=${seed} repeats this order)")
# A temporary folder of the run's own (GoogleTest's TempDir): the tests' per-test folders
# there would otherwise be shared with the same tests run at the same time by their own
# entries.
string(RANDOM LENGTH 8 tag)
set(tmp "/tmp/shuffled_${name}_${tag}")
file(MAKE_DIRECTORY "${tmp}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TEST_TMPDIR=${tmp}/"
                        "${PROGRAM}" --gtest_shuffle --gtest_random_seed=${seed}
                RESULT_VARIABLE rc)
file(REMOVE_RECURSE "${tmp}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${name} failed with its tests shuffled by seed ${seed} (${rc}); "
          "to repeat: ${PROGRAM} --gtest_shuffle --gtest_random_seed=${seed}")
endif()
