# End to end: the real program under its own Xvfb, driven with xdotool.
add_test(NAME e2e_program
         COMMAND ${CMAKE_SOURCE_DIR}/e2e/run_e2e.sh $<TARGET_FILE:fraktal> ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e_program PROPERTIES TIMEOUT 240 RUN_SERIAL TRUE)
add_test(NAME e2e_human_time
         COMMAND ${CMAKE_SOURCE_DIR}/e2e/human_time.sh $<TARGET_FILE:fraktal> ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e_human_time PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)
# Installed into a scratch prefix and started from empty folders (needs cmake --install).
add_test(NAME e2e_install COMMAND ${CMAKE_SOURCE_DIR}/e2e/run_install_e2e.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e_install PROPERTIES TIMEOUT 240 RUN_SERIAL TRUE)
add_test(NAME e2e_present COMMAND ${CMAKE_SOURCE_DIR}/e2e/run_e2e_present.sh $<TARGET_FILE:fraktal> ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e_present PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
add_test(NAME e2e_latin1_text
         COMMAND ${CMAKE_SOURCE_DIR}/e2e/run_e2e_latin1.sh $<TARGET_FILE:fraktal> ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e_latin1_text PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
add_test(NAME e2e_save_paths
         COMMAND ${CMAKE_SOURCE_DIR}/e2e/run_save_paths.sh $<TARGET_FILE:fraktal> ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e_save_paths PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
# Resident memory figures mean nothing under the sanitizers' shadow memory.
if(NOT FRAKTAL_SANITIZE)
  add_test(NAME e2e_dialog_memory
           COMMAND ${CMAKE_SOURCE_DIR}/e2e/dialog_memory.sh $<TARGET_FILE:fraktal> ${CMAKE_SOURCE_DIR})
  set_tests_properties(e2e_dialog_memory PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
endif()
add_test(NAME e2e_display_lost
         COMMAND ${CMAKE_SOURCE_DIR}/e2e/run_e2e_display_lost.sh $<TARGET_FILE:fraktal> ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e_display_lost PROPERTIES TIMEOUT 60 RUN_SERIAL TRUE)
