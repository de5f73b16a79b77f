// The unprefixed instructions, written once for HL and instantiated again for IX and IY:
// behind a DD or FD prefix, HL, H, L and (HL) become IX, IXh, IXl and (IX+d).
#pragma once
#include <utility>

#include "cpu/cpu_internal.h"

// Condition y of the conditional jumps, calls and returns: NZ Z NC C PO PE P M.
template <int y>
inline bool condition(uint8_t f) {
  constexpr uint8_t masks[4] = {z80::FLAG_Z, z80::FLAG_C, z80::FLAG_PV, z80::FLAG_S};
  bool set = (f & masks[y >> 1]) != 0;
  return (y & 1) ? set : !set;
}

// The address of the memory operand: HL, or IX/IY plus a fetched displacement.
template <Index x>
inline uint16_t operand_address(Exec& e) {
  if constexpr (x == Index::HL)
    return e.c.state.hl.w;
  else
    return fetch_displaced(e, index_pair<x>(e.c.state).w);
}

inline void jump_relative(Exec& e) {
  int8_t d = static_cast<int8_t>(fetch8(e));
  e.pc = static_cast<uint16_t>(e.pc + d);
}

// DAA corrects A to two BCD digits after an addition or subtraction. C is set when the high
// digit needed correcting (or already carried); H is the carry or borrow that the correction
// of the low digit itself makes.
inline void daa(Cpu& c) {
  uint8_t a = reg_a(c);
  uint8_t f = reg_f(c);
  uint8_t low = a & 0x0F;
  uint8_t adjust = 0;
  uint8_t carry = f & z80::FLAG_C;
  if ((f & z80::FLAG_H) || low > 9) adjust = 0x06;
  if (carry || a > 0x99) adjust |= 0x60, carry = z80::FLAG_C;
  bool half;
  if (f & z80::FLAG_N) {
    half = (f & z80::FLAG_H) && low < 6;
    a = static_cast<uint8_t>(a - adjust);
  } else {
    half = low > 9;
    a = static_cast<uint8_t>(a + adjust);
  }
  reg_a(c) = a;
  reg_f(c) = szp_flags[a] | (half ? z80::FLAG_H : 0) | (f & z80::FLAG_N) | carry;
}

// The accumulator rotates keep S, Z, P/V and bits 0x20, 0x08.
inline void rotate_a(Cpu& c, uint8_t value, uint8_t carry) {
  reg_a(c) = value;
  reg_f(c) = (reg_f(c) & (z80::FLAG_S | z80::FLAG_Z | z80::FLAG_PV | 0x28)) | carry;
}

void execute_ei(Exec& e);

template <Index x>
void index_cb_prefix(Exec& e);

