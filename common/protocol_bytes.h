// The control bytes of the line protocol: a block starts with SOH, a message ends
// with EOT, the turn passes with ENQ, and each block or EOT is answered by one byte.
// Owns: nothing else.
// Calls: nothing.
#ifndef PROTOCOL_BYTES_H
#define PROTOCOL_BYTES_H

#include <cstdint>

constexpr uint8_t SOH = 0x01;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ENQ = 0x05;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CAN = 0x18;

#endif
