# Removes what the last install from a build tree put in place: the files that
# install_manifest.txt lists, under the DESTDIR that install was given, which it
# recorded in install_destdir.txt. Says what it removed, and fails when a file
# it found stays. Run by the uninstall target:
#   cmake -D FRAMELOOM_BINARY_DIR=BUILD -D FRAMELOOM_FOLDER=NAME -P cmake/Uninstall.cmake
# A folder named FRAMELOOM_FOLDER (the project's own, such as share/doc/frameloom)
# goes too once it is empty; shared folders such as bin stay.
set(manifest ${FRAMELOOM_BINARY_DIR}/install_manifest.txt)
if(NOT EXISTS ${manifest})
  message(FATAL_ERROR "uninstall: ${FRAMELOOM_BINARY_DIR} has no install_manifest.txt, so nothing is known to be "
                      "installed from it (cmake --install writes the list)")
endif()

# The recorded DESTDIR decides, so that an uninstall without the DESTDIR of a
# scratch install cannot remove the same names from the system.
set(destdir "$ENV{DESTDIR}")
if(EXISTS ${FRAMELOOM_BINARY_DIR}/install_destdir.txt)
  file(READ ${FRAMELOOM_BINARY_DIR}/install_destdir.txt destdir)
  if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "" AND NOT "$ENV{DESTDIR}" STREQUAL destdir)
    message(FATAL_ERROR "uninstall: the last install from ${FRAMELOOM_BINARY_DIR} went to DESTDIR=${destdir}, "
                        "not to DESTDIR=$ENV{DESTDIR}; nothing was removed")
  endif()
endif()
# cpack installs into a staging folder of the build tree and so replaces the
# list of a real install.
if(destdir MATCHES "/_CPack_Packages/")
  message(FATAL_ERROR "uninstall: the last install from ${FRAMELOOM_BINARY_DIR} was cpack's, into its staging "
                      "folder, which replaced the list of any earlier install; install again, then uninstall. "
                      "Nothing was removed")
endif()

file(STRINGS ${manifest} files)
set(stayed "")
set(folders "")
foreach(file IN LISTS files)
  set(path "${destdir}${file}")
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    # An install lists files only: a folder there now is not what it put there.
    message(STATUS "Not a file, kept: ${path}")
  elseif(EXISTS "${path}" OR IS_SYMLINK "${path}")
    file(REMOVE "${path}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
      list(APPEND stayed "${path}")
    else()
      message(STATUS "Removed: ${path}")
      get_filename_component(folder "${path}" DIRECTORY)
      get_filename_component(folder_name "${folder}" NAME)
      if(folder_name STREQUAL FRAMELOOM_FOLDER)
        list(APPEND folders "${folder}")
      endif()
    endif()
  else()
    message(STATUS "Not there: ${path}")
  endif()
endforeach()

list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  # rmdir removes a folder only when it is empty.
  execute_process(COMMAND rmdir "${folder}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    message(STATUS "Removed folder: ${folder}")
  endif()
endforeach()

if(stayed)
  list(JOIN stayed "\n  " stayed)
  message(FATAL_ERROR "uninstall: could not remove these (no permission? uninstall as the user who installed):\n  ${stayed}")
endif()
