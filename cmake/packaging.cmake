# The Debian package: the programs in /usr/bin, their manual pages, the
# copyright file and changelog under /usr/share/doc/qinghe, and the system
# service of qinghe-web (its unit and init script, its options in
# /etc/default/qinghe-web, and the maintainer scripts that make its user;
# none of them enables it).
# `make package` builds it from the release build; dpkg-shlibdeps works out
# the library dependencies, and `make test-package` checks the result with
# lintian.
set(qinghe_maintainer "青禾开发组 <maintainers@qinghe.invalid>")

# debian/changelog names the version that is released; it has to be the project's.
file(STRINGS "${PROJECT_SOURCE_DIR}/debian/changelog" qinghe_changelog_head LIMIT_COUNT 1)
if(NOT qinghe_changelog_head MATCHES "^qinghe \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog does not start with a 'qinghe (VERSION) …' entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog's latest entry is ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()

if(NOT WIN32)
  # A native package: the changelog is installed as changelog.gz.
  find_program(QINGHE_GZIP gzip REQUIRED)
  set(qinghe_changelog_gz "${PROJECT_BINARY_DIR}/debian/changelog.gz")
  add_custom_command(OUTPUT "${qinghe_changelog_gz}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/debian"
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" "${QINGHE_GZIP}" "${PROJECT_SOURCE_DIR}/debian/changelog"
      "${qinghe_changelog_gz}"
    DEPENDS "${PROJECT_SOURCE_DIR}/debian/changelog"
    COMMENT "Compressing debian/changelog"
    VERBATIM)
  add_custom_target(qinghe-changelog ALL DEPENDS "${qinghe_changelog_gz}")
  install(FILES "${PROJECT_SOURCE_DIR}/debian/copyright" "${qinghe_changelog_gz}"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}")

  # A stripped installation (the package's) also drops the .comment and .note
  # sections, which only name the compiler.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program \"$<TARGET_FILE_NAME:qinghe>\" \"$<TARGET_FILE_NAME:qinghe-accounts>\"
          \"$<TARGET_FILE_NAME:qinghe-print>\" \"$<TARGET_FILE_NAME:qinghe-web>\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")

  # The service. Debian 12 keeps the units of packages in /lib/systemd/system.
  install(FILES "${PROJECT_SOURCE_DIR}/debian/qinghe-web.service" DESTINATION /lib/systemd/system)
  install(FILES "${PROJECT_SOURCE_DIR}/debian/qinghe-web.default" DESTINATION /etc/default RENAME qinghe-web)
  # The same service for computers without systemd.
  install(PROGRAMS "${PROJECT_SOURCE_DIR}/debian/qinghe-web.init" DESTINATION /etc/init.d RENAME qinghe-web)
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "qinghe")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${qinghe_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Directories that the installation creates get 0755 whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${qinghe_maintainer}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "qinghe is a console program for school teachers. A teacher logs in with a
user name and a password, belongs to one level (小学, 初中 or 高中) and asks
for 10 to 30 questions; the program saves a numbered plain-text paper of
arithmetic questions in a folder named after the teacher. It works in the
current folder, and no teacher is ever given the same question twice.
Prompts and messages are in Chinese.
.
The package also contains qinghe-accounts, which manages the program's
account table, accounts.conf, whose passwords are stored as salted yescrypt
hashes; qinghe-print, which turns papers into pages ready to print in a
browser (A4), with a separate answer key; and qinghe-web, a small web server
over the same data folder, with which teachers make, print and find their
papers in a browser, with a systemd service that is not enabled on install.")
# postinst makes the service's system user with adduser; the scripts and the
# conffile list are taken as they are (set -e, no debhelper snippets, since
# CMake builds the package), 0755 and 0644.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/debian/postinst;${PROJECT_SOURCE_DIR}/debian/prerm;\
${PROJECT_SOURCE_DIR}/debian/postrm;${PROJECT_SOURCE_DIR}/debian/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# qinghe-print --open and qinghe-web --open hand the page to xdg-open.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
