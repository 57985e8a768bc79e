# Runs at install time (install(SCRIPT), component "server"): the files whose
# place or text depends on the prefix the install is made for. With the
# prefix /usr (the packages) the configuration lies in /etc, as the GNU
# conventions have it; with any other prefix in PREFIX/etc. ORVEX_DIST_DIR and
# ORVEX_STAGING_DIR (in the build tree) are set by the install(CODE) before
# this script.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc_dir "/etc")
else()
  set(etc_dir "${CMAKE_INSTALL_PREFIX}/etc")
endif()

# The unit names the packages' paths; other prefixes get theirs.
file(READ "${ORVEX_DIST_DIR}/orvex-server.service" unit)
string(REPLACE "/usr/bin/" "${CMAKE_INSTALL_PREFIX}/bin/" unit "${unit}")
string(REPLACE "/etc/orvex/" "${etc_dir}/orvex/" unit "${unit}")
set(staged "${ORVEX_STAGING_DIR}")
file(WRITE "${staged}/orvex-server.service" "${unit}")
file(INSTALL "${staged}/orvex-server.service" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Conffiles of the package: an existing configuration is the administrator's.
set(config "$ENV{DESTDIR}${etc_dir}/orvex/orvex-server.ini")
if(EXISTS "${config}")
  message(STATUS "Kept: ${config}")
else()
  file(INSTALL "${ORVEX_DIST_DIR}/orvex-server.ini" DESTINATION "${etc_dir}/orvex"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
file(INSTALL "${ORVEX_DIST_DIR}/orvex-server.logrotate" DESTINATION "${etc_dir}/logrotate.d"
     RENAME orvex-server PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
