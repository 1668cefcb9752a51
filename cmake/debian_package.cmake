# What `make install` puts on a machine besides the programs, their manual
# pages, the systemd units and the game's user: this guide (README.md), the
# copyright file and the change log, under share/doc/kalvorn-tools as
# Debian keeps them, with the guide's examples (a unit that tells of a
# failed night, the log rotation of the cron set-up) in its examples/; and
# the Debian package that `make package` builds from the same install rules,
# under /usr. A build for the package (KVN_DEBIAN_PACKAGE) adds lintian's
# overrides, which mean nothing elsewhere. The package's library
# dependencies are computed from the programs by dpkg-shlibdeps, so the
# Depends field names what the built binaries really need; its postinst
# makes the game's user (with adduser where systemd-sysusers is missing).
set(CPACK_PACKAGE_NAME kalvorn-tools)
set(KVN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
set(debian_source ${PROJECT_SOURCE_DIR}/cmake/debian)

kvn_gzipped_files(debian_changelog ${CMAKE_BINARY_DIR}/debian debian_changelog
  ${debian_source}/changelog)
add_dependencies(programs debian_changelog)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${debian_source}/copyright ${debian_changelog}
  DESTINATION ${KVN_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/examples/kalvorn-night-failed@.service
  ${PROJECT_SOURCE_DIR}/docs/examples/daily-log.logrotate
  DESTINATION ${KVN_DOC_DIR}/examples)
if(KVN_DEBIAN_PACKAGE)
  install(FILES ${debian_source}/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator's tools for the Kalvorn game's data files")
set(CPACK_PACKAGE_DESCRIPTION
  "Four console programs with which the operator of a Kalvorn game looks
after the game's data files in the game's folder: sysedit, the
interactive system editor; dailymaint, the once-a-day maintenance run;
initfiles, which creates the empty base files of a new game; and
gamefiles, which checks the files, backs them up, puts a backup back and
exports the records.")
set(KVN_PACKAGE_MAINTAINER "Kalvorn tools maintainers <maintainers@kalvorn.example>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KVN_PACKAGE_MAINTAINER})
# Not games: those are played and live in /usr/games. These are the game
# operator's tools for its data files, which no narrower section fits.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${debian_source}/postinst ${debian_source}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
