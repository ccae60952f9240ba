# `cmake --install` puts the programs in bin/, their manual pages in
# share/man/man1/ (man/CMakeLists.txt) and the sysop's manual with the ready
# files for each BBS package in share/doc/kelvaro/; CPack makes a Debian
# package of the same (cpack -G DEB in the build folder).
install(TARGETS kelvaro vaultconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)
# The ATM picture the door shows; every installation copies it to its door folder.
install(FILES demo/files/ATM.ANS DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME kelvaro)
set(CPACK_PACKAGE_VENDOR "Kelvaro")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time bank door for bulletin board systems")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelvaro is a BBS door: callers deposit unused minutes of a call into an account and withdraw them on a later call, and the sysop edits the accounts from inside the door. vaultconv converts the account file of the previous release.")
set(CPACK_PACKAGE_CONTACT "Kelvaro sysops <sysop@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
# dpkg-shlibdeps (dpkg-dev) names the libraries the programs link (libtelnet, libstdc++, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
