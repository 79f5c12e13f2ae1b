fraktal_add_test(test_toolkit tests/toolkit/test_pointer.cpp tests/toolkit/test_manager.cpp tests/toolkit/test_animation.cpp)
fraktal_add_test(test_buttons tests/toolkit/test_button.cpp)
