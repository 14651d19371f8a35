// Reading the command line into the state record; nothing is opened here.
#include "arguments.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "encoding.h"
#include "messages.h"
#include "platform_home.h"
#include "refusal.h"
#include "run_end.h"
#include "run_state.h"
#include "tool_hooks.h"
#include "transfer_list.h"
#include "usage.h"

namespace {

// Reads a decimal number the way %d would: white space, a sign, then digits; stops
// at the first other character. False when there are no digits.
bool ReadDecimal(const char* text, long* value) {
  const char* p = text;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  long v = 0;
  for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (v < 100000000) v = v * 10 + (*p - '0');  // saturates far above any speed or port
  }
  *value = negative ? -v : v;
  return true;
}

// -s alone is 9,600 bps. Any other value must read as one of the speeds the port
// is set to (reading stops at the first character that is no digit); a speed the
// tools cannot set would otherwise run silently at another one.
int32_t SpeedCodeFor(const char* value) {
  long bps = 0;
  if (*value == '\0') return 7;
  if (ReadDecimal(value, &bps)) {
    switch (bps) {
      case 19200: return 8;
      case 9600: return 7;
      case 4800: return 6;
      case 2400: return 5;
      case 1200: return 4;
      case 600: return 3;
      case 300: return 2;
      default: break;
    }
  }
  FailRunFormat(kMsgSpeedBad, UserTextShown(value).c_str());
}

[[noreturn]] void FailUsage() {
  ShowToolUsage();
  ExitFailed();
}

// An argument that is no option of the program: named on a line of its own, then
// the usage.
[[noreturn]] void FailNotAnOption(const ToolDescription& tool, const char* arg) {
  ConsolePrintf(kConsoleErr, kMsgNotAnOption, ConsoleShown(kConsoleErr, UserTextShown(arg).c_str()).c_str(),
                tool.name);
  FailUsage();
}

// --help and --version end a run that opened nothing; a text that could not all be
// written is exit 1.
[[noreturn]] void EndShown() {
  EndRunIfOutputLost();
  ConsoleEndLine();
  exit(0);
}

// --help: the usage on standard output, and what the long options do.
[[noreturn]] void ShowHelp(const ToolDescription& tool) {
  SendUsageToOutput();
  ShowToolUsage();
  ConsoleText(kConsoleOut, kTxtUsageLongOptions);
  if (!tool.namesIgnored) ConsoleText(kConsoleOut, kTxtUsageDashDash);
  ConsoleText(kConsoleOut, "\n");
  EndShown();
}

[[noreturn]] void ShowVersion(const ToolDescription& tool) {
  ConsolePrintf(kConsoleOut, kTxtVersion, tool.name, ZL_VERSION);
  EndShown();
}

// A letter of the program's options, in either case; the end of the argument (a
// lone "-" or "/") counts as one, as it is read as an option.
bool IsOptionLetter(char letter, const ToolDescription& tool) {
  letter = static_cast<char>(tolower(static_cast<unsigned char>(letter)));
  return letter == '\0' || strchr("efspy", letter) != nullptr || (letter == 'w' && tool.waitAllowed) ||
         strchr(tool.ownOptions, letter) != nullptr;
}

// The options whose value may be a path.
bool TakesPath(char letter, const ToolDescription& tool) {
  letter = static_cast<char>(tolower(static_cast<unsigned char>(letter)));
  return letter == 'f' || letter == 'p' || (letter == 'd' && strchr(tool.ownOptions, 'd') != nullptr);
}

// "/" and text holding another "/" is a path (/etc/hosts, /home/me/a.txt), never an
// option letter with text after it; only an option whose value is a path written
// joined to it (/p/dev/ttyUSB0, /f/home/me/list, /d/srv/zb, /d~/zb) stays one.
bool IsSlashPath(const char* arg, const ToolDescription& tool) {
  return arg[0] == '/' && strchr(arg + 1, '/') != nullptr &&
         !(TakesPath(arg[1], tool) && (arg[2] == '/' || arg[2] == '~'));
}

// What the program reads as one of its options, "--" and a lone "-" or "/" included.
bool IsOptionForm(const char* arg, const ToolDescription& tool) {
  return arg[0] == '-' || (arg[0] == '/' && !IsSlashPath(arg, tool) && IsOptionLetter(arg[1], tool));
}

