// The CB opcode space: rotates and shifts, BIT, RES and SET on a register or (HL).
#include <utility>

#include "cpu/cpu_internal.h"

constexpr CycleTable make_cb_cycles() {
  CycleTable t{};
  for (int op = 0; op < 256; ++op) {
    bool memory = (op & 7) == 6;
    bool bit = (op >> 6) == 1;
    t[op] = !memory ? 8 : bit ? 12 : 15;
  }
  return t;
}

extern constexpr CycleTable cb_cycles = make_cb_cycles();

// The operation of a CB opcode on a value; BIT only sets flags and returns the value.
template <int op>
inline uint8_t cb_operation(Cpu& c, uint8_t v) {
  constexpr int group = op >> 6, y = (op >> 3) & 7;
  if constexpr (group == 0) return shift8<y>(c, v);
  if constexpr (group == 1) bit_test(c, y, v);
  if constexpr (group == 2) return static_cast<uint8_t>(v & ~(1 << y));
  if constexpr (group == 3) return static_cast<uint8_t>(v | 1 << y);
  return v;
}

template <int op>
StepResult cb_instruction(Cpu& c, uint32_t pc) {
  Exec e{c, static_cast<uint16_t>(pc)};
  constexpr int z = op & 7;
  constexpr bool bit = (op >> 6) == 1;
  if constexpr (z == 6) {
    uint16_t a = c.state.hl.w;
    uint8_t w = cb_operation<op>(c, read8(e, a));
    if constexpr (!bit) write8(e, a, w);
  } else {
    uint8_t& r = reg8<z>(c.state);
    uint8_t w = cb_operation<op>(c, r);
    if constexpr (!bit) r = w;
  }
  return e.result();
}

template <std::size_t... op>
constexpr OpTable make_cb_ops(std::index_sequence<op...>) {
  return {&cb_instruction<op>...};
}

extern constexpr OpTable cb_ops = make_cb_ops(std::make_index_sequence<256>());

// DD CB d xx and FD CB d xx: the memory forms only. The forms that would also copy the
// result into a register are not recognised.
template <int op>
int index_cb_instruction(Cpu& c, uint16_t a) {
  Exec e{c, c.state.pc};
  constexpr bool bit = (op >> 6) == 1;
  if constexpr (!bit && (op & 7) != 6) {
    unknown_opcode(c);
  } else {
    uint8_t w = cb_operation<op>(c, read8(e, a));
    if constexpr (!bit) write8(e, a, w);
  }
  return e.n;
}

constexpr CycleTable make_index_cb_cycles() {
  CycleTable t{};
  for (int op = 0; op < 256; ++op) {
    bool bit = (op >> 6) == 1;
    t[op] = bit ? 20 : (op & 7) == 6 ? 23 : 0;
  }
  return t;
}

extern constexpr CycleTable index_cb_cycles = make_index_cb_cycles();

template <std::size_t... op>
constexpr std::array<IndexCbHandler, 256> make_index_cb_ops(std::index_sequence<op...>) {
  return {&index_cb_instruction<op>...};
}

// IX and IY share the handlers: they get the effective address already formed.
extern constexpr std::array<IndexCbHandler, 256> ddcb_ops =
    make_index_cb_ops(std::make_index_sequence<256>());
extern constexpr std::array<IndexCbHandler, 256> fdcb_ops = ddcb_ops;
