# `make package`: a Debian package of the programs, their manual pages and
# the docs, installed under /usr, its library dependencies found by
# dpkg-shlibdeps.
set(TOLV_MAINTAINER "TOLV maintainers <tolv@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

# What every Debian package carries beside its files: the copyright, and the
# changelog, compressed (gzip -n, as the manual pages are). The version and
# the maintainer come from here.
set(TOLV_PACKAGE_FILES ${CMAKE_CURRENT_LIST_DIR}/package)
configure_file(${TOLV_PACKAGE_FILES}/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
                   COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/package/changelog
                           > ${CMAKE_BINARY_DIR}/package/changelog.gz
                   DEPENDS ${CMAKE_BINARY_DIR}/package/changelog)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${TOLV_PACKAGE_FILES}/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TOLV_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tolv_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# tolv-plot draws its pictures with gnuplot; without it, it says what to install.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS gnuplot-nox)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "diagnostic tester for the K5-TR diesel engine control unit
TOLV talks to the K5-TR engine control unit over a single-wire serial
adapter and shows, in a terminal, the unit's version, a live table of 14
engine values, the stored faults with their description and probable cause,
and the rack positions; it clears faults one by one or all at once. Its
screens are in Russian; tolv(1) has them in English.
.
The package also holds tolv-doctor, which checks the laptop and the serial
adapter before the engine (the adapters, brltty, ModemManager, the groups,
programs holding the port) and asks the unit for its version once; ecu-sim,
a simulated engine control unit on a pseudo-terminal, for trying the tester
without an engine or for playing back a recorded run; tolv-plot, which draws
a recording of the live values, or two side by side; tolv-web, which serves
the live values as a page for a second screen; and tolv-report, which makes
a session's report for the customer anew from its record, in Russian or
English.")
include(CPack)
