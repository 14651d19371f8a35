// linkcommon: what all five programs share. The serial port and its byte moving,
// the block protocol with the ZAURUS, the command line, the console and the
// transfer list. Each program defines the two hooks at the bottom; they are bound
// when the program is linked.
#ifndef LINKCOMMON_H
#define LINKCOMMON_H

#include <cstdint>
#include <cstdio>
#include <string>

// ---- Process-wide state ------------------------------------------------------

constexpr int kNameSlotSize = 128;     // a ZAURUS path with its drive and a NUL
constexpr int kPcNameSize = 512;       // a slot's name in the user's encoding, with room to grow
constexpr int kTransferListSize = 256;
constexpr int kListPathSize = 256;
constexpr int kNoPort = -1;             // port handle when no port is open

typedef char NameSlot[kNameSlotSize];

struct ToolState {
  int portHandle = kNoPort;
  int32_t speed = 8;                    // SpeedCode; 8 is 19,200 bps
  char listFilePath[kListPathSize] = {};
  char devicePath[kListPathSize] = {};  // -p/dev/...; empty: the port number names it
  NameSlot transferList[kTransferListSize] = {};
  int32_t count = 0;
  int32_t yFlag = 0;
  int32_t linkEndFlag = 0;
  FILE* openFile = nullptr;
  int64_t byteCounter = 0;
  int32_t waitAllowed = 0;              // set by MuQuit before ParseOptions: -w is its own
  int32_t readsListFile = 0;            // set by MuPut, MuGet, MuErase before ParseOptions
  int32_t listFileLoaded = 0;           // LoadListFile has read the list file
  int32_t waitMs = -1;                  // -w value; -1 when not given
  int32_t namesIgnored = 0;             // set by MuQuit before ParseOptions: it uses no names
  int32_t refusedNames = 0;             // names the handheld would not take (refusal.h)
};

extern ToolState state;

// ---- Serial port -----------------------------------------------------------------

int LinkOpen(int16_t speedCode, int16_t dataBits, int16_t parity, int16_t stopBits,
             int16_t portNumber);
void LinkClose();
uint16_t LinkInputCount();
uint16_t LinkOutputCount();
int LinkReadByte();
int LinkWriteByte(uint8_t byte);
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
int LinkPutByte(uint8_t byte);
// The last byte of what the handheld answers (a block's high checksum byte, EOT,
// ENQ): LinkPutByte after LinkDropWaiting, the drop as late as it can be.
int LinkPutAnsweredByte(uint8_t byte);
// The next count bytes are on their way: waits, waking seldom, while the line
// carries all but the last of them (or as many as one read takes).
void LinkExpectBytes(uint32_t count);
// Pauses for ms milliseconds; ESC ends the run as in every other wait.
void LinkPause(long ms);

// The device that a port number names: port 1 is COM1, which is /dev/ttyS0 here.
void PortDeviceName(int portNumber, char* out, int outSize);
// Bits per second for a SpeedCode; codes outside 0 to 9 give 9600 and store 7.
long SpeedBitsPerSecond(int32_t* speedCode);

// ---- Block protocol --------------------------------------------------------------

constexpr uint8_t SOH = 0x01;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ENQ = 0x05;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t CAN = 0x18;

constexpr int kMaxRefusals = 16;  // answers other than ACK in a row before the run ends

typedef char ReplyCode[3];

int LinkSendBlock(const uint8_t* data, uint16_t length, uint8_t blockNumber);
int LinkSendCommand(const char* text);
int LinkSendRequest(const char* text);
// Reads a reply to its EOT, acknowledging each block read in full; a reply with a
// damaged block ends the run once it has been read. code gets the last block's
// code, or "---" when the reply has no block.
int LinkReceiveReply(char* code);
// A fetch (MuGet's file, MuList's listing) whose reply came damaged but complete
// up to its EOT is tried again from its opening command, this many tries in all.
constexpr int kFetchTries = 3;
// Reads a reply as LinkReceiveReply does, but a reply that was damaged and yet
// complete does not end the run: false, and the payload handed on is not to be used.
bool LinkReceiveWholeReply(char* code);
// After the damaged reply of a fetch's try tryNumber (from 1): a note on the console
// and in the wire trace that the fetch is tried again; the last try's damage ends the
// run with the damaged-data message.
void NoteDamagedFetch(int tryNumber);
// Ends the PC's message after its last block: EOT, wait for ACK, ENQ.
int LinkEndMessage();
bool IsAccepted(const char* code);  // the reply code is "DOK"
// An opening command and its reply: true when the handheld answered "DOK".
bool LinkCommandAccepted(const char* command, char* code);
// The LinkEnd exchange: "CLE" and its reply, whose code nobody examines.
void LinkEndExchange(char* code);

// ---- Front end -------------------------------------------------------------------

