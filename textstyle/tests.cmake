fraktal_add_test(test_textstyle tests/textstyle/test_loader.cpp tests/textstyle/test_text.cpp tests/textstyle/test_skin.cpp)
