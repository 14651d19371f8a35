// The whole reply path: LinkReceiveReply fed from the handheld's end of a
// pseudo-terminal, in a child process per input (reply_fuzz drives the decoder
// alone, in process). Input: one mode byte (bit 0: receive two replies in a row),
// then the bytes the handheld sends. Each reply gets EOT and a closing byte after
// the input, so a reply that never ends on its own still ends; a block cut short
// ends at the time-out.
#include <cstdlib>
#include <string>

#include "fuzz_child.h"
#include "linkcommon.h"

namespace {

size_t sunkBytes = 0;

struct ReplyCase {
  const char* slavePath;
  size_t sent;
  bool twice;
};

void ReceiveReplies(void* context) {
  const ReplyCase& c = *static_cast<const ReplyCase*>(context);
  state = ToolState{};
  snprintf(state.devicePath, sizeof state.devicePath, "%s", c.slavePath);
  LinkOpen(8, 1, 2, 0, 1);
  ChildReady();
  // On the heap, so that a write past the three code bytes is caught.
  char* code = static_cast<char*>(malloc(sizeof(ReplyCode)));
  LinkReceiveReply(code);
  if (c.twice) LinkReceiveReply(code);
  if (sunkBytes > c.sent) ChildFinding("ReplySink got more bytes than the handheld sent");
  free(code);
  Quit(0);
}

}  // namespace

void ShowToolUsage() {}
void ReplySink(uint8_t) { ++sunkBytes; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool twice = (data[0] & 1) != 0;
  std::string feed(reinterpret_cast<const char*>(data + 1), size - 1);
  for (int i = twice ? 2 : 1; i > 0; --i) {
    feed += static_cast<char>(EOT);
    feed += static_cast<char>(ENQ);
  }
  FuzzPty pty;
  OpenFuzzPty(&pty);
  ReplyCase c = {pty.slavePath, feed.size(), twice};
  ChildRun run;
  run.body = ReceiveReplies;
  run.context = &c;
  run.master = pty.master;
  run.feed = reinterpret_cast<const uint8_t*>(feed.data());
  run.feedSize = feed.size();
  run.echo = ACK;  // taking a reply, the PC only ever acknowledges
  RunInChild(run);
  CloseFuzzPty(&pty);
  return 0;
}
