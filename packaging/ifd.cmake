# The Debian package of the IFD handler (docs/pcsc.md): libifdmirva.so where
# pcscd looks for the drivers of readers declared in reader.conf. Included by
# cmake/Packaging.cmake when the handler is built.
list(APPEND CPACK_COMPONENTS_ALL ifd)
set(CPACK_DEBIAN_IFD_PACKAGE_NAME mirva-ifd)
set(CPACK_DEBIAN_IFD_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_IFD_PACKAGE_DEPENDS "libmirva${MIRVA_SOVERSION} (= ${mirva_deb_version}), pcscd")
set(CPACK_DEBIAN_IFD_PACKAGE_SUGGESTS "mirva-tools (= ${mirva_deb_version})")
set(CPACK_DEBIAN_IFD_DESCRIPTION "reader access manager - PC/SC reader driver
${mirva_about}

This package holds libifdmirva.so, a reader driver for pcscd that offers
each logical reader of a configuration as a PC/SC reader, so that PC/SC
applications reach the readers the manager drives. mirvactl reader-conf
(package mirva-tools) writes the reader.conf entries it needs.")
# The handler links libmirva.so.1, which this same build packages: let
# dpkg-shlibdeps find it in the build tree (the dependency on its package
# is the exact one above).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
