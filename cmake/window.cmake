# The window frontend: SDL2 from the system. It is a module, nightlights-window.so, that the
# program loads only to open a window (src/app/modules.h): SDL alone brings some 45 libraries that
# a run in the terminal or without a display never needs.
find_package(SDL2 REQUIRED CONFIG)
# Xlib directly as well: a lost X display must end the program through its end, not Xlib's exit.
# Xext's shared memory: without a GPU the window draws its own pixels and puts them there.
# RandR: the monitor's refresh, for a window drawn into without SDL.
find_package(X11 REQUIRED COMPONENTS Xext Xrandr)
# libwayland-client: a compositor is checked for what SDL's Wayland driver needs before SDL meets
# it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
set(WINDOW_LIBRARIES SDL2::SDL2 X11::X11 X11::Xext X11::Xrandr PkgConfig::WAYLAND_CLIENT)
file(GLOB WINDOW_SOURCES CONFIGURE_DEPENDS src/frontend/window/*.cpp)
# In the module only: SDL loaded when the window first calls it, not with the module.
list(REMOVE_ITEM WINDOW_SOURCES ${PROJECT_SOURCE_DIR}/src/frontend/window/sdl_on_demand.cpp)
add_library(nightlights_sdl_on_demand OBJECT src/frontend/window/sdl_on_demand.cpp)
set_target_properties(nightlights_sdl_on_demand PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(nightlights_sdl_on_demand PRIVATE SDL2::SDL2)
# Compiled once, fit for a shared object: into the module, and into a static library for the
# tests and benchmarks, which drive the window in their own process.
add_library(nightlights_window_objects OBJECT ${WINDOW_SOURCES})
set_target_properties(nightlights_window_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(nightlights_window_objects PUBLIC nightlights_frontend ${WINDOW_LIBRARIES})
target_compile_definitions(nightlights_window_objects PRIVATE
                           NIGHTLIGHTS_VERSION="${PROJECT_VERSION}")
add_library(nightlights_window STATIC $<TARGET_OBJECTS:nightlights_window_objects>)
target_link_libraries(nightlights_window PUBLIC nightlights_frontend ${WINDOW_LIBRARIES})
# The module holds the window's code alone; the rest it takes from the program that loads it,
# and SDL from SDL when it is first called.
add_library(nightlights_window_module MODULE $<TARGET_OBJECTS:nightlights_window_objects>
            $<TARGET_OBJECTS:nightlights_sdl_on_demand>)
list(REMOVE_ITEM WINDOW_LIBRARIES SDL2::SDL2)
target_link_libraries(nightlights_window_module PRIVATE ${WINDOW_LIBRARIES})
set_target_properties(nightlights_window_module PROPERTIES
  OUTPUT_NAME nightlights-window PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(nightlights nightlights_window_module)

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
  target_link_libraries(nightlights_window_load PRIVATE nightlights_window nightlights_test_support)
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
