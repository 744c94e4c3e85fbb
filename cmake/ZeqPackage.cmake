# The Debian package: `cpack -G DEB` in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does both). Dependencies come
# from the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZEQ_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quarn")
set(CPACK_PACKAGE_CONTACT "Quarn support <support@quarn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and command for the event logs of ZEQ assessment programs")
# One string, wrapped as `apt show` prints it; an empty line starts a paragraph.
set(CPACK_PACKAGE_DESCRIPTION [[
The programs of the ZEQ building-energy assessment family record what they
do in monthly event logs (*.zeqlog, SQLite files). This package reads them
for support staff and administrators.

zeq-event-log-viewer shows the logs as a tree of days, sessions and
events. It reads several files and folders as one log, filters by text,
event type and time, exports to CSV or JSON, and follows files as the
programs append to them.

zeqlog prints, filters, exports (JSON lines or CSV, for log pipelines) and
follows the same logs on the command line, without a display.

zeq-make-sample-log writes realistic sample logs for demonstrations and
tests.]])
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, shared-mime-info, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# strip would keep .zeq_version, but not the debug sections nobody installs.

set(ZEQ_TMPFILES_CONF ${CPACK_PACKAGING_INSTALL_PREFIX}/lib/tmpfiles.d/${ZEQ_PACKAGE_NAME}.conf)
foreach(script postinst postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${CMAKE_BINARY_DIR}/debian/${script} @ONLY)
  file(CHMOD ${CMAKE_BINARY_DIR}/debian/${script}
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/postrm)
# zeqlog ship's settings under /etc (tools/zeqlog/CMakeLists.txt).
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${ZEQ_SHIP_CONFFILES}")
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)

# The lintian tags the package knowingly raises, each with its reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${ZEQ_PACKAGE_NAME})

include(CPack)
