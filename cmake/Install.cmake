# What "make install" and "make package" lay out: the two programs, their
# manual pages (made at build time from their own --help), shell completions,
# the systemd user unit, and the Debian package around them.
set(CMAKE_INSTALL_DOCDIR share/doc/palisor CACHE PATH "Documentation directory")
include(GNUInstallDirs)

set(man_dir ${PROJECT_BINARY_DIR}/man)
set(man_pages "")
foreach(program palisor psr)
  if(program STREQUAL "palisor")
    set(help_word --help)
  else()
    set(help_word help)
  endif()
  add_custom_command(OUTPUT ${man_dir}/${program}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
      -DVERSION=${PROJECT_VERSION} -DHELP=${help_word} -DOUT=${man_dir}/${program}.1
      -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Manual page ${program}(1)" VERBATIM)
  list(APPEND man_pages ${man_dir}/${program}.1.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})

# The package's changelog, which Debian's policy asks for (named as a native
# package's: the version carries no Debian revision).
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/debian/changelog
  "palisor (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- Palisor developers <palisor@localhost>  ${changelog_date}\n")
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(PALISOR_INSTALL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/dist/palisor.service.in ${PROJECT_BINARY_DIR}/palisor.service
  @ONLY)

set(completions ${PROJECT_SOURCE_DIR}/dist/completions)
install(TARGETS palisor psr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${completions}/palisor.bash DESTINATION
  ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME palisor)
install(FILES ${completions}/psr.bash DESTINATION
  ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME psr)
install(FILES ${completions}/_palisor ${completions}/_psr DESTINATION ${zsh_dir})
install(FILES ${completions}/palisor.fish ${completions}/psr.fish DESTINATION
  ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_BINARY_DIR}/palisor.service DESTINATION lib/systemd/user)
install(FILES ${PROJECT_SOURCE_DIR}/dist/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME palisor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "Palisor developers <palisor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local password manager with a command line and a loopback API")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Palisor keeps an encrypted vault of passwords, one-time-code seeds and notes.\n"
  "palisor creates and changes the vault and serves it to paired clients on\n"
  "127.0.0.1; psr reads items from the running app for shells, scripts and AI\n"
  "agents, and resolves psr:// references in the environment of a command.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
