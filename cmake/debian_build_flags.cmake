# A build for the Debian package (KVN_DEBIAN_PACKAGE, which `make package`
# sets) compiles and links with the flags of Debian's own package builds,
# as dpkg-buildflags gives them with every hardening feature on: fortified
# library calls and a stack protector (CPPFLAGS, CFLAGS, CXXFLAGS), and a
# relocation table that is resolved at start and then made read-only
# (relro and bindnow, LDFLAGS). The programs are position-independent
# (PIE), which Debian's compilers make by default and this asks for in any
# case. The DEB_*_APPEND and DEB_*_SET variables of dpkg-buildflags work as
# in a Debian build.
if(NOT KVN_DEBIAN_PACKAGE)
  return()
endif()

find_program(KVN_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
function(kvn_debian_flags kind result)
  # The source folder as the working folder: dpkg-buildflags maps it to "."
  # in the debugging information, so that the build is reproducible.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${KVN_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(${result} "${flags}" PARENT_SCOPE)
endfunction()

kvn_debian_flags(CPPFLAGS cppflags)
kvn_debian_flags(CFLAGS cflags)
kvn_debian_flags(CXXFLAGS cxxflags)
kvn_debian_flags(LDFLAGS ldflags)
string(APPEND CMAKE_C_FLAGS " ${cppflags} ${cflags}")
string(APPEND CMAKE_CXX_FLAGS " ${cppflags} ${cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${ldflags}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${ldflags}")

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
