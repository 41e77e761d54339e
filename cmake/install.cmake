# What `cmake --install` puts under the prefix: the shared library (libkorax.so.6), its headers,
# the korax tool, the virtual device's and the libusb plug-in in the library's own directory, the CMake package
# (find_package(korax) gives korax::korax) and the pkg-config file.
include(CMakePackageConfigHelpers)

set(KORAX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/korax)
set_target_properties(korax PROPERTIES PUBLIC_HEADER
                      "${PROJECT_SOURCE_DIR}/include/korax.h;${PROJECT_SOURCE_DIR}/include/korax_driver.h")
install(TARGETS korax EXPORT korax-targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}  # a DLL
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}  # its import library
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# A build may leave the tool or the plug-in out (a cross build without their dependencies).
if(TARGET korax-cli)
  install(TARGETS korax-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET korax-sim-plugin)
  install(TARGETS korax-sim-plugin LIBRARY DESTINATION ${KORAX_INSTALL_PLUGINDIR})
endif()
# The libusb plug-in for a real Dravik beside it, and the udev rule that lets the user at the seat
# open the device (udev reads /usr/lib/udev/rules.d).
if(TARGET korax-usb-plugin)
  install(TARGETS korax-usb-plugin LIBRARY DESTINATION ${KORAX_INSTALL_PLUGINDIR})
  install(FILES usb/70-korax-dravik.rules DESTINATION lib/udev/rules.d)
endif()

install(EXPORT korax-targets NAMESPACE korax:: FILE korax-targets.cmake
        DESTINATION ${KORAX_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/korax-config.cmake.in korax-config.cmake
                              INSTALL_DESTINATION ${KORAX_INSTALL_CMAKEDIR}
                              PATH_VARS KORAX_INSTALL_PLUGINDIR)
write_basic_package_version_file(korax-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korax-config.cmake ${PROJECT_BINARY_DIR}/korax-config-version.cmake
        DESTINATION ${KORAX_INSTALL_CMAKEDIR})

# pkg-config names absolute directories, and the prefix is known only when installing (CPack
# installs under /usr whatever the build's prefix was): the file is written then.
set(KORAX_PREFIX "@KORAX_PREFIX@")  # kept for the second pass, at install time
configure_file(cmake/korax.pc.in korax.pc.in @ONLY)
install(CODE "
  set(KORAX_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(korax_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/korax.pc\")
  message(STATUS \"Installing: \${korax_pc}\")
  configure_file(\"${PROJECT_BINARY_DIR}/korax.pc.in\" \"\${korax_pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${korax_pc}\")
")

# ---- Python package (python/korax) ----------------------------------------------------------
# Installed beside the system's Python modules, with its compiled read beside __init__.py; the
# package finds the library and the plug-in from the prefix it is installed under
# (python/korax/_locate.py).
set(KORAX_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE STRING
    "Where the Python package korax is installed, relative to the prefix")
if(EXISTS ${PROJECT_SOURCE_DIR}/python/korax)
  install(DIRECTORY python/korax DESTINATION ${KORAX_INSTALL_PYTHONDIR}
          PATTERN __pycache__ EXCLUDE)
  if(TARGET korax-python-fifo)
    install(TARGETS korax-python-fifo LIBRARY DESTINATION ${KORAX_INSTALL_PYTHONDIR}/korax)
  endif()
endif()

# ---- /usr/share/doc/korax ---------------------------------------------------------------------
# The copyright and the changelog as Debian keeps them, and the README the manual page points to.
set(korax_changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
execute_process(COMMAND gzip -n -9 -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
                OUTPUT_FILE ${korax_changelog} COMMAND_ERROR_IS_FATAL ANY)
install(FILES cmake/debian/copyright ${korax_changelog} README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
