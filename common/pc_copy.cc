// How a PC copy ends: MuGet's fetched file and MuList's saved listing take their
// target's place only once the run has them whole, and a run that fails leaves the
// target as it was.
#include "encoding.h"
#include "linkcommon.h"
#include "messages.h"
#include "platform.h"

void PlaceCopyOrFail(const char* fileName) {
  char kept[4096];
  switch (PlatformPlaceCopy(kept, sizeof kept)) {
    case kCopyPlaced: return;
    case kCopyFailed: FailFileWrite(fileName);
    case kCopyNoRoom:
      ReportFileError(1, fileName);
      FailRun(kMsgDiskFull);
    case kCopyKept:
      if (kept[0] == '\0') FailFileWrite(fileName);
      ReportFileError(1, fileName);
      FailRunFormat(kMsgCopyKept, UserTextShown(kept).c_str());
    case kCopyOldKept: FailRunFormat(kMsgOldFileKept, UserTextShown(kept).c_str());
  }
}
