// A block's bytes on the wire, worked out without the port: SOH, the block number
// and its complement, the length of the data (low byte first), the data (the code
// and then the payload), and the checksum, the data bytes summed in 16 bits (low
// byte first). The same format runs in both directions, so the reply decoder reads
// what this writes.
// Owns: nothing.
// Calls: protocol_bytes.
#ifndef BLOCK_ENCODER_H
#define BLOCK_ENCODER_H

#include <cstdint>

constexpr uint32_t kBlockFrameBytes = 7;  // SOH, number, complement, length, checksum
constexpr uint32_t kMaxBlockBytes = kBlockFrameBytes + 0xFFFF;

// Writes the block that carries length bytes of data as block number into out,
// which has room for kBlockFrameBytes + length bytes, and returns that count. data
// may be nullptr when length is 0.
uint32_t EncodeBlock(uint8_t number, const uint8_t* data, uint16_t length, uint8_t* out);

#endif
