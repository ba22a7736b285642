# The Debian package: both programs in /usr/bin. `make package` builds it from
# the release build; dpkg-shlibdeps works out the library dependencies.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "qinghe")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "青禾 maintainers <qinghe@localhost>")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Installs qinghe, the console program for 小学, 初中 and 高中 question papers,
and qinghe-accounts, which manages its account table.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
