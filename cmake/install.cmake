# What `make install` (cmake --install) puts under the prefix, and the Debian
# package `make package` builds from the same rules (CPack):
#   bin/zrvlog, bin/zrvview, bin/zrvlog-sim, bin/zrvsim (the virtual
#                                   instrument as a VXI-11 device; not on Windows)
#   lib/zrvlog/sim/libgpib.so.0     the virtual instrument, in a folder the
#                                   dynamic loader never searches by itself,
#                                   so it cannot shadow a real linux-gpib
#   share/zrvlog/demo.scenario      zrvlog-sim's default scenario
#   share/man/man1/zrvlog.1.gz, zrvview.1.gz, zrvlog-sim.1.gz, zrvsim.1.gz
#   share/man/man5/zrvlog-scenario.5.gz   the virtual instrument's scenario file
#   share/doc/zrvlog/               README.md, CONTRIBUTING.md, copyright,
#                                   changelog.gz and docs/ (its pages and its
#                                   picture; the manual pages' sources stay
#                                   out, as they are installed above)
# Included by the top-level CMakeLists.txt after every target is defined.
include_guard(GLOBAL)

install(TARGETS zrvlog RUNTIME DESTINATION bin)
if(TARGET zrvview)
  install(TARGETS zrvview RUNTIME DESTINATION bin)
endif()
if(TARGET gpib_sim)
  install(TARGETS gpib_sim LIBRARY DESTINATION lib/zrvlog/sim NAMELINK_SKIP)
  install(PROGRAMS tools/zrvlog-sim DESTINATION bin)
  install(FILES sim/demo.scenario DESTINATION share/zrvlog)
endif()
if(TARGET zrvsim)
  install(TARGETS zrvsim RUNTIME DESTINATION bin)
endif()

# The manual pages, with the project version filled in (build/man/*.1, which
# the tests check) and compressed as Debian installs them.
set(man_pages zrvlog.1)
if(TARGET zrvview)
  list(APPEND man_pages zrvview.1)
endif()
if(TARGET zrvsim)
  list(APPEND man_pages zrvsim.1)
endif()
set(man_dir ${PROJECT_BINARY_DIR}/man)
set(man_gz)
foreach(page ${man_pages})
  configure_file(docs/man/${page} ${man_dir}/${page} @ONLY)
  add_custom_command(OUTPUT ${man_dir}/${page}.gz
    COMMAND gzip -9nc ${man_dir}/${page} > ${man_dir}/${page}.gz
    DEPENDS ${man_dir}/${page} VERBATIM)
  list(APPEND man_gz ${man_dir}/${page}.gz)
endforeach()
# zrvlog-sim's page is zrvlog's.
file(WRITE ${man_dir}/zrvlog-sim.1 ".so man1/zrvlog.1\n")
add_custom_command(OUTPUT ${man_dir}/zrvlog-sim.1.gz
  COMMAND gzip -9nc ${man_dir}/zrvlog-sim.1 > ${man_dir}/zrvlog-sim.1.gz
  DEPENDS ${man_dir}/zrvlog-sim.1 VERBATIM)
list(APPEND man_gz ${man_dir}/zrvlog-sim.1.gz)
# The scenario file's page, section 5, with the virtual instrument.
set(man5_gz)
if(TARGET gpib_sim OR TARGET zrvsim)
  configure_file(docs/man/zrvlog-scenario.5 ${man_dir}/zrvlog-scenario.5 @ONLY)
  add_custom_command(OUTPUT ${man_dir}/zrvlog-scenario.5.gz
    COMMAND gzip -9nc ${man_dir}/zrvlog-scenario.5 > ${man_dir}/zrvlog-scenario.5.gz
    DEPENDS ${man_dir}/zrvlog-scenario.5 VERBATIM)
  list(APPEND man5_gz ${man_dir}/zrvlog-scenario.5.gz)
endif()
add_custom_target(man_pages ALL DEPENDS ${man_gz} ${man5_gz})
install(FILES ${man_gz} DESTINATION share/man/man1)
if(man5_gz)
  install(FILES ${man5_gz} DESTINATION share/man/man5)
endif()

# The documents, where Debian keeps a package's: the README, docs/ (its
# links are relative, so they hold there too), the copyright file as it is
# and the changelog compressed, as Debian's policy has them.
set(doc_dir share/doc/zrvlog)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG VERBATIM)
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES README.md CONTRIBUTING.md ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir})
install(FILES COPYRIGHT DESTINATION ${doc_dir} RENAME copyright)
install(DIRECTORY docs/ DESTINATION ${doc_dir}/docs PATTERN man EXCLUDE)

# make package: build/zrvlog_<version>_amd64.deb, its Depends computed by
# dpkg-shlibdeps from the libraries the programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zrvlog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "log waveforms from a digital storage oscilloscope on GPIB")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "zrvlog sets up an oscilloscope on a GPIB (IEEE 488) bus, runs a series of\n"
  "single-sequence acquisitions, moves the curves into memory as fast as the\n"
  "bus allows and saves them as binary or ASCII waveform files. zrvview plots\n"
  "the files and converts them to CSV. A virtual instrument, run with\n"
  "zrvlog-sim, stands in for the oscilloscope where no board is attached.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zrvlog developers <zrvlog@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
