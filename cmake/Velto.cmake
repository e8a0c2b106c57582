# Project-wide compile settings and helpers.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Records keep the members the device's layout has, used or not.
    add_compile_options(-Wno-unused-private-field)
endif()
if(VELTO_WERROR)
    add_compile_options(-Werror)
endif()

if(VELTO_SANITIZE)
    add_compile_options(-fsanitize=${VELTO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${VELTO_SANITIZE})
endif()

if(VELTO_BUILD_FUZZ)
    # Coverage instrumentation for everything the fuzz targets link.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# velto_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One test executable per folder's tests; every test case becomes a CTest test with a time
# limit, so nothing can hang a run.
function(velto_add_gtest name)
    if(NOT VELTO_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                   ENVIRONMENT "VELTO_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# velto_add_bench(<name> SOURCES <files...> LIBS <targets...>) — Google Benchmark programs,
# run by `make bench`.
function(velto_add_bench name)
    if(NOT VELTO_BUILD_BENCH)
        return()
    endif()
    find_package(benchmark REQUIRED)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    set_property(GLOBAL APPEND PROPERTY VELTO_BENCHES ${name})
endfunction()

# velto_add_fuzz(<name> SOURCES <files...> LIBS <targets...> [SEEDS <dir>]) — libFuzzer
# targets, built only in the fuzz preset (clang), run by `make fuzz` starting from SEEDS.
function(velto_add_fuzz name)
    if(NOT VELTO_BUILD_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY VELTO_FUZZERS "$<TARGET_FILE:${name}> ${ARG_SEEDS}")
endfunction()

# Lists of what `make bench` and `make fuzz` run; called once at the end of the top level.
function(velto_write_run_lists)
    get_property(benches GLOBAL PROPERTY VELTO_BENCHES)
    set(bench_lines "")
    foreach(b IN LISTS benches)
        string(APPEND bench_lines "$<TARGET_FILE:${b}>\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench-list.txt CONTENT "${bench_lines}")
    get_property(fuzzers GLOBAL PROPERTY VELTO_FUZZERS)
    set(fuzz_lines "")
    foreach(f IN LISTS fuzzers)
        string(APPEND fuzz_lines "${f}\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-list.txt CONTENT "${fuzz_lines}")
endfunction()
