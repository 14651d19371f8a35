// MuGet: fetches ZAURUS files into PC files. A PC file is only ever replaced by a
// complete, undamaged copy: the data go to a temporary copy first, which takes the
// file's place only once the reply has ended well.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoding.h"
#include "expansion.h"
#include "linkcommon.h"
#include "messages.h"
#include "pc_copy.h"
#include "progress.h"
#include "refusal.h"
#include "tool_descriptions.h"

namespace {

const char* currentPcName = "";  // for the message when a write fails

// The PC files this run has written or found up to date, and the handheld name
// each came from. CP932 has pairs of codes for one character (87 90 and 81 E0 both
// stand for U+2252), so two handheld names can give one PC file where names are
// converted.
struct Written {
  std::string target;
  std::string name;
};
std::vector<Written> written;

const Written* WrittenBefore(const char* target) {
  for (const Written& w : written) {
    if (w.target == target) return &w;
  }
  return nullptr;
}

// One try at a name's fetch: "CFU" and, on "DOK", the request, into a fresh copy
// of target. False when a reply came damaged, the copy then dropped; else the copy
// is placed when the handheld sent the file, dropped when it refused.
bool TryFetch(const char* name, const char* pcName, const char* target, const ListingFacts& facts,
              char* code) {
  state.openFile = StartCopyOrFail(target, pcName);
  LinkSendCommand("CFU");
  bool whole = LinkReceiveWholeReply(code);
  bool accepted = whole && IsAccepted(code);
  if (accepted) {
    char request[256];
    (void)snprintf(request, sizeof request, "RFU%s", name);
    ShowNameLine(name, kTxtReceiving);
    LinkSendRequest(request);
    state.byteCounter = 0;
    // With the size from a listing, the count shows as count and total the way
    // MuPut shows them.
    ProgressStart(facts.sizeKnown ? facts.size : -1);
    whole = LinkReceiveWholeReply(code);
    if (whole) ProgressEnd(state.byteCounter);
  }
  state.openFile = nullptr;  // the copy's stream is closed with the copy
  // A request's reply whose last code is not "DOK" is a refusal even when it
  // carried data (a handheld that cuts a file short ends with "DNG"): the PC's own
  // file stays as it was.
  if (!whole || !accepted || !IsAccepted(code)) {
    DropCopy();
    return whole;
  }
  // The file's own date, as the listing showed it; without one it keeps today's.
  // A file that came in another size than listed changed since: the listed date
  // is not this content's. The copy takes it before it is flushed and placed; a
  // time that cannot be set (a file of another owner, written in place) leaves the
  // file as exact as it is, only dated today: the next -u fetches it again.
  time_t when = 0;
  bool asListed = !facts.sizeKnown || facts.size == state.byteCounter;
  if (asListed && ListingLocalTime(facts, &when)) SetCopyTime(when);
  PlaceCopyOrFail(pcName);
  return true;
}

}  // namespace

void ShowToolUsage() { ShowUsage(kMuGetTool, false); }

// The first write that fails ends the run: the copy can no longer be exact, so
// there is no reason to read the rest.
void ReplySink(uint8_t byte) {
  if (state.openFile != nullptr && fputc(byte, state.openFile) == EOF) FailCopyWrite(currentPcName);
  ++state.byteCounter;
  if ((state.byteCounter & 0xFF) == 0) ProgressShow(state.byteCounter);
}

int main(int argc, char** argv) {
  StartRun();
  ShowBanner(kTxtMuGet, "1.3", "1995");
  ParseOptions(kMuGetTool, argc, argv);
  PrepareTransferList();
  // A dry run writes nothing, so a folder that is missing stays missing: all its
  // names would be fetched.
  bool folderThere = EnterPcFolder(!state.dryRun, state.dryRun);
  ExpandWildcardNames(FindHandheldMatches);
  ReplyCode code = {'-', '-', '-'};
  for (int i = 0; i < state.count; ++i) {
    const NameRecord& record = state.transferList[i];
    const char* name = record.slot;
    const char* pcName = NameWithoutDrive(i);
    const ListingFacts& facts = record.facts;
    char target[kPcNameSize];
    if (!ChooseCopyTarget(i, folderThere, target, sizeof target)) FailFileWrite(pcName);
    // The same name twice is fetched twice, as always; another name must not
    // write over what this run fetched, or found up to date.
    const Written* before = WrittenBefore(target);
    if (before != nullptr && before->name != name) {
      NoteRefusal(kMsgSamePcName, name, before->name.c_str(), UserTextShown(target).c_str());
      continue;
    }
    if (state.updateOnly && folderThere && PcFileAsListed(facts, target)) {
      if (!state.dryRun) ShowNameLine(name, kTxtUpToDate);
      TallyUpToDate();
      if (before == nullptr) written.push_back({target, name});
      continue;
    }
    // -n decides as the run does and skips only the transfer: the target is tried as
    // a fetch tries it (a FIFO, a folder, a name too long for the file system end
    // the run as they would), and a fetch is taken as accepted. A folder still to be
    // made holds nothing to try.
    if (state.dryRun) {
      if (folderThere) {
        (void)StartCopyOrFail(target, pcName);
        DropCopy();
      }
      if (before == nullptr) written.push_back({target, name});
      ShowPlannedName(name);
      continue;
    }
    currentPcName = pcName;
    for (int tryNumber = 1; !TryFetch(name, pcName, target, facts, code); ++tryNumber)
      NoteDamagedFetch(tryNumber);
    if (!IsAccepted(code)) {
      NoteRefusal(kMsgGetRefused, name, ShowReplyCode(code).text);
    } else {
      TallyDone(state.byteCounter);
      if (before == nullptr) written.push_back({target, name});
    }
  }
  if (state.linkEndFlag && !state.dryRun) LinkEndExchange(code);
  if (!state.dryRun) ShowRunSummary(kRunFetched);
  Quit(0);  // exit 1 where a name was refused
}
