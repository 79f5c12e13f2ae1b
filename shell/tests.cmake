fraktal_add_test(test_platform tests/shell/test_platform.cpp tests/shell/test_files.cpp
                 tests/shell/test_safewrite.cpp)
fraktal_add_test(test_shell tests/shell/test_shell.cpp tests/shell/test_textutil.cpp tests/shell/test_compose.cpp
                 tests/shell/test_latin1.cpp)
fraktal_add_test(test_datafolder tests/shell/test_datafolder.cpp)
