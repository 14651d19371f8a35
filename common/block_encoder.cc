/*
 * Builds a whole frame in the caller's buffer and keeps no state, so a caller can send the same
 * bytes again.
 */
#include "block_encoder.h"

#include <cstring>

#include "protocol_bytes.h"

uint32_t EncodeBlock(uint8_t number, const uint8_t* data, uint16_t length, uint8_t* out) {
  out[0] = SOH;
  out[1] = number;
  out[2] = static_cast<uint8_t>(255 - number);
  out[3] = static_cast<uint8_t>(length & 0xFF);
  out[4] = static_cast<uint8_t>(length >> 8);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + data[i]);
  // The data pointer may be nullptr here, which memcpy must not get even for zero bytes.
  if (length > 0) memcpy(out + 5, data, length);
  out[5 + length] = static_cast<uint8_t>(sum & 0xFF);
  out[6 + length] = static_cast<uint8_t>(sum >> 8);
  return kBlockFrameBytes + length;
}
