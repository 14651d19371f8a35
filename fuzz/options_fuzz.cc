// ParseOptions on a command line made from the input. Input: one mode byte (bit 0:
// the program allows -w, as MuQuit does; bit 1: the user's encoding is UTF-8, so
// names are converted to CP932), then the arguments, separated by NUL bytes.
// The command line starts with "-p<pty slave>" and "-y", so the port step opens a
// harmless device and no key is awaited.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoding.h"
#include "fuzz_child.h"
#include "linkcommon.h"

namespace {

constexpr size_t kMaxArguments = 300;  // room for a 257th name

struct OptionsCase {
  const char* slavePath;
  bool waitAllowed;
  bool utf8;
  std::vector<char*> argv;
};

bool NulWithin(const char* text, size_t size) { return memchr(text, '\0', size) != nullptr; }

void ParseAndCheck(void* context) {
  OptionsCase& c = *static_cast<OptionsCase*>(context);
  state = ToolState{};
  if (!c.utf8) EncodingSelect("ANSI_X3.4-1968");
  ToolDescription tool = {/*readsListFile=*/false, /*waitAllowed=*/c.waitAllowed, /*namesIgnored=*/false};
  ParseOptions(tool, static_cast<int>(c.argv.size() - 1), c.argv.data());
  ChildReady();
  if (state.count < 0 || state.count > kTransferListSize) ChildFinding("count outside 0..256");
  for (int i = 0; i < kTransferListSize; ++i) {
    if (!NulWithin(state.transferList[i].slot, kNameSlotSize)) ChildFinding("a slot without its NUL");
    if (i >= state.count && state.transferList[i].slot[0] != '\0')
      ChildFinding("a slot past the count is in use");
  }
  if (!NulWithin(state.listFilePath, kListPathSize) || !NulWithin(state.devicePath, kListPathSize)) {
    ChildFinding("a path without its NUL");
  }
  if (strcmp(state.devicePath, c.slavePath) != 0) ChildFinding("a port other than the pty was opened");
  if (state.portHandle == kNoPort) ChildFinding("ParseOptions returned without an open port");
  if (state.speed < 2 || state.speed > 8) ChildFinding("a speed code no option gives");
  if (state.yFlag != 1) ChildFinding("-y was lost");
  if (state.waitMs < -1 || (!c.waitAllowed && state.waitMs != -1)) ChildFinding("a wait no option gives");
  Quit(0);
}

// A -p option of the input could name a real device: one that names a path, a tty
// name or a port number 1 to 9 (COM3 included) is pointed at the pty instead. A path
// too long to keep is left alone, since the run ends on it before any port is opened.
std::string Harmless(const std::string& arg, const char* slavePath) {
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/') ||
      tolower(static_cast<unsigned char>(arg[1])) != 'p') {
    return arg;
  }
  const std::string value = arg.substr(2);
  bool ttyName = value.compare(0, 3, "tty") == 0;
  bool path = ttyName || value.find('/') != std::string::npos;
  size_t pathSize = ttyName ? value.size() + 5 : value.size();  // "/dev/" in front
  if (path ? pathSize < kListPathSize : value.find_first_of("123456789") != std::string::npos) {
    return arg.substr(0, 2) + slavePath;
  }
  return arg;
}

}  // namespace

void ShowToolUsage() {
  constexpr ToolDescription kFuzzTool = {/*readsListFile=*/false, /*waitAllowed=*/false,
                                         /*namesIgnored=*/false,
                                         /*ownOptions=*/"", /*name=*/"MuFuzz"};
  ShowUsage(kFuzzTool, true);
}
void ReplySink(uint8_t) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetUp();
  EncodingSelect("UTF-8");  // once here: every child inherits the open conversions
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzPty pty;
  OpenFuzzPty(&pty);
  std::vector<std::string> args = {"MuFuzz", std::string("-p") + pty.slavePath, "-y"};
  const char* text = reinterpret_cast<const char*>(data + 1);
  const char* end = reinterpret_cast<const char*>(data + size);
  while (text < end && args.size() < kMaxArguments) {
    const char* stop = static_cast<const char*>(memchr(text, '\0', static_cast<size_t>(end - text)));
    if (stop == nullptr) stop = end;
    args.push_back(Harmless(std::string(text, stop), pty.slavePath));
    text = stop + 1;
  }
  OptionsCase c = {pty.slavePath, (data[0] & 1) != 0, (data[0] & 2) != 0, {}};
  // Each argument on the heap at its exact size, so a read past its NUL is caught.
  for (const std::string& a : args) c.argv.push_back(strdup(a.c_str()));
  c.argv.push_back(nullptr);
  ChildRun run;
  run.body = ParseAndCheck;
  run.context = &c;
  run.master = pty.master;
  run.echo = kEchoNone;  // reading the command line sends nothing to the handheld
  RunInChild(run);
  for (char* a : c.argv) free(a);
  CloseFuzzPty(&pty);
  return 0;
}
