# Resources compiled into a module.
#
#   kola_add_resources(<target> <script> [DEFINES NAME=path ...] [DEPENDS file ...])
#
# Runs kola_rc on <script> at build time and adds the C++ source it writes (the resources'
# bytes, their table and the table's registration) to <target>. The script's format is
# described at the top of platform/win/resource_compile.cpp. A relative <script> or DEFINES
# path is taken from the current source folder; each NAME=path supplies ${NAME} in the script,
# for a file that is made at build time (a type library) or lives elsewhere. DEPENDS adds
# files that the source must be remade after besides those the script names.
#
# <target> must be the module that owns the resources: a shared library, a module, an
# executable, or an object library linked into one. A static library would let the linker
# drop the registration, which nothing references.
function(kola_add_resources target script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEFINES;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kola_add_resources: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "INTERFACE_LIBRARY")
    message(FATAL_ERROR "kola_add_resources: ${target} is a ${type}; add the resources to the module "
                        "that owns them (a shared library, module or executable)")
  endif()

  cmake_path(ABSOLUTE_PATH script BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  cmake_path(GET script PARENT_PATH script_dir)
  cmake_path(GET script STEM stem)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/kola_resources/${target}/${stem}.cpp)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/kola_resources/${target})

  set(define_args)
  set(define_names)
  set(depends ${script})
  foreach(define IN LISTS arg_DEFINES)
    if(NOT define MATCHES "^([A-Za-z0-9_]+)=(.+)$")
      message(FATAL_ERROR "kola_add_resources: DEFINES takes NAME=path, not '${define}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND define_args -D ${name}=${path})
    list(APPEND define_names ${name})
    set(define_${name} ${path})
    list(APPEND depends ${path})
  endforeach()

  # The files the script names, so that the first build makes them (when they are built)
  # before the resources and a change to any of them remakes the source. The tool's depfile
  # says the same after each run; a changed script configures again to read it afresh.
  # Semicolons and brackets would split CMake's list of lines wrongly, so they are hidden.
  file(READ ${script} text)
  string(REPLACE ";" "<kola-semicolon>" text "${text}")
  string(REPLACE "[" "<kola-open>" text "${text}")
  string(REPLACE "]" "<kola-close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*([A-Za-z]+|\"[^\"]*\")[ \t]+([0-9A-Fa-fx]+|\"[^\"]*\")[ \t]+(\"([^\"\\\\]|\\\\.)*\"|[^ \t\r#\"]+)")
      continue()
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(file ${CMAKE_MATCH_3})
    string(TOUPPER "${kind}" kind)
    if(kind STREQUAL "STRING")
      continue()
    endif()
    if(file MATCHES "^\"(.*)\"$")
      set(file "${CMAKE_MATCH_1}")
      string(REPLACE "\\\"" "\"" file "${file}")
      string(REPLACE "\\\\" "\\" file "${file}")
    endif()
    string(REPLACE "<kola-semicolon>" ";" file "${file}")
    string(REPLACE "<kola-open>" "[" file "${file}")
    string(REPLACE "<kola-close>" "]" file "${file}")
    foreach(name IN LISTS define_names)
      string(REPLACE "\${${name}}" "${define_${name}}" file "${file}")
    endforeach()
    if(file MATCHES "\\$\\{")
      continue()  # not defined: the tool says so
    endif()
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${script_dir} NORMALIZE)
    list(APPEND depends ${file})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})

  cmake_path(GET script FILENAME script_name)
  add_custom_command(
    OUTPUT ${output}
    COMMAND kola_rc ${define_args} --depfile ${output}.d -o ${output} ${script}
    DEPENDS kola_rc ${depends} ${arg_DEPENDS}
    DEPFILE ${output}.d
    COMMENT "Compiling the resources of ${target} (${script_name})"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  target_link_libraries(${target} PRIVATE kolaplatform)
endfunction()
