// Placeholder until this room is built: it answers as a PC without these services would.
#include "platform/platform.h"

uint8_t Platform::inb(uint16_t) { return 0xFF; }
void Platform::outb(uint16_t, uint8_t) {}
uint16_t Platform::inw(uint16_t) { return 0xFFFF; }
void Platform::outw(uint16_t, uint16_t) {}
void Platform::io_delay() {}
void Platform::interrupts_off() {}
void Platform::interrupts_on() {}
void Platform::end_of_interrupt(int) {}
InterruptVector Platform::get_vector(int) { return {}; }
void Platform::set_vector(int, InterruptVector) {}
void Platform::call_vector(InterruptVector) {}
bool Platform::create_stack_pool(int, size_t) { return false; }
void Platform::release_stack_pool() {}
bool Platform::hook_interrupt(int, InterruptHandler, void*, InterruptHook&) { return false; }
void Platform::unhook_interrupt(InterruptHook&) {}
uint32_t Platform::dos_alloc(size_t) { return 0; }
void Platform::dos_free(uint32_t) {}
void Platform::copy_to_linear(uint32_t, const void*, size_t) {}
void Platform::copy_from_linear(void*, uint32_t, size_t) {}
void Platform::fill_linear(uint32_t, uint8_t, size_t) {}
bool Platform::real_mode_interrupt(int, RealModeRegisters&) { return false; }
uint32_t Platform::real_mode_vector(int) { return 0; }
bool Platform::call_real_mode(uint32_t, RealModeRegisters&) { return false; }
const char* Platform::get_environment(const char*) { return nullptr; }
void Platform::console_write(std::string_view) {}
bool Platform::console_read_line(char*, size_t) { return false; }
void Platform::discard_console_input() {}
void Platform::yield() {}
void Platform::scanline(int) {}
