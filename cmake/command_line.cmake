# What a program's command line needs, as the target zrv_command_line: the
# option parser CLI11 (header-only, Debian's libcli11-dev), ZRV_VERSION,
# the project version that --version prints and the package is named after,
# and src/command_line/ (the end of a run that only printed its help).
# Included by src/ and tools/zrvview/, so every build that compiles them (the
# native one, the Windows cross build, the fuzz harness) gets the same.
include_guard(GLOBAL)

add_library(zrv_command_line INTERFACE)
if(CMAKE_CROSSCOMPILING)
  # The host's CLI11 serves the cross build too, but /usr/include as a whole
  # must not: it holds the host's C library headers. A folder of our own
  # holds only a link to CLI/.
  find_file(ZRV_CLI11_HEADER CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
    REQUIRED)
  get_filename_component(cli11_dir ${ZRV_CLI11_HEADER} DIRECTORY)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
  file(CREATE_LINK ${cli11_dir} ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)
  target_include_directories(zrv_command_line SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/cli11)
else()
  find_package(CLI11 REQUIRED CONFIG)
  target_link_libraries(zrv_command_line INTERFACE CLI11::CLI11)
endif()
target_compile_definitions(zrv_command_line INTERFACE ZRV_VERSION="${CMAKE_PROJECT_VERSION}")
# What both programs' command lines share beyond the parser (one header).
target_include_directories(zrv_command_line INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../src/command_line)