// An empty -p or -f whose value was written apart from it (-p /dev/ttyUSB0, -f
// list.txt): the next argument is a name or a path where the program has no option.
// Nothing is guessed; the run ends with the right form and the usage.
void RefuseValueApart(const char* option, int i, int argc, char** argv, const ToolDescription& tool) {
  if (i + 1 >= argc || IsOptionForm(argv[i + 1], tool)) return;
  std::string shownOption = UserTextShown(option);
  ConsolePrintf(kConsoleErr, kMsgValueApart, shownOption.c_str(), shownOption.c_str(),
                ConsoleShown(kConsoleErr, UserTextShown(argv[i + 1]).c_str()).c_str());
  FailUsage();
}

// A leading "~" as the shell expands it in a word of its own, which it cannot see
// joined to an option letter (-d~/zb): "~" and "~/..." the user's home folder,
// "~user" and "~user/..." that user's. A user nobody knows ends the run rather than
// naming a folder "~user".
std::string HomeExpanded(const char* value) {
  if (value[0] != '~') return value;
  const char* end = strchr(value, '/');
  if (end == nullptr) end = value + strlen(value);
  std::string user(value + 1, end);
  std::string home;
  if (!PlatformHomeFolder(user, &home)) {
    std::string shown = ConsoleShown(kConsoleErr, UserTextShown(value).c_str());
    if (user.empty()) FailRunFormat(kMsgNoHome, shown.c_str());
    FailRunFormat(kMsgNoSuchUser, shown.c_str(),
                  ConsoleShown(kConsoleErr, UserTextShown(user.c_str()).c_str()).c_str());
  }
  return home + end;
}

// A name as the name rule takes it. MuPut's may be a PC path: the folder part (up to
// the last "/") stays as typed, beside the slot, which takes the base name.
void AddName(const ToolDescription& tool, const char* arg) {
  const char* slash = tool.namesArePcPaths ? strrchr(arg, '/') : nullptr;
  std::string folder = slash != nullptr ? std::string(arg, slash + 1) : "";
  const char* base = slash != nullptr ? slash + 1 : arg;
  // The handheld's names are CP932, whatever the user's encoding. A name that
  // cannot be one of them is named and left out, so that every such name is named
  // before the port opens and the run goes on with the others.
  std::string name;
  if (!UserTextToCp932(base, &name)) {
    NoteRefusal(kMsgNameNotCp932, name.c_str());
    return;
  }
  // A PC file whose name holds a control character has no handheld name.
  if (tool.namesArePcPaths && std::any_of(base, base + strlen(base), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      })) {
    NoteRefusal(kMsgNotHandheldName, name.c_str());
    return;
  }
  const char* drive = strchr(name.c_str(), ':') != nullptr ? "" : "S1:";
  if (strlen(drive) + name.size() >= static_cast<size_t>(kNameSlotSize)) {
    NoteRefusal(kMsgNameTooLong, (drive + name).c_str());
    return;
  }
  NameRecord& record = AppendNameSlot(drive, name.c_str());
  record.pcFolder = folder;
  record.converted = EncodingConverts();
  // The PC file is looked for by the bytes typed (":" is never part of a character).
  const char* colon = strchr(base, ':');
  record.givenPcName = colon != nullptr ? colon + 1 : base;
  if (tool.namesArePcFiles && RefuseNameWithoutPcFile(state.count - 1)) DropLastName();
}

void CopyLimited(char* out, const char* value, const char* tooLongMessage) {
  if (strlen(value) >= static_cast<size_t>(kListPathSize)) {
    FailRunFormat(tooLongMessage, UserTextShown(value).c_str());
  }
  strcpy(out, value);
}

bool IsComPort(const char* value) {
  return strlen(value) == 4 && tolower(static_cast<unsigned char>(value[0])) == 'c' &&
         tolower(static_cast<unsigned char>(value[1])) == 'o' &&
         tolower(static_cast<unsigned char>(value[2])) == 'm' && value[3] >= '1' && value[3] <= '9';
}

// What a -p value or MU_PORT names: a device path when it holds "/" (a relative one
// from the current folder), /dev/<value> for a name that begins with "tty", ports 1
// to 9 for COM1 to COM9 in either case, else a port number. Sets the device path or
// the port number; false when the value names none of these.
bool ReadPortValue(const char* value, long* portNumber) {
  if (strchr(value, '/') != nullptr) {
    CopyLimited(state.devicePath, value, kMsgPortPathTooLong);
    return true;
  }
  if (strncmp(value, "tty", 3) == 0) {
    std::string path = std::string("/dev/") + value;
    CopyLimited(state.devicePath, path.c_str(), kMsgPortPathTooLong);
    return true;
  }
  long number = 0;
  if (IsComPort(value)) {
    number = value[3] - '0';
  } else if (!ReadDecimal(value, &number)) {
    return false;
  }
  *portNumber = number;
  state.devicePath[0] = '\0';
  return true;
}

