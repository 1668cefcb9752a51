# Whether the tests, the benchmarks and the fuzz replays are built. Beyond
# the compiler they need GoogleTest, libvterm (found through pkg-config),
# libfaketime, groff, dpkg-deb and readelf, which building and installing
# the programs do not. KVN_TESTS=AUTO builds them when all of these are found,
# ON fails without them, OFF leaves them out; KVN_BUILD_TESTS holds the
# outcome. `make test` asks for ON, after tools/ensure-deps has installed
# them.
set(KVN_BUILD_TESTS OFF)
if(KVN_TESTS STREQUAL "OFF")
  return()
endif()
if(NOT KVN_TESTS MATCHES "^(AUTO|ON)$")
  message(FATAL_ERROR "KVN_TESTS is AUTO, ON or OFF, not '${KVN_TESTS}'")
endif()

find_package(GTest QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
endif()
find_file(KVN_FAKETIME_LIB libfaketime.so.1
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/faketime /usr/lib/faketime NO_DEFAULT_PATH)
find_program(KVN_GROFF groff)
find_program(KVN_DPKG dpkg)
find_program(KVN_DPKG_DEB dpkg-deb)
find_program(KVN_READELF readelf)
find_program(KVN_MAKE NAMES make gmake)

# What is missing, by the Debian package that brings it.
set(missing)
if(NOT GTest_FOUND)
  list(APPEND missing libgtest-dev libgmock-dev)
endif()
if(NOT PkgConfig_FOUND)
  list(APPEND missing pkg-config)
endif()
if(NOT VTERM_FOUND)
  list(APPEND missing libvterm-dev)
endif()
if(NOT KVN_FAKETIME_LIB)
  list(APPEND missing faketime)
endif()
if(NOT KVN_GROFF)
  list(APPEND missing groff-base)
endif()
if(NOT KVN_DPKG OR NOT KVN_DPKG_DEB)
  list(APPEND missing dpkg)
endif()
if(NOT KVN_READELF)
  list(APPEND missing binutils)
endif()
if(NOT KVN_MAKE)
  list(APPEND missing make)
endif()
list(JOIN missing " " missing)

if(missing STREQUAL "")
  set(KVN_BUILD_TESTS ON)
elseif(KVN_TESTS STREQUAL "ON")
  message(FATAL_ERROR "The tests need ${missing}: `make test` installs them (tools/ensure-deps test)")
else()
  message(STATUS "Tests not built (missing ${missing}): `make test` installs what they need and builds them")
endif()
