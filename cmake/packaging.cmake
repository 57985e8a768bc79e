# Install rules and the two Debian packages: "orvex" (the program and its
# window) and "orvex-server" (the server, its unit, its configuration, the
# system user made by postinst). scripts/package.sh builds both.
include(GNUInstallDirs)

set(orvex_dist "${PROJECT_SOURCE_DIR}/dist")
set(orvex_docdir "${CMAKE_INSTALL_DATADIR}/doc/orvex")
set(server_docdir "${CMAKE_INSTALL_DATADIR}/doc/orvex-server")

# Man pages and changelogs go compressed, as Debian wants them.
set(orvex_gz "${PROJECT_BINARY_DIR}/gz")
set(gz_files "")
foreach(source docs/man/orvex.1 docs/man/orvex-server.8 dist/debian/changelog)
  get_filename_component(name "${source}" NAME)
  add_custom_command(
    OUTPUT "${orvex_gz}/${name}.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${orvex_gz}"
    COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/${source}' > '${orvex_gz}/${name}.gz'"
    DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
    VERBATIM)
  list(APPEND gz_files "${orvex_gz}/${name}.gz")
endforeach()
add_custom_target(orvex_gz_files ALL DEPENDS ${gz_files})

# --- orvex ---
if(TARGET orvex)
  install(TARGETS orvex RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT orvex)
endif()
# The window module: orvex looks for it in lib/orvex beside its bin/.
if(TARGET orvex_ui_module)
  install(TARGETS orvex_ui_module LIBRARY DESTINATION lib/orvex COMPONENT orvex)
endif()
install(FILES README.md DESTINATION "${orvex_docdir}" COMPONENT orvex)
file(GLOB orvex_docs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/*.md" "${PROJECT_SOURCE_DIR}/docs/*.png")
install(FILES ${orvex_docs} DESTINATION "${orvex_docdir}/docs" COMPONENT orvex)
install(FILES "${orvex_dist}/copyright" DESTINATION "${orvex_docdir}" COMPONENT orvex)
install(FILES "${orvex_gz}/changelog.gz" DESTINATION "${orvex_docdir}" COMPONENT orvex)
install(FILES examples/job.ini DESTINATION "${orvex_docdir}/examples" COMPONENT orvex)
install(DIRECTORY examples/master DESTINATION "${orvex_docdir}/examples" COMPONENT orvex)
install(FILES "${orvex_gz}/orvex.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT orvex)
install(FILES "${orvex_dist}/orvex.bash-completion" DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
        RENAME orvex COMPONENT orvex)
install(FILES "${orvex_dist}/orvex.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT orvex)
install(FILES "${orvex_dist}/orvex.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        COMPONENT orvex)

# --- orvex-server ---
if(TARGET orvex-server)
  install(TARGETS orvex-server RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT server)
endif()
install(FILES "${orvex_dist}/orvex-server.ini" DESTINATION "${orvex_docdir}/examples" COMPONENT server)
install(FILES "${orvex_dist}/copyright" DESTINATION "${server_docdir}" COMPONENT server)
install(FILES "${orvex_gz}/changelog.gz" DESTINATION "${server_docdir}" COMPONENT server)
install(FILES "${orvex_gz}/orvex-server.8.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man8" COMPONENT server)
install(FILES "${orvex_dist}/orvex.bash-completion" DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
        RENAME orvex-server COMPONENT server)
install(CODE "set(ORVEX_DIST_DIR \"${orvex_dist}\")\nset(ORVEX_STAGING_DIR \"${PROJECT_BINARY_DIR}/install-staging\")"
        COMPONENT server)
install(SCRIPT cmake/install_server_config.cmake COMPONENT server)

# --- the packages ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvex)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the Orvex developers")
set(CPACK_PACKAGE_CONTACT "Orvex maintainers <maintainers@users.noreply.c-seed-afe49e99.example>")
# Installs with DESTDIR and the prefix /usr, whatever prefix the build tree
# has, so that /etc lands in /etc.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL orvex server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")

set(CPACK_DEBIAN_ORVEX_PACKAGE_NAME orvex)
set(CPACK_DEBIAN_ORVEX_PACKAGE_SECTION utils)
# OpenSSL is opened at run time by the first TLS connection, so
# dpkg-shlibdeps cannot see it: named here, for both programs.
set(CPACK_DEBIAN_ORVEX_PACKAGE_DEPENDS "libssl3")
set(CPACK_COMPONENT_ORVEX_DESCRIPTION
    "keeps a directory tree equal to a master tree by hash lists
Orvex builds and checks hash lists of directory trees (MD5, SFV or CSV
lists) and synchronises a target tree with its master, a directory or a
catalogue of an orvex-server, by comparing the two lists and applying the
changes file by file under a failure policy. It runs as a window and
unattended from the command line, with exit codes for scripts.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME orvex-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, libssl3")
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "publishes directory trees to orvex clients
orvex-server publishes the catalogues of its configuration to orvex
clients over TCP, keeping their hash lists up to date in the background.
The package runs it as a hardened systemd service under the system user
orvex; SIGHUP (systemctl reload) reads the configuration again.")
set(server_control "${orvex_dist}/debian/orvex-server")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${server_control}/postinst;${server_control}/prerm;${server_control}/postrm;${server_control}/conffiles")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
