# The CPU benchmark runs zexdoc through the CP/M test harness, on Kivo's CPU and on z80ex.
target_sources(bench_cpu PRIVATE ${CMAKE_SOURCE_DIR}/tests/cpu/cpm_harness.cpp)
target_include_directories(bench_cpu PRIVATE ${CMAKE_SOURCE_DIR}/tests/cpu)
target_link_libraries(bench_cpu PRIVATE z80ex)
target_compile_definitions(bench_cpu PRIVATE KIVO_TESTDATA="${KIVO_TESTDATA}")
