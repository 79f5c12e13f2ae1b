# Benchmarks (Google Benchmark). Add further benchmark sources to FRAKTAL_BENCH_SOURCES; the main
# comes from benchmark_main, and each benchmark starts the headless platform it needs itself.
set(FRAKTAL_BENCH_SOURCES
  bench/bench_render.cpp
  bench/bench_compose.cpp
  bench/bench_platform.cpp
  bench/bench_step_simd.cpp
  bench/bench_frame.cpp
  bench/bench_dialog.cpp
)
add_executable(fraktal_bench ${FRAKTAL_BENCH_SOURCES})
target_link_libraries(fraktal_bench PRIVATE fraktal_core benchmark::benchmark benchmark::benchmark_main
                      PkgConfig::HWY)
target_compile_definitions(fraktal_bench PRIVATE FRAKTAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

