# The emulator benchmark runs kivo (and openMSX) as child processes on its own cartridges,
# assembled here.
set(EMULATOR_CARTS ${CMAKE_CURRENT_BINARY_DIR}/emulator)
file(MAKE_DIRECTORY ${EMULATOR_CARTS})
foreach(cart busy_cart fmpac_cart)
  kivo_z80_binary(bench_${cart} ${dir}/${cart}.asm ${EMULATOR_CARTS}/${cart}.rom
    ${CMAKE_SOURCE_DIR}/tests/fixtures/sound_cartridge.inc)
  add_dependencies(bench_${name} bench_${cart})
endforeach()
add_dependencies(bench_${name} kivo)
target_compile_definitions(bench_${name} PRIVATE
  KIVO_BINARY="$<TARGET_FILE:kivo>"
  BUSY_CART="${EMULATOR_CARTS}/busy_cart.rom"
  FMPAC_CART="${EMULATOR_CARTS}/fmpac_cart.rom")
