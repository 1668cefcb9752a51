# The list of what an install put in place, kept with the installed files
# (share/doc/kalvorn-tools/install_manifest.txt, under the same DESTDIR and
# PREFIX), so that `make uninstall` finds it after `make clean` has removed
# the build and its own install_manifest.txt. The list names itself last.
# It comes after every other install rule, and the package has none: dpkg
# keeps the package's list.
if(KVN_DEBIAN_PACKAGE)
  return()
endif()
install(CODE "
  set(kvn_kept \"\${CMAKE_INSTALL_PREFIX}/${KVN_DOC_DIR}/install_manifest.txt\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${kvn_kept}\")
  list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
  list(JOIN CMAKE_INSTALL_MANIFEST_FILES \"\\n\" kvn_listed)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${kvn_kept}\")
  file(WRITE \"\$ENV{DESTDIR}\${kvn_kept}\" \"\${kvn_listed}\\n\")")
