# The installed bundle (bin/, share/parvox-lead/) and its Debian package.
# The kit's libraries, headers and CMake/pkg-config files are installed by ParvoxKit/CMakeLists.txt,
# the server by server/, Info.json by resources/.

set(PARVOX_BUNDLE_DIR ${CMAKE_INSTALL_DATADIR}/parvox-lead)

# The programs find the kit's shared libraries in the lib directory beside bin/, wherever the
# prefix is; under /usr that is also a standard library directory.
foreach(program parvox-lead parvox parvox-gallery parvox-talk)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# parvox-lead's window module is installed where it is built (ParvoxLead/CMakeLists.txt), beside
# the place the program looks for it.

# The desktop entry, metainfo, icons, user service, man pages and completion: resources/.

# --- Debian package: cpack -G DEB in the build directory ------------------------------------
set(PARVOX_PACKAGE_MAINTAINER "ParvoxLead maintainers <maintainers@parvox-lead.invalid>" CACHE STRING
  "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parvox-lead)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ParvoxLead")
set(CPACK_PACKAGE_CONTACT "${PARVOX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Voice home base linking a phone to agent bots over Tailscale")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PARVOX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary above is the synopsis line; this is the extended text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ParvoxLead is a tray application that starts the bundled conversation server
(on the Node.js it carries), supervises it, publishes it on the user's Tailscale network over
HTTPS port 8443, shows a pairing QR code for the phone, lists and revokes
paired devices and chooses which agent bots become conversation channels.
It also ships ParvoxKit, the C++ library of the phone side, with its headers,
and the parvox command-line client.

Résumé : base vocale qui relie votre téléphone à vos agents par Tailscale.")
# Libraries from dpkg-shlibdeps (the bundled node's among them); by name, what is only loaded at
# run time: the speech service, a Secret Service, Qt's French messages, Wayland, Tailscale. The
# server's runtime is in the package itself (share/parvox-lead/node), so no nodejs package.
# Stripping touches only the targets built here, never the runtime checked against the lockfile.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "speech-dispatcher, gnome-keyring | keepassxc | libkf5wallet-bin, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tailscale, qt6-wayland")

include(CPack)
