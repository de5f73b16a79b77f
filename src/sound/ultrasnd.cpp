#include "sound/ultrasnd.h"

#include <climits>
#include <cstdint>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int digit_of(char c, int base) {
  int d = 99;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d < base ? d : -1;
}

// One number the way a scanf conversion reads it: leading white space, a sign, for base 16
// an optional "0x", then at least one digit. Advances `p` only past what it has read.
bool read_number(const char*& p, int base, int64_t limit, int64_t& value) {
  const char* q = p;
  while (is_space(*q)) ++q;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (base == 16 && q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && digit_of(q[2], 16) >= 0) q += 2;
  if (digit_of(*q, base) < 0) return false;
  int64_t v = 0;
  for (int d; (d = digit_of(*q, base)) >= 0; ++q) v = v > limit ? v : v * base + d;
  if (v > limit) v = limit;
  value = negative ? -v : v;
  p = q;
  return true;
}

// ",number": the separator must follow at once, as in the format.
bool read_field(const char*& p, int& field) {
  if (*p != ',') return false;
  ++p;
  int64_t v;
  if (!read_number(p, 10, INT_MAX, v)) return false;
  field = int(v);
  return true;
}

}  // namespace

UltrasndSettings parse_ultrasnd(const char* text) {
  UltrasndSettings u;
  if (!text) return u;
  const char* p = text;
  int64_t port;
  if (!read_number(p, 16, UINT32_MAX, port)) return u;
  // A negative hexadecimal number reads as its 32-bit pattern, as it would in C.
  u.port = uint32_t(port);
  int* fields[] = {&u.playback_dma, &u.record_dma, &u.gf1_irq, &u.midi_irq};
  for (int* f : fields)
    if (!read_field(p, *f)) break;
  return u;
}
