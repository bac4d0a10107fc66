# The DOS services: the drive table, names and aliases, attributes, and the host implementation.
add_library(vxplatform_dos STATIC
  host/drive_table.cpp
  host/names.cpp
  host/dos_attr.cpp
  host/fcb_name.cpp
  host/host_dos.cpp
  host/cp932_unicode.cpp)
target_link_libraries(vxplatform_dos PUBLIC vxplatform_base)

file(GLOB VX_DOS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/dos_*.cpp)
if(VX_DOS_TEST_SOURCES)
  add_executable(vxplatform_dos_tests ${VX_DOS_TEST_SOURCES})
  target_link_libraries(vxplatform_dos_tests PRIVATE vxplatform_dos GTest::gtest_main)
  gtest_discover_tests(vxplatform_dos_tests DISCOVERY_TIMEOUT 30)
endif()
