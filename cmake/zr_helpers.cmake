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

# zr_headers(TARGET FOLDER): the library's headers, named "FOLDER/name.h" as
# everywhere, seen by the library itself and by whatever links it, and by
# nothing else. Each library gets an include root of its own holding only a
# link to its folder, so an include of a library it does not link (one
# above it) fails to compile: the layers are a build rule.
function(zr_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# zr_header_files(TARGET FOLDER FILE ...): as zr_headers, for a library that
# is a few files of a folder whose other files sit above it: its include root
# holds links to just those headers, so whoever links it sees no others.
function(zr_header_files target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header ${ARGN})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
