# BIOS video, keyboard, mouse, clock and idle services over a terminal (platform/bios.h).
add_library(vxplatform_bios STATIC
  host/text_buffer.cpp
  host/cp932.cpp
  host/key_decoder.cpp
  host/keyboard_state.cpp
  host/renderer.cpp
  host/terminal_host.cpp
  host/terminal_reset.cpp
  host/terminal_query.cpp)
target_link_libraries(vxplatform_bios PUBLIC vxplatform_base)