template <int op, Index x>
StepResult main_instruction(Cpu& c, uint32_t pc) {
  CpuState& s = c.state;
  Exec e{c, static_cast<uint16_t>(pc)};
  constexpr int group = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  RegisterPair& hl = index_pair<x>(s);

  if constexpr (group == 0) {
    if constexpr (z == 0) {
      if constexpr (y == 1) {
        std::swap(s.af.w, s.af_alt);
      } else if constexpr (y == 2) {  // DJNZ
        if (--s.bc.b.h == 0) {
          e.pc = static_cast<uint16_t>(e.pc + 1);
        } else {
          jump_relative(e);
          e.n += 5;
        }
      } else if constexpr (y == 3) {
        jump_relative(e);
      } else if constexpr (y >= 4) {
        if (condition<y - 4>(s.af.b.l)) {
          jump_relative(e);
          e.n += 5;
        } else {
          e.pc = static_cast<uint16_t>(e.pc + 1);
        }
      }
    } else if constexpr (z == 1) {
      if constexpr (q == 0)
        reg16<p, x>(s) = fetch16(e);
      else
        hl.w = add16(c, hl.w, reg16<p, x>(s));
    } else if constexpr (z == 2) {
      if constexpr (op == 0x02) write8(e, s.bc.w, s.af.b.h);
      if constexpr (op == 0x12) write8(e, s.de.w, s.af.b.h);
      if constexpr (op == 0x22) write16(e, fetch16(e), hl.w);
      if constexpr (op == 0x32) write8(e, fetch16(e), s.af.b.h);
      if constexpr (op == 0x0A) s.af.b.h = read8(e, s.bc.w);
      if constexpr (op == 0x1A) s.af.b.h = read8(e, s.de.w);
      if constexpr (op == 0x2A) hl.w = read16(e, fetch16(e));
      if constexpr (op == 0x3A) s.af.b.h = read8(e, fetch16(e));
    } else if constexpr (z == 3) {
      uint16_t& rr = reg16<p, x>(s);
      rr = static_cast<uint16_t>(q == 0 ? rr + 1 : rr - 1);
    } else if constexpr (z == 4 || z == 5) {
      auto step = z == 4 ? inc8 : dec8;
      if constexpr (y == 6) {
        uint16_t a = operand_address<x>(e);
        write8(e, a, step(c, read8(e, a)));
      } else {
        reg8<y, x>(s) = step(c, reg8<y, x>(s));
      }
    } else if constexpr (z == 6) {
      if constexpr (y == 6) {
        uint16_t a = operand_address<x>(e);
        write8(e, a, fetch8(e));
      } else {
        reg8<y, x>(s) = fetch8(e);
      }
    } else if constexpr (z == 7) {
      uint8_t a = s.af.b.h;
      uint8_t f = s.af.b.l;
      if constexpr (y == 0) rotate_a(c, static_cast<uint8_t>(a << 1 | a >> 7), a >> 7);
      if constexpr (y == 1) rotate_a(c, static_cast<uint8_t>(a >> 1 | a << 7), a & 1);
      if constexpr (y == 2) rotate_a(c, static_cast<uint8_t>(a << 1 | (f & z80::FLAG_C)), a >> 7);
      if constexpr (y == 3) rotate_a(c, static_cast<uint8_t>(a >> 1 | (f & z80::FLAG_C) << 7), a & 1);
      if constexpr (y == 4) daa(c);
      if constexpr (y == 5) {
        s.af.b.h = static_cast<uint8_t>(~a);
        s.af.b.l = f | z80::FLAG_H | z80::FLAG_N;
      }
      if constexpr (y == 6) s.af.b.l = (f & ~(z80::FLAG_H | z80::FLAG_N)) | z80::FLAG_C;
      if constexpr (y == 7)
        s.af.b.l = (f & ~(z80::FLAG_H | z80::FLAG_N | z80::FLAG_C)) | ((f & z80::FLAG_C) << 4) | (~f & z80::FLAG_C);
    }
  } else if constexpr (group == 1) {
    if constexpr (op == 0x76) {  // HALT: stay on the opcode and end the tick
      e.pc = static_cast<uint16_t>(e.pc - 1);
      s.iff |= IFF_HALT;
      if (c.cycles_left > 0) e.n += c.cycles_left;
    } else if constexpr (z == 6) {
      reg8<y>(s) = read8(e, operand_address<x>(e));  // the real H and L beside (IX+d)
    } else if constexpr (y == 6) {
      uint16_t a = operand_address<x>(e);
      write8(e, a, reg8<z>(s));
    } else {
      reg8<y, x>(s) = reg8<z, x>(s);
    }
  } else if constexpr (group == 2) {
    if constexpr (z == 6)
      alu8<y>(c, read8(e, operand_address<x>(e)));
    else
      alu8<y>(c, reg8<z, x>(s));
  } else {
    if constexpr (z == 0) {
      if (condition<y>(s.af.b.l)) {
        e.pc = pop16(e);
        e.n += 6;
      }
    } else if constexpr (z == 1) {
      if constexpr (q == 0) {
        uint16_t v = pop16(e);
        if constexpr (p == 0) s.bc.w = v;
        if constexpr (p == 1) s.de.w = v;
        if constexpr (p == 2) hl.w = v;
        if constexpr (p == 3) s.af.w = v;
      } else {
        if constexpr (p == 0) e.pc = pop16(e);
        if constexpr (p == 1) {
          std::swap(s.bc.w, s.bc_alt);
          std::swap(s.de.w, s.de_alt);
          std::swap(s.hl.w, s.hl_alt);
        }
        if constexpr (p == 2) e.pc = hl.w;
        if constexpr (p == 3) s.sp = hl.w;
      }
    } else if constexpr (z == 2) {
      if (condition<y>(s.af.b.l))
        e.pc = fetch16(e);
      else
        e.pc = static_cast<uint16_t>(e.pc + 2);
    } else if constexpr (z == 3) {
      if constexpr (y == 0) e.pc = fetch16(e);
      if constexpr (y == 1) {
        if constexpr (x == Index::HL)
          dispatch(e, cb_ops, cb_cycles);
        else
          index_cb_prefix<x>(e);
      }
      if constexpr (y == 2) {
        uint8_t port = fetch8(e);
        port_write(c, port, s.af.b.h);
      }
      if constexpr (y == 3) s.af.b.h = port_read(c, fetch8(e));
      if constexpr (y == 4) {  // EX (SP),HL: data accesses, not stack accesses
        uint16_t sp = s.sp;
        uint16_t sp1 = static_cast<uint16_t>(sp + 1);
        uint8_t low = read8(e, sp);
        write8(e, sp, hl.b.l);
        uint8_t high = read8(e, sp1);
        write8(e, sp1, hl.b.h);
        hl.b.l = low;
        hl.b.h = high;
      }
      if constexpr (y == 5) std::swap(s.de.w, s.hl.w);
      if constexpr (y == 6) s.iff &= ~static_cast<unsigned>(IFF_1 | IFF_2);
      if constexpr (y == 7) execute_ei(e);
    } else if constexpr (z == 4) {
      if (condition<y>(s.af.b.l)) {
        uint16_t target = fetch16(e);
        push16(e, e.pc);
        e.pc = target;
        e.n += 7;
      } else {
        e.pc = static_cast<uint16_t>(e.pc + 2);
      }
    } else if constexpr (z == 5) {
      if constexpr (q == 0) {
        if constexpr (p == 0) push16(e, s.bc.w);
        if constexpr (p == 1) push16(e, s.de.w);
        if constexpr (p == 2) push16(e, hl.w);
        if constexpr (p == 3) push16(e, s.af.w);
      } else {
        if constexpr (p == 0) {
          uint16_t target = fetch16(e);
          push16(e, e.pc);
          e.pc = target;
        }
        if constexpr (p == 1) dispatch(e, dd_ops, index_cycles);
        if constexpr (p == 2) dispatch_with_budget(e, ed_ops, ed_cycles);
        if constexpr (p == 3) dispatch(e, fd_ops, index_cycles);
      }
    } else if constexpr (z == 6) {
      alu8<y>(c, fetch8(e));
    } else {
      push16(e, e.pc);
      e.pc = static_cast<uint16_t>(y * 8);
    }
  }
  return e.result();
}
