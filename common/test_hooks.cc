#include "test_hooks.h"

#include "linkcommon.h"

std::string sunkBytes;
int usageCalls = 0;

void ShowToolUsage() {
  ++usageCalls;
  ConsoleText(kConsoleErr, "<usage>");
}

void ReplySink(uint8_t byte) { sunkBytes.push_back(static_cast<char>(byte)); }

void ResetToolState() {
  state = ToolState{};
  sunkBytes.clear();
  usageCalls = 0;
}
