# kola_add_typelib(<output.tlb> <source.txt>)
# Compiles a type library description into a .tlb image with kola_midl when the build runs.
# A relative output is below the current binary folder, a relative source below the current
# source folder. Targets of this folder use the image by listing it among their sources or
# dependencies; targets elsewhere depend on the custom target kola_typelib_<output name without its extension>.
function(kola_add_typelib output source)
  cmake_path(ABSOLUTE_PATH output BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" OUTPUT_VARIABLE out)
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE src)
  cmake_path(GET out STEM LAST_ONLY stem)
  add_custom_command(
    OUTPUT "${out}"
    COMMAND kola_midl "${src}" "${out}"
    DEPENDS kola_midl "${src}"
    COMMENT "Compiling type library ${source}"
    VERBATIM)
  add_custom_target(kola_typelib_${stem} DEPENDS "${out}")
endfunction()
