# Compiler settings shared by every target of the project.
add_library(orvanelle_options INTERFACE)
target_compile_options(orvanelle_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wconversion -Wsign-conversion
  -Wold-style-cast -Woverloaded-virtual -Werror)
# Boost.Asio's coroutine support reads these; keep them identical in every translation unit.
target_compile_definitions(orvanelle_options INTERFACE
  BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_DISABLE_BOOST_COROUTINE)

if(ORVANELLE_SANITIZE)
  target_compile_options(orvanelle_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(orvanelle_options INTERFACE -fsanitize=address,undefined)
endif()

# orvanelle_library(NAME SOURCES... DEPENDS ...): one static library per subsystem folder.
function(orvanelle_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC orvanelle_options ${ARG_DEPENDS})
endfunction()
