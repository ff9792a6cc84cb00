# The Debian package (cpack -G DEB in the build directory): the files of the
# install rules under /usr, /etc/default/direzar-empfang as a conffile, and
# the maintainer scripts that make the receiver's user, group and working
# directory. Depends are found by dpkg-shlibdeps from the programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME direzar)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "DIREZAR for Linux <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "call-charge accounting for small telephone PBXs")
set(CPACK_PACKAGE_DESCRIPTION "direzar receives the call records of a small PBX over a serial line,
prices them and shows them in a full-screen text list with filters,
printouts and exports. direzar-empfang receives around the clock as a
systemd service, umsetzer converts the data of the older KOSTLIST.")
# Installed under /usr whatever the build's own prefix; with DESTDIR, the
# absolute destinations (/etc/default) go into the package too.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
# The default printer of direzar is the CUPS client's lp.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_SOURCE_DIR}/packaging/debian/postinst;${CMAKE_SOURCE_DIR}/packaging/debian/prerm;${CMAKE_SOURCE_DIR}/packaging/debian/postrm;${CMAKE_SOURCE_DIR}/packaging/debian/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
