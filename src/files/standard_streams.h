// Standard input, output and error that a program was started without.
#pragma once

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, before anything else is
// opened: otherwise the first files the program opens would become its standard streams, and
// its messages would be written into them.
void open_missing_standard_streams();
