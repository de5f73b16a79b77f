// The register set of a real-mode call (DPMI function 0x0300), as the BIOS services see it.
#pragma once
#include <cstdint>

struct RealModeRegisters {
  uint32_t edi = 0, esi = 0, ebp = 0, ebx = 0, edx = 0, ecx = 0, eax = 0;
  uint16_t flags = 0, es = 0, ds = 0;
};

constexpr uint16_t CARRY_FLAG = 0x0001;

inline uint8_t reg_ah(const RealModeRegisters& r) { return uint8_t(r.eax >> 8); }
inline uint8_t reg_al(const RealModeRegisters& r) { return uint8_t(r.eax); }
inline uint16_t reg_ax(const RealModeRegisters& r) { return uint16_t(r.eax); }
inline void set_ax(RealModeRegisters& r, uint16_t v) { r.eax = (r.eax & 0xFFFF0000u) | v; }
inline void set_ah(RealModeRegisters& r, uint8_t v) { r.eax = (r.eax & 0xFFFF00FFu) | uint32_t(v) << 8; }
inline void set_al(RealModeRegisters& r, uint8_t v) { r.eax = (r.eax & 0xFFFFFF00u) | v; }
inline void set_bx(RealModeRegisters& r, uint16_t v) { r.ebx = (r.ebx & 0xFFFF0000u) | v; }
inline void set_cx(RealModeRegisters& r, uint16_t v) { r.ecx = (r.ecx & 0xFFFF0000u) | v; }
inline void set_dx(RealModeRegisters& r, uint16_t v) { r.edx = (r.edx & 0xFFFF0000u) | v; }
inline void set_carry(RealModeRegisters& r, bool on) {
  r.flags = on ? uint16_t(r.flags | CARRY_FLAG) : uint16_t(r.flags & ~CARRY_FLAG);
}
