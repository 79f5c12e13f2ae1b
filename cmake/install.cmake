# Installing like a desktop program: the binary, the run-time artwork and text style, a desktop entry
# and an icon in the usual GNU folders, and a Debian package made by CPack (cpack -G DEB).
# Also tells the program where to look for its data (see app/datafolder.h).
include(GNUInstallDirs)

# Installing and packaging take what is built and never start a build of every target themselves
# (build first: cmake --build build).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(FRAKTAL_DATA_DESTINATION "${CMAKE_INSTALL_DATADIR}/fraktal")

# The program finds its installed data relative to its own folder, so any prefix works, also one
# given only at install time (cmake --install build --prefix P). A binary still in this build folder
# falls back on the source tree it was built from.
file(RELATIVE_PATH FRAKTAL_DATA_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/fraktal")
target_compile_definitions(fraktal PRIVATE
  FRAKTAL_DATA_FROM_BINDIR="${FRAKTAL_DATA_FROM_BINDIR}"
  FRAKTAL_BUILD_FOLDER="$<TARGET_FILE_DIR:fraktal>"
  FRAKTAL_SOURCE_FOLDER="${CMAKE_SOURCE_DIR}")

install(TARGETS fraktal RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The movie encoder's module, where the program looks for it: <bin>/../lib/fraktal (moviefile.cpp).
install(TARGETS fraktal_movie LIBRARY DESTINATION lib/fraktal
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/bmps" "${CMAKE_SOURCE_DIR}/textstyles"
        DESTINATION "${FRAKTAL_DATA_DESTINATION}"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        FILES_MATCHING PATTERN "*.bmp" PATTERN "*.txt")
install(FILES "${CMAKE_SOURCE_DIR}/desktop/fraktal.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
# The manual page, compressed as Debian ships manual pages (gzip -9n: no name or time inside, so
# every build gives the same bytes).
find_program(FRAKTAL_GZIP gzip REQUIRED)
set(FRAKTAL_MANPAGE "${CMAKE_SOURCE_DIR}/app/fraktal.6")
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/fraktal.6.gz"
                   COMMAND sh -c "\"$1\" -9nc \"$2\" > \"$3\"" sh "${FRAKTAL_GZIP}" "${FRAKTAL_MANPAGE}"
                           "${CMAKE_BINARY_DIR}/fraktal.6.gz"
                   DEPENDS "${FRAKTAL_MANPAGE}" VERBATIM)
add_custom_target(fraktal_manpage ALL DEPENDS "${CMAKE_BINARY_DIR}/fraktal.6.gz")
install(FILES "${CMAKE_BINARY_DIR}/fraktal.6.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
foreach(size 64 128)
  install(FILES "${CMAKE_SOURCE_DIR}/desktop/icons/fraktal-${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME fraktal.png)
endforeach()

# The Debian package: fraktal_<version>_amd64.deb. The library dependencies come from the binary
# (dpkg-shlibdeps); the overlay's font is read at run time, so it is named by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fraktal)
set(CPACK_PACKAGE_VENDOR "fraktal maintainers")
set(CPACK_PACKAGE_CONTACT "fraktal maintainers <maintainers@fraktal.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive explorer of escape-time fractals")
set(CPACK_PACKAGE_DESCRIPTION "The picture fills in progressively while the program stays \
interactive: pan, zoom, pick the Julia constant, switch between four formulas, draw random palettes \
and save BMP pictures.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
include(CPack)

if(FRAKTAL_TESTS AND NOT FRAKTAL_SANITIZE)
  # Builds the package into a scratch folder and checks its file list and its Depends.
  add_test(NAME package_deb
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check-package.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package_deb PROPERTIES TIMEOUT 300)
endif()
