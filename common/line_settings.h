// The line settings LinkOpen asks the port for, worked out from its arguments.
// Owns: nothing.
// Calls: nothing.
#ifndef LINE_SETTINGS_H
#define LINE_SETTINGS_H

#include <cstdint>

struct LineSettings {
  long bitsPerSecond;
  int dataBits;  // 7 or 8
  char parity;   // 'N', 'O' or 'E'
  int stopBits;  // 1 or 2
};

// Stores the SpeedCode put in force back into speedCode (7 for a code outside 0 to 9).
LineSettings LineSettingsFor(int32_t* speedCode, int16_t dataBits, int16_t parity, int16_t stopBits);

#endif
