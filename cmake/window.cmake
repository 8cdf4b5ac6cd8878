# The window frontend: SDL2 from the system.
find_package(SDL2 REQUIRED CONFIG)
# Xlib directly as well: a lost X display must end the program through its end, not Xlib's exit.
# Xext's shared memory: without a GPU the window draws its own pixels and puts them there.
# RandR: the monitor's refresh, for a window drawn into without SDL.
find_package(X11 REQUIRED COMPONENTS Xext Xrandr)
# libwayland-client: a compositor is checked for what SDL's Wayland driver needs before SDL meets
# it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
target_link_libraries(nightlights_frontend PUBLIC SDL2::SDL2 X11::X11 X11::Xext X11::Xrandr
                      PkgConfig::WAYLAND_CLIENT)

# A small X client for the end-to-end tests: reads the window's pixels and closes it the way a
# window manager does.
if(NIGHTLIGHTS_BUILD_TESTS)
  add_executable(nightlights_xprobe tests/tools/xprobe.cpp)
  target_link_libraries(nightlights_xprobe PRIVATE X11::X11)
  set_target_properties(nightlights_xprobe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

# By hand, under a display: bench/window_load.sh.
if(NIGHTLIGHTS_BUILD_BENCH)
  add_executable(nightlights_window_load bench/window_load.cpp)
  target_link_libraries(nightlights_window_load PRIVATE nightlights_frontend nightlights_test_support)
  set_target_properties(nightlights_window_load PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # Ours and the stock hacks alike, drawing into the root window.
  find_library(XDAMAGE_LIB Xdamage REQUIRED)
  add_executable(nightlights_hack_load bench/hack_load.cpp)
  target_link_libraries(nightlights_hack_load PRIVATE X11::X11 ${XDAMAGE_LIB})
  set_target_properties(nightlights_hack_load PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # The least a client at 60 frames a second costs here, measured as a hack is.
  add_executable(nightlights_x_floor bench/x_floor.cpp)
  target_link_libraries(nightlights_x_floor PRIVATE X11::X11 X11::Xext)
  set_target_properties(nightlights_x_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
