# The layer check itself: it passes on the real tree and fails on small trees that each hold one
# include running the wrong way.
# Run as: cmake -DSOURCE_DIR=<src> -DWORK_DIR=<scratch folder> -P check_layers_test.cmake
if(NOT SOURCE_DIR OR NOT WORK_DIR)
  message(FATAL_ERROR "SOURCE_DIR and WORK_DIR must be set")
endif()
set(check ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)

function(run_check dir out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -P ${check}
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

run_check(${SOURCE_DIR} result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the real tree fails the check:\n${text}")
endif()

# A tree in which every include runs the right way, as each case below starts from.
set(good_files
  "host/clock.h|#include <time.h>"
  "host/signal_keys.cpp|#include <termios.h>"
  "pc/clock.cpp|#include \"host/clock.h\"\n#include <chrono>"
  "runtime/poll_key.cpp|#include \"pc/machine.h\"\n#include \"host/clock.h\""
  "program/menu.cpp|#include \"runtime/poll_key.h\""
  "schedule/fibre.cpp|#include \"pc/clock.h\"\n#include \"host/fibre.h\""
  "display/scaler.cpp|#include \"schedule/fibre.h\"\n#include <png.h>\n#include <emmintrin.h>"
  "frontend/frontend.h|#include \"display/scaler.h\""
  "frontend/window/window.cpp|#include <SDL.h>\n#include \"frontend/window/keys.h\"\n#include \"frontend/frontend.h\""
  "frontend/terminal/screen.cpp|#include <termios.h>\n#include <sys/ioctl.h>"
  "app/main.cpp|#include \"frontend/window/window.h\"\n#include \"frontend/terminal/terminal.h\"\n#include <poll.h>")
# Each: the file, its include, and a word the report must hold.
set(bad_cases
  "host/clock.cpp|#include \"pc/clock.h\"|host/clock.cpp includes \"pc/clock.h\""
  "pc/machine.cpp|#include \"runtime/stats.h\"|pc/machine.cpp includes \"runtime/stats.h\""
  "runtime/screen.cpp|#include \"program/effects.h\"|runtime/screen.cpp includes"
  "program/effects.cpp|#include \"display/render.h\"|program/effects.cpp includes"
  "pc/machine.cpp|#include \"schedule/fibre.h\"|pc/machine.cpp includes"
  "display/render.cpp|#include \"frontend/frontend.h\"|display/render.cpp includes"
  "frontend/headless/headless.cpp|#include \"app/options.h\"|frontend/headless/headless.cpp includes \"app/options.h\""
  "frontend/terminal/keys.cpp|#include \"frontend/window/window.h\"|another frontend's folder"
  "frontend/frontend.h|#include \"frontend/terminal/terminal.h\"|the top of frontend/"
  "pc/handles.cpp|#include <poll.h>|a host service"
  "runtime/lifecycle.cpp|#include <sys/stat.h>|a host service"
  "pc/clock.cpp|#include <ctime>|a host service"
  "program/menu.cpp|#include <unistd.h>|a host service"
  "display/terminal_screen.cpp|#include <termios.h>|a host service"
  "display/scaler.cpp|#include <sys/mman.h>|a host service"
  "schedule/fibre.cpp|#include <ucontext.h>|a host service"
  "runtime/text.cpp|#include <SDL2/SDL.h>|only the frontends may"
  "host/clock.cpp|#include <X11/Xlib.h>|only the frontends may"
  "display/render.cpp|#include <X11/Xlib.h>|only the frontends may"
  "display/scaler.cpp|#include <wayland-client.h>|only the frontends may"
  "app/main.cpp|#include <SDL.h>|only the frontends may"
  "stray.cpp|#include <vector>|is in no layer")

function(write_tree dir)
  file(REMOVE_RECURSE ${dir})
  foreach(entry ${good_files})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 body)
    string(REPLACE "\\n" "\n" body "${body}")
    file(WRITE ${dir}/${path} "${body}\n")
  endforeach()
endfunction()

write_tree(${WORK_DIR}/good)
run_check(${WORK_DIR}/good result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree without upward includes fails the check:\n${text}")
endif()

set(index 0)
foreach(entry ${bad_cases})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 path)
  list(GET parts 1 include)
  list(GET parts 2 expected)
  math(EXPR index "${index} + 1")
  set(dir ${WORK_DIR}/bad${index})
  write_tree(${dir})
  file(APPEND ${dir}/${path} "${include}\n")
  run_check(${dir} result text)
  if(result EQUAL 0)
    message(FATAL_ERROR "the check passes ${path} with ${include}")
  endif()
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the report for ${path} with ${include} lacks \"${expected}\":\n${text}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "layer check: the real tree passes, ${index} trees with a wrong include fail")
