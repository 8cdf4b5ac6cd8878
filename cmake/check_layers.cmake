# Fails when a source file includes a header of a layer above its own. The layers, from the bottom:
#   host/  pc/  runtime/  program/  frontend/ (with terminal/ and window/)  main.cpp and options
# A layer may include its own headers and those of every layer below it. Only the frontends may
# include SDL or X11 headers, and the operating system's own headers (POSIX, <sys/...>, the C
# clock) stay out of pc/, runtime/ and program/: those reach Linux only through host/.
# Run as: cmake -DSOURCE_DIR=<src> -P check_layers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(layers host pc runtime program frontend top)
# Headers of the operating system rather than of the language.
set(host_headers "^(sys/.*|poll|unistd|fcntl|termios|time|signal|pthread|sched|dirent|pty|dlfcn)\\.h$|^(ctime|csignal)$")

function(layer_of path out)
  file(RELATIVE_PATH rel ${SOURCE_DIR} ${path})
  string(REGEX MATCH "^[^/]+/" first "${rel}")
  string(REPLACE "/" "" first "${first}")
  list(FIND layers "${first}" index)
  if(index EQUAL -1)
    set(index 5)  # files at the top of src/: main.cpp and the options
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

function(layer_of_include name out)
  string(REGEX MATCH "^[^/]+/" first "${name}")
  string(REPLACE "/" "" first "${first}")
  list(FIND layers "${first}" index)
  if(index EQUAL -1)
    set(index 5)
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(faults "")
foreach(source ${sources})
  layer_of(${source} own)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(name ${CMAKE_MATCH_1})
      layer_of_include(${name} theirs)
      if(theirs GREATER own)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${source})
        list(APPEND faults "${rel} includes \"${name}\", a layer above its own")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(name ${CMAKE_MATCH_1})
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${source})
      if(name MATCHES "^(SDL|X11/)" AND own LESS 4)
        list(APPEND faults "${rel} includes <${name}>, which only the frontends may")
      elseif(own GREATER 0 AND own LESS 4 AND name MATCHES "${host_headers}")
        list(APPEND faults "${rel} includes <${name}>, a host service: only host/ may")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that run up the layers:\n  ${text}")
endif()
