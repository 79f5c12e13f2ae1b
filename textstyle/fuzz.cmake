# libFuzzer target for the text style loader (clang only). The loader, the text helpers and the
# file services are compiled into the fuzzer itself so that all of them carry coverage feedback.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "FRAKTAL_FUZZ needs clang (configure with CXX=clang++)")
endif()

add_executable(fuzz_textstyle
  fuzz_textstyle.cpp
  textstyle.cpp
  text.cpp
  ${PROJECT_SOURCE_DIR}/platform/textutil.cpp
  ${PROJECT_SOURCE_DIR}/platform/files.cpp
)
target_include_directories(fuzz_textstyle PRIVATE ${FRAKTAL_FLOORS}/textstyle)
target_compile_options(fuzz_textstyle PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
target_link_options(fuzz_textstyle PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_textstyle PRIVATE fraktal_platform)