void ShowBanner(const char* toolName, const char* version, const char* year);
void ShowUsage(const char* toolName, bool namesOptional);
void ParseOptions(int argc, char** argv);
int32_t CurrentSpeedCode();
[[noreturn]] void Quit(int exitCode);
// Kind 1: the file cannot be written; kind 2: it cannot be read. Standard output's
// pending text goes out first.
void ReportFileError(int kind, const char* fileName);
// ReportFileError of kind 1 or 2, then exit code 1; a copy not yet placed goes with
// the run.
[[noreturn]] void FailFileWrite(const char* fileName);
[[noreturn]] void FailFileRead(const char* fileName);
// Prints a message on standard error and ends the run with exit code 1.
[[noreturn]] void FailRun(const char* message);
[[noreturn]] void FailRunFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Exit code 1 once the reason has been shown; on a terminal the line the cursor
// stands in is ended first. Every failed run ends here.
[[noreturn]] void ExitFailed();

// ---- PC copies --------------------------------------------------------------------
// A file the run writes (MuGet's fetched file, MuList's -f listing) is a copy started
// with PlatformStartCopy, which takes the file's place only at the end.

// Puts the copy in its target's place, or ends the run as FailFileWrite does (with
// the target as it was, or, where only writing into it failed, naming the complete
// copy that is kept).
void PlaceCopyOrFail(const char* fileName);

// ---- Transfer list ---------------------------------------------------------------

// Reads the list file once (a second call does nothing). In a locale whose encoding
// is converted, a list file that is valid UTF-8 and holds a non-ASCII byte is taken
// as UTF-8 (a saved listing, being Shift-JIS, never is) and its names converted to
// CP932; a name CP932 cannot hold ends the run with a message naming it.
void LoadListFile();
// Adds prefix + text as the next NameSlot; a 257th name or one longer than a slot
// holds ends the run with a message.
void AppendNameSlot(const char* prefix, const char* text);
void UpperCaseNames(NameSlot* list, int32_t count);
// MuPut, MuGet and MuErase: LoadListFile, UpperCaseNames, and when no name is left
// the tool's usage text and exit code 1.
void PrepareTransferList();
const char* NameWithoutDrive(int slotIndex);
// The PC file's name for a slot: the name behind the drive, in the user's encoding
// (so a Shift-JIS name is a UTF-8 file name in a UTF-8 locale). A name that has no
// form there ends the run with a message naming it. False when it does not fit.
bool PcFileName(int slotIndex, char* out, size_t outSize);
// A PC file must lie in the current folder and be no hidden file, and its name
// must hold no control byte: a name from the handheld (or a saved listing) may
// reach nothing else, such as .profile or .netrc, and put nothing on a terminal
// when a file list is shown. False for an empty name, a name that begins with "."
// (so also "." and ".."), or one that holds "/" or a byte below 0x20 or 0x7F.
bool IsPlainPcName(const char* name);
// True when PC file names are left in CP932, as the slots hold them.
bool PcNamesAreCp932();

// ---- Console ---------------------------------------------------------------------
// Every console write of the system goes through these. The text is CP932; in a
// locale whose encoding is another (UTF-8, EUC-JP) it is written converted, to a
// terminal, a pipe or a file alike; in the C locale its bytes pass unchanged.

enum ConsoleStream { kConsoleOut, kConsoleErr };
void ConsoleWrite(ConsoleStream stream, const char* bytes, size_t length);
// Bytes from outside (the listing): a terminal is shown their control bytes other
// than tab, CR and LF in caret form (^[ for ESC); a pipe or a file gets every byte.
void ConsoleWriteShown(ConsoleStream stream, const char* bytes, size_t length);
// A name from outside as a text on that stream shows it, by the same rule.
std::string ConsoleShown(ConsoleStream stream, const char* text);
// MuPut, MuGet and MuErase: "\n", the name, "\t" and what is being done with it, on
// standard output, flushed.
void ShowNameLine(const char* name, const char* doing);
// Before a message about a name: a name's line on standard output is ended with a
// line feed (to a terminal, a pipe or a file alike), so that each name keeps a line
// of its own; otherwise, as ConsoleEndLine, a terminal's open line is ended.
void ConsoleFinishNameLine();
void ConsoleText(ConsoleStream stream, const char* text);
void ConsolePrintf(ConsoleStream stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void ConsoleFlush(ConsoleStream stream);
// Ends the line the cursor stands in, if the run's last text on a terminal left it
// inside one, so that the shell's prompt does not overwrite it. Pipes and files get
// nothing.
void ConsoleEndLine();
// The bytes that text becomes on that stream, for the one writer that cannot come
// here: the signal handler. Cut to fit outSize.
void ConsoleRender(ConsoleStream stream, const char* text, char* out, size_t outSize);

// ---- The hooks every program defines ----------------------------------------------

void ShowToolUsage();
void ReplySink(uint8_t byte);

#endif
