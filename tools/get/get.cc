// MuGet: fetches ZAURUS files into PC files. A PC file is only ever replaced by a
// complete, undamaged copy: the data go to a temporary copy first, which takes the
// file's place only once the reply has ended well, and only when it differs from
// the file: a file fetched as it already is stays untouched, inode, links, mode and
// date alike. With -u a PC file that holds what the listing describes is not
// fetched, nor one changed on the PC since the listed minute (as cp -u and rsync -u
// keep a newer file).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoding.h"
#include "expansion.h"
#include "fetch_record.h"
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
  // A copy identical to the PC file is dropped: the file stays as it is.
  time_t when = 0;
  bool asListed = !facts.sizeKnown || facts.size == state.byteCounter;
  if (CopySameAsTarget()) {
    DropCopy();
    return true;
  }
  if (asListed && ListingLocalTime(facts, &when)) SetCopyTime(when);
  PlaceCopyOrFail(pcName);
  return true;
}

// -u for a name whose record carries no listing line (typed, or a list-file line
// written by hand): the handheld's listing of that one name. False when the
// handheld refused the listing (the name is then refused, and its PC file kept);
// facts stay unknown when it lists no such file.
bool ListedFactsOf(const NameRecord& record, ListingFacts* facts) {
  std::vector<NameMatch> matches;
  if (!FindHandheldMatches(record, &matches)) return false;
  for (const NameMatch& match : matches) {
    if (match.name == record.slot) {
      *facts = match.facts;
      return true;
    }
  }
  if (!matches.empty()) *facts = matches.front().facts;
  return true;
}

// -u: what becomes of a name whose PC file exists. The record knows a file that a
// fetch left with another date than the listed one, so that file's date says
// nothing of an edit on the PC while it is as the fetch left it.
enum UpdateChoice { kFetchIt, kAlreadyThere, kNewerOnPc };
UpdateChoice ChooseUpdate(const ListingFacts& facts, const char* target) {
  if (PcFileAsListed(facts, target)) return kAlreadyThere;
  switch (FetchRecordSays(target, facts)) {
    case kRecordSaysUpToDate: return kAlreadyThere;
    case kRecordSaysRefetch: return kFetchIt;
    case kRecordSaysNothing: break;
  }
  return PcFileNewerThanListed(facts, target) ? kNewerOnPc : kFetchIt;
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
  ExpandWildcardNames(FindHandheldMatches, kTwinsInListingOrder);
  bool updating = state.updateOnly && folderThere;
  if (updating) LoadFetchRecord();
  ReplyCode code = {'-', '-', '-'};
  for (int i = 0; i < state.count; ++i) {
    const NameRecord& record = state.transferList[i];
    const char* name = record.slot;
    const char* pcName = NameWithoutDrive(i);
    ListingFacts facts = record.facts;
    // A name that cannot be a PC file here is one odd name: the backup goes on.
    if (RefuseNameWithoutPcFile(i)) continue;
    char target[kPcNameSize];
    if (!ChooseCopyTarget(i, folderThere, target, sizeof target)) FailFileWrite(pcName);
    // The same name twice is fetched twice, as always; another name must not
    // write over what this run fetched, or found up to date.
    const Written* before = WrittenBefore(target);
    if (before != nullptr && before->name != name) {
      if (Cp932UsualCodes(name) == Cp932UsualCodes(before->name.c_str())) {
        NoteRefusal(kMsgSameTwinPcName, name, BytesInHex(name).c_str(), before->name.c_str(),
                    BytesInHex(before->name.c_str()).c_str(), UserTextShown(target).c_str());
      } else {
        NoteRefusal(kMsgSamePcName, name, before->name.c_str(), UserTextShown(target).c_str());
      }
      continue;
    }
    long long size = 0;
    time_t mtime = 0;
    if (updating && PcFileSizeAndTime(target, &size, &mtime)) {
      if (record.origin != kNameMatched && !facts.sizeKnown && !facts.timeKnown &&
          !ListedFactsOf(record, &facts)) {
        continue;
      }
      UpdateChoice choice = ChooseUpdate(facts, target);
      if (choice != kFetchIt) {
        if (!state.dryRun) ShowNameLine(name, choice == kAlreadyThere ? kTxtUpToDate : kTxtNewerOnPc);
        if (choice == kAlreadyThere) {
          TallyUpToDate();
        } else {
          TallyNewerOnPc();
        }
        if (before == nullptr) written.push_back({target, name});
        continue;
      }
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
      continue;
    }
    TallyDone(state.byteCounter);
    if (before == nullptr) written.push_back({target, name});
    if (updating) NoteFetched(target, facts);
  }
  if (updating && !state.dryRun) SaveFetchRecord();
  if (state.linkEndFlag && !state.dryRun) LinkEndExchange(code);
  if (!state.dryRun) ShowRunSummary(kRunFetched);
  Quit(0);  // exit 1 where a name was refused
}
