# The nightly run's systemd units (cmake/systemd/), a service and a timer
# with one instance per game folder, and the game's user they run as.
#
# Where the units go is decided at install time, from the prefix chosen then
# (`make install PREFIX=...`): below the prefix in lib/systemd/system, where
# the system manager looks for the units of /usr/local and /usr; but for a
# prefix in the installing user's home folder ($HOME/.local), in
# share/systemd/user, where that user's own manager looks, as units of the
# user manager (systemd/user/), which run as that user. The service starts
# the gamefiles and the dailymaint of that prefix, so its ExecStartPre and
# ExecStart lines are written then too.
#
# The system service runs as the user kalvorn: sysusers.d/kalvorn-tools.conf
# declares that user and its group for systemd-sysusers, which the package
# runs when it is installed.
set(KVN_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
  "Where the systemd units of the system manager are installed, below the prefix")
set(KVN_SYSTEMD_USER_UNIT_DIR share/systemd/user CACHE STRING
  "Where the units of a user's own manager are installed, below a prefix in that user's home")
set(unit_source ${PROJECT_SOURCE_DIR}/cmake/systemd)
set(unit_output ${CMAKE_BINARY_DIR}/systemd)
install(CODE "
  set(kvn_home \"\$ENV{HOME}\")
  string(REGEX REPLACE \"/+\$\" \"\" kvn_home \"\${kvn_home}\")
  string(FIND \"\${CMAKE_INSTALL_PREFIX}/\" \"\${kvn_home}/\" kvn_home_at)
  if(NOT kvn_home STREQUAL \"\" AND kvn_home_at EQUAL 0)
    set(kvn_service \"${unit_source}/user/kalvorn-daily@.service.in\")
    set(kvn_unit_dir \"\${CMAKE_INSTALL_PREFIX}/${KVN_SYSTEMD_USER_UNIT_DIR}\")
  else()
    set(kvn_service \"${unit_source}/kalvorn-daily@.service.in\")
    set(kvn_unit_dir \"\${CMAKE_INSTALL_PREFIX}/${KVN_SYSTEMD_UNIT_DIR}\")
  endif()
  set(KVN_DAILYMAINT \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dailymaint\")
  set(KVN_GAMEFILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/gamefiles\")
  configure_file(\"\${kvn_service}\" \"${unit_output}/kalvorn-daily@.service\" @ONLY)
  file(INSTALL DESTINATION \"\${kvn_unit_dir}\" TYPE FILE
       FILES \"${unit_output}/kalvorn-daily@.service\" \"${unit_source}/kalvorn-daily@.timer\")")
install(FILES ${PROJECT_SOURCE_DIR}/cmake/sysusers/kalvorn-tools.conf
  DESTINATION lib/sysusers.d)
