# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package "zentrova": both programs, the emulator and their desktop files, as
# installed by the project's own install rules. Built with cpack (see scripts/package.sh).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentrova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zentrova")
set(CPACK_PACKAGE_CONTACT "Zentrova station software team <station-software@zentrova.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup tool and monitor for the Zentrova TR Sequencer")
# cpack puts the summary first and indents these lines itself; an empty line parts them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vornex reads, changes and writes every setting of the TR Sequencer, the box
that switches a station's six outputs in order for transmit and back in
reverse for receive. It keeps a box's settings in small text files, and its
command line reads, writes and compares them without a window.

Dulcavel watches the box beside the station: armed or disarmed, RX or TX
with the time in TX, the six outputs, with sounds on the sound device the
operator chooses. It keeps an event log of the station in a CSV file, shows
the last hour and any day in a window, and raises desktop notifications for
output faults, a failed link and the TX timeout.

zentrova-sim plays the box on a pseudo-terminal, so both programs can be
tried without one.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZENTROVA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# As dpkg-deb packs by default: a third smaller than gzip.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The compiled-in paths (the monitor's sound folder) follow CMAKE_INSTALL_PREFIX, so the
# package must install under that same prefix; scripts/package.sh configures /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

# The libraries (libsndfile1 and libasound2 for the sounds among them) come from
# dpkg-shlibdeps; what it cannot see: the Qt platform plugins are
# loaded at run time, the windows pick their fonts by name, and ALSA's plugins carry the
# sound to PulseAudio or PipeWire where a desktop runs one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
# PipeWire's own ALSA plugin carries the sound on a PipeWire desktop without the codecs
# that come with ALSA's plugin collection; a sound server's outputs chosen by name go
# through the collection's pulse plugin, which PipeWire serves too. A platform theme lets
# the file dialogs be the desktop's own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libasound2-plugins | pipewire-alsa, shared-mime-info, qt6-gtk-platformtheme | qt6-xdgdesktopportal-platformtheme")

# What Debian asks of every package's documentation folder: the licence in the
# machine-readable copyright format and the changelog, compressed without a time stamp.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${ZENTROVA_DOC_DIR})
set(changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${changelog_gz}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
    COMMENT "Compressing the changelog")
add_custom_target(zentrova-changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${ZENTROVA_DOC_DIR})

# cpack strips the programs; the compiler's version notes go as well, as Debian's own
# packaging tools take them out.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip-notes.cmake)

include(CPack)
