# The nightly run's systemd units (cmake/systemd/), a service and a timer
# with one instance per game folder, installed where systemd looks for the
# units of a prefix: /usr/local/lib/systemd/system, /usr/lib/systemd/system.
# The service starts the gamefiles and the dailymaint of the prefix the
# units are installed under, which is chosen at install time (`make install
# PREFIX=...`), so its ExecStartPre and ExecStart lines are written then.
set(KVN_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
  "Where the systemd units are installed, below the prefix")
set(unit_source ${PROJECT_SOURCE_DIR}/cmake/systemd)
set(unit_output ${CMAKE_BINARY_DIR}/systemd)
install(CODE "
  set(KVN_DAILYMAINT \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dailymaint\")
  set(KVN_GAMEFILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/gamefiles\")
  configure_file(\"${unit_source}/kalvorn-daily@.service.in\"
                 \"${unit_output}/kalvorn-daily@.service\" @ONLY)")
install(FILES ${unit_output}/kalvorn-daily@.service ${unit_source}/kalvorn-daily@.timer
  DESTINATION ${KVN_SYSTEMD_UNIT_DIR})
