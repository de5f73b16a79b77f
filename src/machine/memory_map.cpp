#include "machine/memory_map.h"

// Re-points the two read windows of 16 KB page p at the slot it shows now.
static void refresh_page(MemoryMap& m, int p) {
  int primary = m.primary_slot[p];
  int secondary = primary == 3 ? m.secondary_slot[p] : 0;
  m.page_writable[p] = primary == 3 && secondary == 2 && m.slot_pages[3][2][2 * p] != m.empty_page;
  m.read_pages[2 * p] = m.slot_pages[primary][secondary][2 * p];
  m.read_pages[2 * p + 1] = m.slot_pages[primary][secondary][2 * p + 1];
}

void select_slots(MemoryMap& m, uint8_t value) {
  if (value == m.slot_select) return;
  m.slot_select = value;
  for (int p = 0; p < 4; ++p) {
    m.primary_slot[p] = (value >> (2 * p)) & 3;
    refresh_page(m, p);
  }
}

void write_secondary_slot(MemoryMap& m, uint8_t value) {
  if (value == m.secondary_slot_register) return;
  m.secondary_slot_register = value;
  for (int p = 0; p < 4; ++p) {
    m.secondary_slot[p] = (value >> (2 * p)) & 3;
    if (m.primary_slot[p] == 3) refresh_page(m, p);
  }
}
