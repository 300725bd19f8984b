# zr_test(NAME SOURCES ... LIBS ... [LABELS ...]): a GoogleTest program whose cases CTest runs
# one by one. The cases are listed when the tests run, so a cross build lists them under its
# emulator. The label "threads" marks the programs the ThreadSanitizer run builds and runs.
function(zr_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ZR_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                             ZR_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 LABELS "${T_LABELS}")
  if("threads" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY ZR_THREAD_TESTS ${name})
  endif()
endfunction()

# zr_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program that `./dev bench` runs.
function(zr_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
endfunction()

# zr_thread_tests: a target that builds every test program labelled "threads".
function(zr_thread_tests)
  get_property(programs GLOBAL PROPERTY ZR_THREAD_TESTS)
  add_custom_target(thread_tests DEPENDS ${programs})
endfunction()
