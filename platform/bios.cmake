# BIOS video, keyboard, mouse, clock and idle services over a terminal (platform/bios.h).
add_library(vxplatform_bios STATIC
  host/text_buffer.cpp
  host/key_decoder.cpp
  host/keyboard_state.cpp
  host/renderer.cpp
  host/terminal_host.cpp
  host/terminal_reset.cpp
  host/terminal_query.cpp
  host/plain_console.cpp)
target_link_libraries(vxplatform_bios PUBLIC vxplatform_base)

add_executable(bios_tests
  tests/bios_key_decoder_test.cpp
  tests/bios_text_buffer_test.cpp
  tests/bios_keyboard_state_test.cpp
  tests/bios_terminal_host_test.cpp
  tests/bios_terminal_query_test.cpp)
find_package(Threads REQUIRED)
target_link_libraries(bios_tests PRIVATE vxplatform_bios GTest::gtest_main Threads::Threads)
gtest_discover_tests(bios_tests)

# Renderer tests read the output back through libvterm, as a terminal would show it.
find_library(VX_VTERM_LIBRARY vterm)
if(VX_VTERM_LIBRARY)
  add_executable(bios_render_tests tests/bios_renderer_test.cpp)
  target_link_libraries(bios_render_tests PRIVATE vxplatform_bios ${VX_VTERM_LIBRARY} GTest::gtest_main)
  gtest_discover_tests(bios_render_tests)
endif()

# libFuzzer target for the decoder and the renderer (configure with -DVX_FUZZ=ON and clang++).
if(VX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The code under test is compiled into the target itself so that it carries coverage.
  add_executable(bios_input_fuzz tests/bios_input_fuzz.cpp
    host/key_decoder.cpp host/cp932.cpp host/renderer.cpp host/text_buffer.cpp)
  target_compile_options(bios_input_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(bios_input_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(bios_input_fuzz PRIVATE vxplatform_base)
endif()
