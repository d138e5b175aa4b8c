# The Debian package: what goes into velmora_<version>_<arch>.deb besides
# the programs and manual pages, and its control fields. scripts/package.sh
# builds it (make package).

set(velmora_maintainer
  "Velmora maintainers <maintainers@users.noreply.c-seed-db3d6995.example>")

# Documentation, gzipped as Debian wants everything but the copyright file.
foreach(doc IN ITEMS README.md package/changelog)
  get_filename_component(name ${doc} NAME)
  configure_file(${doc} doc/${name} COPYONLY)
  add_custom_command(OUTPUT doc/${name}.gz
    COMMAND gzip -9nkf ${CMAKE_CURRENT_BINARY_DIR}/doc/${name}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/${name} VERBATIM)
  list(APPEND velmora_docs ${CMAKE_CURRENT_BINARY_DIR}/doc/${name}.gz)
endforeach()
add_custom_target(docs ALL DEPENDS ${velmora_docs})
install(FILES ${velmora_docs} package/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT "${velmora_maintainer}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the libraries the programs link, with their versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "salary records of a workplace's staff, in a console menu")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Velmora keeps the salary records of the staff of one workplace in a plain
text file. The operator gives the access password, then enters, lists,
counts, looks up and changes records through a numbered menu whose texts
are in Simplified Chinese, in UTF-8 or GBK consoles.
.
Every save is on the disk before it is reported, a crash never leaves a
half-written table, and a second program in the same folder is refused.
.
The package holds velmora, velmora-passwd to set the access password,
velmora-export to hand the table to a spreadsheet as an Excel workbook,
CSV or TSV, velmora-import to add the records of a CSV or TSV table, and
their manual pages in English and Simplified Chinese.")
include(CPack)
