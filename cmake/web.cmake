# The page: the same machine, program and display pipeline compiled to WebAssembly, with the
# browser's host and presenter, into a folder of static files (site/). Debian's emscripten has a
# frozen cache, so nothing of its ports (SDL, libpng, zlib) is used: the canvas shows the
# picture and the browser makes the PNGs.
set(CMAKE_EXECUTABLE_SUFFIX ".js")
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Werror -fexceptions
  -include ${PROJECT_SOURCE_DIR}/src/host/web/compat.h)

# The font is converted by a build of the converter for this machine, not for the browser.
find_program(NIGHTLIGHTS_HOST_CXX NAMES g++ c++ REQUIRED)
set(NIGHTLIGHTS_FONT_DIR "/usr/share/consolefonts" CACHE PATH "Folder with the PSF console fonts")
set(FONTGEN ${CMAKE_BINARY_DIR}/fontgen-host)
set(FONT_CPP ${CMAKE_BINARY_DIR}/generated/font_data.cpp)
add_custom_command(
  OUTPUT ${FONTGEN}
  COMMAND ${NIGHTLIGHTS_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR}/src
          ${PROJECT_SOURCE_DIR}/tools/fontgen.cpp ${PROJECT_SOURCE_DIR}/src/pc/cp437.cpp -lz
          -o ${FONTGEN}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/fontgen.cpp ${PROJECT_SOURCE_DIR}/src/pc/cp437.cpp
  COMMENT "Building the font converter for this machine")
add_custom_command(
  OUTPUT ${FONT_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${FONTGEN} ${NIGHTLIGHTS_FONT_DIR}/default8x16.psf.gz ${FONT_CPP}
  DEPENDS ${FONTGEN}
  COMMENT "Converting the code page 437 console fonts")

# The browser's host in place of the Linux clock and fibre; the host services the rest needs.
file(GLOB WEB_SOURCES CONFIGURE_DEPENDS
  src/host/web/*.cpp src/pc/*.cpp src/runtime/*.cpp src/program/*.cpp src/schedule/*.cpp
  src/frontend/web/*.cpp src/app/web/*.cpp)
list(APPEND WEB_SOURCES
  src/host/descriptors.cpp src/host/writes.cpp src/host/signal_keys.cpp
  src/display/render.cpp src/display/scaler.cpp src/display/readout.cpp)

# The scaler's and the change scan's SSE2 paths (the same arithmetic as their plain loops) in
# wasm's 128-bit SIMD, which every current browser has; only there, where it pays for its size.
set_source_files_properties(src/display/scaler.cpp PROPERTIES COMPILE_OPTIONS "-msimd128;-msse2")

set(SITE_DIR ${CMAKE_BINARY_DIR}/site)
add_executable(nightlights ${WEB_SOURCES} ${FONT_CPP})
target_include_directories(nightlights PRIVATE src)
set_target_properties(nightlights PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SITE_DIR})
# The program's waits hand the thread back through Asyncify's fibres; C++ exceptions are the
# JavaScript ones (wasm exceptions with Asyncify break binaryen 108).
target_link_options(nightlights PRIVATE
  -fexceptions -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sMODULARIZE=1
  -sEXPORT_NAME=Nightlights -sENVIRONMENT=web -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_FUNCTIONS=_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
  -sINCOMING_MODULE_JS_API=locateFile,print,printErr)

# The page's own files beside the wasm.
file(GLOB PAGE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*.html ${PROJECT_SOURCE_DIR}/web/*.js
  ${PROJECT_SOURCE_DIR}/web/*.css)
add_custom_target(page_files ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PAGE_FILES} ${SITE_DIR}
  DEPENDS ${PAGE_FILES}
  COMMENT "Copying the page's files")

add_custom_target(check_layers ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking that no include runs up the layers"
  VERBATIM)
add_dependencies(nightlights check_layers page_files)
