# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, built by cpack -G DEB from the install rules (scripts/package.sh builds it
# from a clean tree with Debian's build flags and checks it).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane developers")
set(CPACK_PACKAGE_CONTACT "Korvane developers <korvane@korvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIDI monitor for a modular synthesizer and its editor")
# Lines of at most 79 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "Korvane listens on two MIDI inputs at once, one carrying what a four-slot
modular synthesizer sends and the other what its PC editor sends to it, and
shows every message raw, in hexadecimal, and interpreted, with the
synthesizer's system-exclusive protocol decoded into words. It never sends
anything.

The package also holds korvane-decode, which prints the same rows for a
captured MIDI byte stream.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvane.org/")
# The libraries come from dpkg-shlibdeps; Qt's platform plugins are loaded at run time, so they are
# named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
