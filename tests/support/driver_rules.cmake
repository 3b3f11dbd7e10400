# The rules of the GPIB driver that the stand-in drivers share (driver_rules.h):
# the unit tests' fake driver and the fuzz harness's scripted driver. Included
# by tests/CMakeLists.txt and by fuzz/CMakeLists.txt, which builds it on its
# own with clang when it is a project of its own.
if(NOT TARGET zrv_driver_rules)
  add_library(zrv_driver_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/driver_rules.cc)
  # "support/driver_rules.h", as the tests include their support.
  target_include_directories(zrv_driver_rules PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(zrv_driver_rules PUBLIC zrv_bus)
endif()
