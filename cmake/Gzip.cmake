# frameloom_gzip(INPUT OUTPUT) compresses INPUT into OUTPUT at configure time,
# as Debian wants documents compressed: gzip -9n, the best compression and no
# file name or time in the header, so the same text always gives the same
# bytes. A change of INPUT configures again.
find_program(FRAMELOOM_GZIP gzip REQUIRED)

function(frameloom_gzip input output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  execute_process(COMMAND ${FRAMELOOM_GZIP} -9n -c ${input} OUTPUT_FILE ${output} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${input} (status ${status})")
  endif()
endfunction()
