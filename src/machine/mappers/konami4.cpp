#include "machine/mappers/mapper_board.h"

// Registers at the first address of each region.
static int konami4_region(uint16_t a) {
  if ((a & 0x1FFF) != 0) return -1;
  return (a - 0x4000) >> 13;
}

const MapperBoard konami4_board = {"KONAMI4/8kB", false, false, konami4_region};
