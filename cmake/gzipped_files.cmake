# kvn_gzipped_files(TARGET OUTPUT_DIR RESULT SOURCE...) adds TARGET, built
# by default, that writes each SOURCE gzipped into OUTPUT_DIR/NAME.gz, as
# Debian keeps manual pages and change logs; RESULT gets the .gz paths.
# `gzip -n` leaves out the name and time, so a rebuild gives the same bytes.
find_program(KVN_GZIP gzip REQUIRED)

function(kvn_gzipped_files target output_dir result)
  set(gzipped)
  foreach(source ${ARGN})
    get_filename_component(name ${source} NAME)
    add_custom_command(
      OUTPUT ${output_dir}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output_dir}/${name}
      COMMAND ${KVN_GZIP} -9 -n -f ${output_dir}/${name}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND gzipped ${output_dir}/${name}.gz)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${gzipped})
  set(${result} ${gzipped} PARENT_SCOPE)
endfunction()
