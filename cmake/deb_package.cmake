# The Debian package (cpack -G DEB in a release build): korax_6.12-1_amd64.deb with the library,
# headers, tool, plug-ins, udev rule and Python package under /usr, its dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korax)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KORAX host library developers")
set(CPACK_PACKAGE_CONTACT "KORAX host library developers <korax@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Host library of the KORAX acquisition interface, with its tool and virtual device")
set(CPACK_PACKAGE_DESCRIPTION
    "libkorax drives the KORAX laboratory acquisition interface through its PCI card or its USB \
variant, the Dravik. The package holds the shared library and its C headers (with a CMake package \
and a pkg-config file), the korax command line, the virtual device's driver plug-in, which lets \
programs run without hardware, and the libusb plug-in with its udev rule, which reaches a real \
Dravik on Linux without root.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python package korax (lib/python3/dist-packages) needs them; the library does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-numpy")
# The build's own libraries are in the package: dpkg-shlibdeps needs no other package for them.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
