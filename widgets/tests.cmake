fraktal_add_test(test_textedit tests/widgets/test_textedit.cpp)
fraktal_add_test(test_scrollarea tests/widgets/test_scrollarea.cpp)
fraktal_add_test(test_textbox tests/widgets/test_textbox.cpp)
fraktal_add_test(test_widget_table tests/widgets/test_widget_table.cpp)
