// Choosing the sound driver at host start-up.
#pragma once
#include "sound/sound_state.h"

struct Machine;

BlasterSettings parse_blaster(const char* text);  // the BLASTER value; null: all 0
// The "-sound" value as detection takes it: below 0 none (0), above 5 detect (255).
int sound_mode(int option);
// Prints "Detecting sound card... " and the result; afterwards m.sound_driver is never null.
void select_sound_driver(Machine& m);
// The result line of a driver's init: "Not found", "PC Speaker found" or the card and port.
void print_driver_result(int result);
