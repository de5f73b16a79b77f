# kivo_z80_binary(<target> <source.asm> <output.bin>): assemble Z80 source with pasmo at build time.
function(kivo_z80_binary target source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${PASMO} ${source} ${output}
    DEPENDS ${source}
    COMMENT "pasmo ${source}")
  add_custom_target(${target} DEPENDS ${output})
endfunction()
