# Fails when a source file includes a header of a layer above its own. The layers, from the bottom:
#   host/  pc/  runtime/  program/  schedule/  display/  frontend/  app/
# A layer may include its own headers and those of every layer below it. Further:
# - the operating system's own headers (POSIX, <sys/...>, the C clock) stay out of pc/, runtime/,
#   program/, schedule/ and display/: those reach Linux only through host/, so that the display
#   pipeline can serve any presenter, a browser's included;
# - only frontend/ may include SDL, X11, Wayland or xkbcommon headers;
# - each folder of frontend/ is one way of showing the machine and includes no other's folder;
#   the files at the top of frontend/ are shared by all of them and include none of them.
# Run as: cmake -DSOURCE_DIR=<src> -P check_layers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(layers host pc runtime program schedule display frontend app)
list(FIND layers frontend frontend_index)
list(FIND layers host host_index)
list(FIND layers app app_index)
# Headers of the operating system rather than of the language.
set(host_headers "^(sys/.*|linux/.*|arpa/.*|netinet/.*|poll|unistd|fcntl|termios|time|signal|pthread|sched|dirent|pty|dlfcn|link|spawn|ucontext|semaphore|emscripten|emscripten/.*)\\.h$|^(ctime|csignal)$")
set(display_system_headers "^(SDL|X11/|xcb/|wayland-|xkbcommon/)")

# The layer of a path relative to src/ ("" for a path in no layer), and its folder below
# frontend/ ("" at the top of frontend/ or in another layer).
function(place_of rel out_layer out_folder)
  string(REGEX MATCH "^[^/]+/" first "${rel}")
  string(REPLACE "/" "" first "${first}")
  list(FIND layers "${first}" index)
  set(folder "")
  if(first STREQUAL "frontend" AND rel MATCHES "^frontend/([^/]+)/")
    set(folder ${CMAKE_MATCH_1})
  endif()
  set(${out_layer} ${index} PARENT_SCOPE)
  set(${out_folder} "${folder}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(faults "")
foreach(source ${sources})
  file(RELATIVE_PATH rel ${SOURCE_DIR} ${source})
  place_of("${rel}" own own_folder)
  if(own EQUAL -1)
    list(APPEND faults "${rel} is in no layer")
    continue()
  endif()
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(name ${CMAKE_MATCH_1})
      place_of("${name}" theirs their_folder)
      if(theirs GREATER own)
        list(APPEND faults "${rel} includes \"${name}\", a layer above its own")
      elseif(theirs EQUAL frontend_index AND own EQUAL frontend_index AND
             NOT their_folder STREQUAL "" AND NOT their_folder STREQUAL own_folder)
        if(own_folder STREQUAL "")
          list(APPEND faults "${rel} includes \"${name}\": the top of frontend/ includes no frontend's folder")
        else()
          list(APPEND faults "${rel} includes \"${name}\", another frontend's folder")
        endif()
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(name ${CMAKE_MATCH_1})
      if(name MATCHES "${display_system_headers}" AND NOT own EQUAL frontend_index)
        list(APPEND faults "${rel} includes <${name}>, which only the frontends may")
      elseif(name MATCHES "${host_headers}" AND own GREATER host_index AND own LESS frontend_index)
        list(APPEND faults "${rel} includes <${name}>, a host service: only host/ may")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that run up the layers:\n  ${text}")
endif()