// A device path, or a port number from 1 to 9.
bool IsPortNamed(long portNumber) {
  return state.devicePath[0] != '\0' || (portNumber >= 1 && portNumber <= 9);
}

}  // namespace

PortChoice ReadArguments(const ToolDescription& tool, int argc, char** argv) {
  PortChoice port;
  bool optionsEnded = false;  // after "--" every argument is a name
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (optionsEnded || (arg[0] != '-' && arg[0] != '/')) {
      if (!tool.namesIgnored) AddName(tool, arg);
      continue;
    }
    if (IsSlashPath(arg, tool)) {
      if (!tool.namesArePcPaths) {
        FailRunFormat(kMsgPathNotOption, ConsoleShown(kConsoleErr, UserTextShown(arg).c_str()).c_str());
      }
      AddName(tool, arg);
      continue;
    }
    if (strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    if (strcmp(arg, "--help") == 0) ShowHelp(tool);
    if (strcmp(arg, "--version") == 0) ShowVersion(tool);
    const char* value = arg[1] != '\0' ? arg + 2 : arg + 1;
    long number = 0;
    switch (tolower(static_cast<unsigned char>(arg[1]))) {
      case 'e': state.linkEndFlag = 1; break;
      case 'y': state.yFlag = 1; break;
      case 'f':
        if (*value == '\0') RefuseValueApart(arg, i, argc, argv, tool);
        CopyLimited(state.listFilePath, HomeExpanded(value).c_str(), kMsgListPathTooLong);
        break;
      case 's': state.speed = SpeedCodeFor(value); break;
      case 'p':
        if (*value == '\0') RefuseValueApart(arg, i, argc, argv, tool);
        // -p alone keeps the port; a value must name one.
        if (ReadPortValue(HomeExpanded(value).c_str(), &port.number)) {
          port.given = true;
        } else if (*value != '\0') {
          FailRunFormat(kMsgPortNumber, ConsoleShown(kConsoleErr, UserTextShown(value).c_str()).c_str());
        }
        break;
      case 'd':
        if (strchr(tool.ownOptions, 'd') == nullptr) FailNotAnOption(tool, arg);
        // A folder is often a shell path (-d ~/zbackup), which the shell expands only
        // as a word of its own: -d alone takes the next argument, which must not be
        // one of the program's options.
        if (*value == '\0' && i + 1 < argc) {
          if (IsOptionForm(argv[i + 1], tool)) {
            std::string shown = UserTextShown(arg);
            FailRunFormat(kMsgFolderNeeded, shown.c_str(), shown.c_str());
          }
          value = argv[++i];
        }
        CopyLimited(state.pcFolder, HomeExpanded(value).c_str(), kMsgFolderPathTooLong);
        break;
      case 'u':
        if (strchr(tool.ownOptions, 'u') == nullptr) FailNotAnOption(tool, arg);
        state.updateOnly = 1;
        break;
      case 'n':
        if (strchr(tool.ownOptions, 'n') == nullptr) FailNotAnOption(tool, arg);
        state.dryRun = 1;
        break;
      case 'w':
        if (!tool.waitAllowed) FailNotAnOption(tool, arg);
        state.waitMs = ReadDecimal(value, &number) ? (number < 0 ? 0 : number) : 1000;
        break;
      default: FailNotAnOption(tool, arg);
    }
  }
  return port;
}

int16_t PortToOpen(const PortChoice& choice) {
  long portNumber = choice.number;
  // A user with an adapter names it once in the environment; -p still wins.
  const char* portSetting = getenv("MU_PORT");
  if (!choice.given && portSetting != nullptr && *portSetting != '\0' &&
      (!ReadPortValue(portSetting, &portNumber) || !IsPortNamed(portNumber))) {
    FailRunFormat(kMsgPortSettingBad, UserTextShown(portSetting).c_str());
  }
  if (!IsPortNamed(portNumber)) {
    char text[24];
    (void)snprintf(text, sizeof text, "%ld", portNumber);
    FailRunFormat(kMsgPortNumber, text);
  }
  return static_cast<int16_t>(portNumber);
}
