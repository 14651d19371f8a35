// The handheld's listing read as it writes it, end to end: each row runs MuGet or
// MuErase against a scripted handheld whose listing lines (or a list file's) are
// written out here by hand, and compares every request on the wire, standard
// output, the message, the exit code and the PC files left.
#include <gtest/gtest.h>

#include <map>

#include "e2e.h"

namespace {

using namespace e2e;

// "受信中...", "削除中..."
const Bytes kReceiving = "\t" + Hex("8e f3 90 4d 92 86") + "...";
const Bytes kErasing = "\t" + Hex("8d ed 8f 9c 92 86") + "...";

// What the scripted handheld does next: list a pattern, send a file, erase one.
struct Step {
  enum Kind { kList, kFetch, kErase, kLinkEnd } kind;
  Bytes slot;     // as the request must carry it
  Bytes content;  // the listing's lines, or the file's bytes
};
Step List(const Bytes& slot, const Bytes& lines) { return {Step::kList, slot, lines}; }
Step Fetch(const Bytes& slot, const Bytes& data) { return {Step::kFetch, slot, data}; }
Step Erase(const Bytes& slot) { return {Step::kErase, slot, ""}; }
Step LinkEnd() { return {Step::kLinkEnd, "", ""}; }

struct Row {
  const char* what;
  std::string tool;
  std::vector<std::string> args;
  Bytes listFile;  // DIR.LST in the work folder when not empty
  std::vector<Step> steps;
  Bytes out;
  Bytes message;  // standard error after the banner and the speed line
  int exitCode;
  std::map<std::string, Bytes> files;  // the work folder afterwards, DIR.LST aside
};

bool Serve(testsupport::ScriptedPeer& peer, const Step& step) {
  switch (step.kind) {
    case Step::kList: {
      std::vector<Bytes> blocks;  // as a handheld sends a long listing: in pieces
      for (size_t at = 0; at < step.content.size(); at += 200)
        blocks.push_back("DOK" + step.content.substr(at, 200));
      return ServeOpening(peer, kCffBlock) && peer.AcceptMessage({Block(1, "RFF" + step.slot + '\0')}) &&
             peer.ServeReply(blocks);
    }
    case Step::kFetch: return ServeFetch(peer, step.slot, step.content);
    case Step::kErase:
      return ServeOpening(peer, kCfcBlock) && peer.AcceptMessage({Block(1, "RFC" + step.slot + '\0')}) &&
             peer.ServeReply({"DOK"});
    case Step::kLinkEnd: return ServeOpening(peer, kCleBlock);
  }
  return false;
}

void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    if (!row.listFile.empty()) {
      ASSERT_TRUE(WriteFile(dir.File("DIR.LST"), row.listFile));
    }
    ToolRun run;
    std::vector<std::string> args = {"-y"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    ASSERT_TRUE(run.Start(row.tool, args, {{"TZ", "UTC"}}, dir.path()));
    for (const Step& step : row.steps) EXPECT_TRUE(Serve(run.peer, step)) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << run.peer.Report();
    EXPECT_EQ(r.exit_code, row.exitCode) << r.err;
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, Banner(ToolNameSjis(row.tool)) + SpeedLine("19,200") + row.message);
    std::map<std::string, Bytes> files;
    for (const std::string& name : DirectoryEntries(dir.path())) {
      if (name != "DIR.LST") files[name] = ReadFile(dir.File(name)).value_or("<unreadable>");
    }
    EXPECT_EQ(files, row.files);
  }
}

TEST(ListingLines, NamesAreTakenAsTheHandheldListsThem) {
  RunRows({
      {"MuErase erases what the listing names, in its order",
       "MuErase",
       {"-e", "*.TXT"},
       "",
       {List("S1:*.TXT",
             "ZETA     TXT         5 26-12-20  18:05\r\n"
             "MEMO     TXT         5 26-12-20  18:05\r\n"),
        Erase("S1:ZETA.TXT"), Erase("S1:MEMO.TXT"), LinkEnd()},
       "\nS1:ZETA.TXT" + kErasing + "\nS1:MEMO.TXT" + kErasing,
       "",
       0,
       {}},
  });
}

TEST(ListingFigures, AListedSizeWiderThanTheCounterKeepsTheCounterInItsColumns) {
  RunRows({
      {"nine digits",
       "MuGet",
       {"-fDIR.LST"},
       "BIG      TXT  123456789 26-12-20  18:05\r\n",
       {Fetch("S1:BIG.TXT", "memo!")},
       "\nS1:BIG.TXT" + kReceiving + "       5/123456789\x1b[18D",
       "",
       0,
       {{"BIG.TXT", "memo!"}}},
      {"fifteen digits, the widest a listing gives",
       "MuGet",
       {"-fDIR.LST"},
       "BIG      TXT  123456789012345 26-12-20  18:05\r\n",
       {Fetch("S1:BIG.TXT", "memo!")},
       "\nS1:BIG.TXT" + kReceiving + "       5/123456789012345\x1b[24D",
       "",
       0,
       {{"BIG.TXT", "memo!"}}},
      {"a size from the handheld's own listing, the same way",
       "MuGet",
       {"*.TXT"},
       "",
       {List("S1:*.TXT", "BIG      TXT  123456789012 26-12-20  18:05\r\n"), Fetch("S1:BIG.TXT", "memo!")},
       "\nS1:BIG.TXT" + kReceiving + "       5/123456789012\x1b[21D",
       "",
       0,
       {{"BIG.TXT", "memo!"}}},
  });
}

}  // namespace
