# The Debian package that `make package` builds: the three programs and their
# manual pages under /usr, exactly what `make install` installs. Its library
# dependencies are computed from the programs by dpkg-shlibdeps, so the
# Depends field names what the built binaries really need.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvorn-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator's tools for the Kalvorn game's data files")
set(CPACK_PACKAGE_DESCRIPTION
  "Three console programs with which the operator of a Kalvorn game looks
after the game's data files in the game's folder: sysedit, the
interactive system editor; dailymaint, the once-a-day maintenance run;
and initfiles, which creates the empty base files of a new game.")
set(KVN_PACKAGE_MAINTAINER "Kalvorn tools maintainers <maintainers@kalvorn.example>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KVN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
