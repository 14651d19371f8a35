#include "test_hooks.h"

#include <gtest/gtest.h>

#include "encoding.h"
#include "linkcommon.h"

namespace {

// The library's tests compare the system's own CP932 bytes, whatever locale runs
// them; the encoding tests choose their codeset themselves.
class CodesetOfTheCLocale : public testing::Environment {
 public:
  void SetUp() override { EncodingSelect("ANSI_X3.4-1968"); }
};

testing::Environment* const codesetPinned = testing::AddGlobalTestEnvironment(new CodesetOfTheCLocale);

}  // namespace

std::string sunkBytes;

void ShowToolUsage() { ConsoleText(kConsoleErr, "<usage>"); }

void ReplySink(uint8_t byte) { sunkBytes.push_back(static_cast<char>(byte)); }

void ResetToolState() {
  state = ToolState{};
  StartTransferList();
  sunkBytes.clear();
}
