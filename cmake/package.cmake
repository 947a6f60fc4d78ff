# `make package`: a Debian package of both programs, their manual pages and
# the docs, installed under /usr, its library dependencies found by
# dpkg-shlibdeps.
set(TOLV_MAINTAINER "TOLV maintainers <tolv@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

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
The package also holds ecu-sim, a simulated engine control unit on a
pseudo-terminal, for trying the tester without an engine or for playing back
a recorded run, and tolv-plot, which draws a recording of the live values.")
include(CPack)
