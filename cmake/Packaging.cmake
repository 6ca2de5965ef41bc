# The installed bundle (bin/, share/parvox-lead/, desktop entry, icon) and its Debian package.
# The kit's libraries, headers and CMake/pkg-config files are installed by ParvoxKit/CMakeLists.txt,
# the server by server/, Info.json by resources/.

set(PARVOX_BUNDLE_DIR ${CMAKE_INSTALL_DATADIR}/parvox-lead)

# The programs find the kit's shared libraries in the lib directory beside bin/, wherever the
# prefix is; under /usr that is also a standard library directory.
foreach(program parvox-lead parvox parvox-gallery)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# share/parvox-lead/node: a link to the Node.js found at build time. DESTDIR is honoured so that
# staged installs (CPack among them) get the link inside the staging tree.
set(PARVOX_INSTALL_NODE ${NODE_EXECUTABLE} CACHE FILEPATH
  "What share/parvox-lead/node points to after cmake --install")
install(CODE "
  set(parvox_node_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PARVOX_BUNDLE_DIR}/node\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PARVOX_BUNDLE_DIR}\")
  file(REMOVE \"\${parvox_node_link}\")
  message(STATUS \"Installing: \${parvox_node_link} -> ${PARVOX_INSTALL_NODE}\")
  file(CREATE_LINK \"${PARVOX_INSTALL_NODE}\" \"\${parvox_node_link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${parvox_node_link}\")
")

install(FILES ${PROJECT_SOURCE_DIR}/resources/parvox-lead.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/app-icon/parvox-lead.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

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
(Node.js), supervises it, publishes it on the user's Tailscale network over
HTTPS port 8443, shows a pairing QR code for the phone, lists and revokes
paired devices and chooses which agent bots become conversation channels.
It also ships ParvoxKit, the C++ library of the phone side, with its headers,
and the parvox command-line client.

Résumé : base vocale qui relie votre téléphone à vos agents par Tailscale.")
# Libraries from dpkg-shlibdeps; by name, the server's runtime and what is only loaded at run
# time: the speech service, a Secret Service, Qt's French messages, Wayland, Tailscale.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs (>= 20)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "speech-dispatcher, gnome-keyring | keepassxc | libkf5wallet-bin, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tailscale, qt6-wayland")

# A packaged install must not point at whatever Node.js the build machine had: the package
# depends on Debian's nodejs, whose executable is /usr/bin/node. The link is relative, as Debian
# wants within /usr; it also keeps CPack from counting node's size as the package's own.
file(RELATIVE_PATH PARVOX_DEB_NODE_TARGET /usr/${PARVOX_BUNDLE_DIR} /usr/bin/node)
set(PARVOX_DEB_NODE_SCRIPT ${CMAKE_BINARY_DIR}/CPackDebNodeLink.cmake)
file(WRITE ${PARVOX_DEB_NODE_SCRIPT} "\
if(CPACK_GENERATOR STREQUAL \"DEB\")
  set(link \"\${CPACK_TEMPORARY_INSTALL_DIRECTORY}\${CPACK_PACKAGING_INSTALL_PREFIX}/${PARVOX_BUNDLE_DIR}/node\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK ${PARVOX_DEB_NODE_TARGET} \"\${link}\" SYMBOLIC)
endif()
")
set(CPACK_PRE_BUILD_SCRIPTS ${PARVOX_DEB_NODE_SCRIPT})

include(CPack)
