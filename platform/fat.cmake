# FAT image drives: the sector interface, the FAT driver and the DOS services over image files.
add_library(vxplatform_fat STATIC
  host/fat/block_device.cpp
  host/fat/fat_names.cpp
  host/fat/fat_volume.cpp
  host/fat/image_drive.cpp
  host/fat/image_dos.cpp)
target_link_libraries(vxplatform_fat PUBLIC vxplatform_dos)

file(GLOB VX_FAT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fat_*.cpp)
if(VX_FAT_TEST_SOURCES)
  add_executable(vxplatform_fat_tests ${VX_FAT_TEST_SOURCES})
  target_link_libraries(vxplatform_fat_tests PRIVATE vxplatform_fat GTest::gtest_main)
  gtest_discover_tests(vxplatform_fat_tests DISCOVERY_TIMEOUT 30)
endif()
