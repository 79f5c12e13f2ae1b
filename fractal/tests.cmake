# Tests of the fractal engine: renderer, carry-over, colouring, formulas and the Julia constant.
fraktal_add_test(test_fractal tests/fractal/test_render.cpp tests/fractal/test_formulas.cpp
                 tests/fractal/test_pointpass.cpp)
