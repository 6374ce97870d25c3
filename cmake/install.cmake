# Installation the Debian way (GNUInstallDirs) and the .deb made by CPack.

install(TARGETS ondrix kelvor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages: scdoc sources in docs/man, made and gzipped at build time.
find_program(ONDRIX_SCDOC scdoc)
find_program(ONDRIX_GZIP gzip)
if(ONDRIX_SCDOC AND ONDRIX_GZIP)
  set(man_pages)
  foreach(page ondrix.1 kelvor.1)
    set(src ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd)
    set(out ${PROJECT_BINARY_DIR}/man/${page})
    add_custom_command(OUTPUT ${out} ${out}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND sh -c "\"$0\" < \"$1\" > \"$2\" && \"$3\" -9 -n -c \"$2\" > \"$2.gz\"" ${ONDRIX_SCDOC} ${src} ${out} ${ONDRIX_GZIP}
      DEPENDS ${src}
      COMMENT "Man page ${page}"
      VERBATIM)
    list(APPEND man_pages ${out} ${out}.gz)
    install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  if(BUILD_TESTING)
    # groff -ww warns about everything it can; man -l must render without a word on stderr.
    add_test(NAME ManPages.RenderWithoutWarnings
      COMMAND sh -c "for p in \"$@\"; do w=$(groff -ww -z -man \"$p\" 2>&1; MANWIDTH=80 man -l \"$p\" 2>&1 >/dev/null); if [ -n \"$w\" ]; then echo \"$p: $w\"; exit 1; fi; done" sh
              ${PROJECT_BINARY_DIR}/man/ondrix.1 ${PROJECT_BINARY_DIR}/man/kelvor.1)
  endif()
else()
  message(WARNING "scdoc or gzip not found: the man pages are not built or installed")
endif()

# The README and the sysop's guide, gzipped as Debian wants documentation over
# 4 KB (without a timestamp, so the package builds the same twice), and the
# example files, left plain so that they can be copied as they are.
set(ONDRIX_DOCS README.md docs/sysop-guide.md)
if(ONDRIX_GZIP)
  set(gz_docs)
  foreach(doc ${ONDRIX_DOCS})
    get_filename_component(name ${doc} NAME)
    set(out ${PROJECT_BINARY_DIR}/doc/${name}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
      COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${ONDRIX_GZIP} ${PROJECT_SOURCE_DIR}/${doc} ${out}
      DEPENDS ${PROJECT_SOURCE_DIR}/${doc}
      VERBATIM)
    list(APPEND gz_docs ${out})
  endforeach()
  add_custom_target(package_docs ALL DEPENDS ${gz_docs})
  install(FILES ${gz_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${ONDRIX_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(DIRECTORY examples/crashmail examples/systemd examples/logrotate DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        USE_SOURCE_PERMISSIONS)
install(FILES examples/ondrix.toml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian wants a changelog in the documentation, gzipped without a timestamp.
if(ONDRIX_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${ONDRIX_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
  add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(ONDRIX_MAINTAINER "Ondrix developers <ondrix@example.org>" CACHE STRING "Maintainer field of the .deb")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondrix)
set(CPACK_PACKAGE_VENDOR "The Ondrix developers")
set(CPACK_PACKAGE_CONTACT "${ONDRIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "echomail gateway between Quillbox boards and FidoNet")
set(CPACK_PACKAGE_DESCRIPTION
  "Ondrix moves public messages between the forums of a Quillbox board (block\n"
  "message bases with an index) and FidoNet stored-message files (.MSG, one\n"
  "directory per echo area), so that a board takes part in FidoNet echo\n"
  "conferences beside a tosser such as crashmail. It runs unattended from a\n"
  "timer (IN, OUT, BOTH) and has a full-screen forum editor (SET).\n"
  "kelvor writes two values into the board's host information file.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS crashmail)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
