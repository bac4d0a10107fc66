# The loader's segment, the launcher's attachment to it, the resident-run channel and expanded
# memory over POSIX shared memory (platform/loader.h, platform/ems.h).
add_library(vxplatform_loader STATIC
  host/loader_segment.cpp
  host/loader_attach.cpp
  host/loader_channel.cpp
  host/ems_shm.cpp)
target_link_libraries(vxplatform_loader PUBLIC vxplatform_base)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/ems_test.cpp)
  add_executable(vxplatform_ems_test tests/ems_test.cpp)
  target_link_libraries(vxplatform_ems_test PRIVATE vxplatform_loader GTest::gtest_main)
  gtest_discover_tests(vxplatform_ems_test)
endif()
