// The serial port: opening and closing it, and moving bytes with a bounded,
// keyboard-watching wait in front of every read and write.
// Owns: the open port's device name, its read buffer and the time-out.
// Calls: run_end (a wait that fails ends the run), run_state, wire_trace, encoding,
// messages, line_settings and platform.
#ifndef SERIAL_PORT_H
#define SERIAL_PORT_H

#include <cstdint>

// Opens the port that state.devicePath, else portNumber, names with these settings,
// or ends the run with a message saying why it cannot.
void LinkOpen(int16_t speedCode, int16_t dataBits, int16_t parity, int16_t stopBits, int16_t portNumber);
void LinkClose();
uint16_t LinkInputCount();
uint16_t LinkOutputCount();
// The next byte from the handheld, read without a wait: one must be waiting.
int LinkReadByte();
// The next byte from the handheld, within the time-out.
int LinkGetByte();
// The moment from which a wait for the handheld has lasted too long, counted from now.
long long LinkDeadline();
// LinkGetByte against a deadline set earlier: bytes that do not move an exchange
// on must not keep putting the time-out off.
int LinkGetByteBefore(long long deadline);
// How long the line takes to carry count bytes at its speed.
long long LinkLineTimeUs(uint32_t count);
// Drops the bytes already waiting (a bounded number): they came before the block,
// EOT or ENQ about to go out, so they cannot answer it.
void LinkDropWaiting();
// Writes once the transmit queue has drained: nothing is written while an earlier
// byte is still queued. LinkPutBytes hands all count bytes to the driver at once
// (a block up to its last byte), waiting only while the driver has no room.
void LinkPutByte(uint8_t byte);
void LinkPutBytes(const uint8_t* bytes, uint32_t count);
// The last byte of what the handheld answers (a block's high checksum byte, EOT,
// ENQ): LinkPutByte after LinkDropWaiting, the drop as late as it can be.
void LinkPutAnsweredByte(uint8_t byte);
// The next count bytes are on their way: waits, waking seldom, while the line
// carries all but the last of them (or as many as one read takes).
void LinkExpectBytes(uint32_t count);
// Pauses for ms milliseconds; ESC ends the run as in every other wait.
void LinkPause(long ms);

// The device that a port number names: port 1 is COM1, which is /dev/ttyS0 here.
void PortDeviceName(int portNumber, char* out, int outSize);
// Bits per second for a SpeedCode; codes outside 0 to 9 give 9600 and store 7.
long SpeedBitsPerSecond(int32_t* speedCode);

#endif
