# Read by cpack before it makes a package. The changelog's newest entry must be
# the version being packaged, so that a new version in project() cannot ship
# without its entry. The entry's date dates every file in the package, unless
# SOURCE_DATE_EPOCH is set already: the same build then gives the same bytes.
find_program(FRAMELOOM_PARSECHANGELOG dpkg-parsechangelog)
if(NOT FRAMELOOM_PARSECHANGELOG)
  message(FATAL_ERROR "packaging needs dpkg-parsechangelog, from Debian's dpkg-dev")
endif()
foreach(field Version Timestamp)
  execute_process(COMMAND ${FRAMELOOM_PARSECHANGELOG} -l ${CPACK_FRAMELOOM_CHANGELOG} -S ${field}
                  OUTPUT_VARIABLE changelog_${field} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_FRAMELOOM_CHANGELOG}: dpkg-parsechangelog cannot read its ${field}")
  endif()
endforeach()
if(NOT changelog_Version STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "${CPACK_FRAMELOOM_CHANGELOG}: the newest entry is for ${changelog_Version}, "
                      "but the package is ${CPACK_PACKAGE_VERSION}; add an entry for ${CPACK_PACKAGE_VERSION}")
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${changelog_Timestamp})
endif()
