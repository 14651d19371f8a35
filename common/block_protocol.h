// The block protocol: framed, checksummed blocks, each answered by one byte, and the
// turns of a message (blocks, EOT, ACK, ENQ) and of the reply that follows it.
// Owns: the reply decoder of the run and the bytes of the block being sent.
// Calls: serial_port, block_encoder, reply_decoder, run_end, console (a fetch's note
// that it is tried again), wire_trace, messages, protocol_bytes and tool_hooks
// (ReplySink, for the replies the tools read).
#ifndef BLOCK_PROTOCOL_H
#define BLOCK_PROTOCOL_H

#include <cstdint>

constexpr int kMaxRefusals = 16;  // answers other than ACK in a row before the run ends

typedef char ReplyCode[3];

// Sends one block until the handheld answers ACK; kMaxRefusals other answers in a
// row end the run.
void LinkSendBlock(const uint8_t* data, uint16_t length, uint8_t blockNumber);
// A command ("CFD") is its letters; a request ("RFDS1:MEMO.TXT") carries its NUL.
// Each is one block, then the end of the message.
void LinkSendCommand(const char* text);
void LinkSendRequest(const char* text);
// Reads a reply to its EOT, acknowledging each block read in full; a reply with a
// damaged block ends the run once it has been read. code gets the last block's
// code, or "---" when the reply has no block. Returns the byte that closes the reply.
int LinkReceiveReply(char* code);
// A fetch (MuGet's file, MuList's listing) whose reply came damaged but complete
// up to its EOT is tried again from its opening command, this many tries in all.
constexpr int kFetchTries = 3;
// Reads a reply as LinkReceiveReply does, but a reply that was damaged and yet
// complete does not end the run: false, and what it handed on is not to be used.
bool LinkReceiveWholeReply(char* code);
// The same, with the payload handed to sink instead of the ReplySink hook: a reply
// that the library reads for itself (a pattern's listing) never reaches the tool.
bool LinkReceiveWholeReply(char* code, void (*sink)(uint8_t byte));
// After the damaged reply of a fetch's try tryNumber (from 1): a note on the console
// and in the wire trace that the fetch is tried again; the last try's damage ends the
// run with the damaged-data message.
void NoteDamagedFetch(int tryNumber);
// Ends the PC's message after its last block: EOT, wait for ACK, ENQ.
void LinkEndMessage();
bool IsAccepted(const char* code);  // the reply code is "DOK"
// An opening command and its reply: true when the handheld answered "DOK".
bool LinkCommandAccepted(const char* command, char* code);
// The LinkEnd exchange: "CLE" and its reply, whose code nobody examines.
void LinkEndExchange(char* code);

#endif
