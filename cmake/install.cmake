# `cmake --install` puts the programs in bin/, their manual pages in
# share/man/man1/ (man/CMakeLists.txt), the files the programs read at run
# time in share/kelvaro/ (found from the program's own place, see
# platform/data_folder.h) and the sysop's manual, the licence and the ready
# files for each BBS package in share/doc/kelvaro/; CPack makes a Debian
# package of the same (cpack -G DEB in the build folder).

# The run-time files: the ATM picture every door folder holds and the
# templates kelvaro --init fills in. They are copied beside the programs in
# the build folder too, so that a build's kelvaro finds them as an
# installed one does.
set(KELVARO_DATA_FILES demo/files/ATM.ANS examples/KELVARO.CFG examples/SECURITY.LVL)
foreach(file IN LISTS KELVARO_DATA_FILES)
  cmake_path(GET file FILENAME name)
  configure_file(${file} ${CMAKE_BINARY_DIR}/share/kelvaro/${name} COPYONLY)
  install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/kelvaro)
endforeach()

set(KELVARO_MAINTAINER "Kelvaro developers <kelvaro@users.noreply.github.com>"
    CACHE STRING "The package's maintainer, \"Name <address>\" (the Debian control file, copyright and changelog)")
# The Debian revision of the package: 3.5.1-1 is the first package of 3.5.1.
set(KELVARO_DEB_REVISION 1 CACHE STRING "The Debian revision of the package's version")
set(KELVARO_DEB_VERSION ${PROJECT_VERSION}-${KELVARO_DEB_REVISION})

install(TARGETS kelvaro vaultconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The documentation Debian policy asks for: compressed (gzip -n, so two
# builds make the same bytes) where it is more than a few kilobytes, the
# changelog of the package's versions, and the licence in the machine-read
# format.
set(KELVARO_DOC_BUILD ${CMAKE_BINARY_DIR}/doc)
configure_file(packaging/copyright ${KELVARO_DOC_BUILD}/copyright @ONLY)
configure_file(packaging/changelog.Debian ${KELVARO_DOC_BUILD}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${KELVARO_DOC_BUILD}/README.md.gz ${KELVARO_DOC_BUILD}/changelog.Debian.gz
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/README.md > ${KELVARO_DOC_BUILD}/README.md.gz
  COMMAND gzip -9 -n -c ${KELVARO_DOC_BUILD}/changelog.Debian > ${KELVARO_DOC_BUILD}/changelog.Debian.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${KELVARO_DOC_BUILD}/changelog.Debian
  VERBATIM)
add_custom_target(documentation ALL DEPENDS ${KELVARO_DOC_BUILD}/README.md.gz ${KELVARO_DOC_BUILD}/changelog.Debian.gz)
install(FILES ${KELVARO_DOC_BUILD}/README.md.gz ${KELVARO_DOC_BUILD}/changelog.Debian.gz ${KELVARO_DOC_BUILD}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Lintian's warnings this package answers for in writing (the file says why).
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelvaro)
# The examples are documentation: how each package's entry looks.
# kelvaro --init writes the same for this machine.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Folders 0755 whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_NAME kelvaro)
set(CPACK_PACKAGE_VENDOR "the Kelvaro developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time bank door for bulletin board systems")
# The extended description under the summary, in lines of at most 80
# columns, as the control file wants them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kelvaro is a BBS door: callers deposit the unused minutes of a call into an
account and withdraw them on a later call, and the sysop edits the accounts
from inside the door. It reads the drop files of today's BBS packages and of
the classic DOS ones, and hands the minutes back to the BBS.
.
kelvaro --init makes a ready door folder for Synchronet, WWIV, Maximus,
ENiGMA, Mystic, Talisman or a classic BBS. vaultconv converts the account
file of the previous release.")
set(CPACK_PACKAGE_CONTACT "${KELVARO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVARO_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVARO_DEB_REVISION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) names the libraries the programs link (libtelnet, libstdc++, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_MD5SUMS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
