#include "machine/mappers/mapper_board.h"

// Every address of a region is its bank register.
static int konami8_region(uint16_t a) { return (a - 0x4000) >> 13; }

const MapperBoard konami8_board = {"KONAMI/8kB", false, true, konami8_region};
