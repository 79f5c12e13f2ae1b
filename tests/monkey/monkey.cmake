# The monkey: seeded random input through the whole program, invariants checked after every frame.
# ctest runs a few seconds of it; .ci/run runs it about two minutes under the sanitizers and
# scripts/monkey.sh makes long runs.
add_executable(monkey tests/monkey/monkey.cpp)
target_link_libraries(monkey PRIVATE fraktal_core)
target_compile_definitions(monkey PRIVATE FRAKTAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_test(NAME monkey COMMAND monkey --seed 1 --seconds 5)
set_tests_properties(monkey PROPERTIES TIMEOUT 120)
