# The artwork generator (skin pictures and text style) and the headless theme preview.
find_package(Freetype REQUIRED)

add_executable(fraktal_artgen
  tools/artgen/main.cpp
  tools/artgen/image.cpp
  tools/artgen/font.cpp
  tools/artgen/skin_art.cpp
)
target_link_libraries(fraktal_artgen PRIVATE Freetype::Freetype)

add_executable(fraktal_theme_preview tools/theme_preview.cpp)
target_link_libraries(fraktal_theme_preview PRIVATE fraktal_core)

if(FRAKTAL_TESTS)
  # The committed artwork is the generator's output, byte for byte, and the generator repeats itself.
  add_test(NAME artwork_matches_generator
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check-artwork.sh $<TARGET_FILE:fraktal_artgen>)
endif()
