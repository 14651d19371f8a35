// The fault matrix: every tool against zaurus-sim with a fault at each point where
// it can strike. A row holds when the run keeps the promise (invariant.h) and ends
// as the row expects: completed correctly, or exit code 1 with a message.
//
// With RELIABILITY_REPORT=<file> each row appends its outcome to that file as a
// table row (scripts/reliability.sh turns it into docs/reliability.md).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "invariant.h"

namespace {

using namespace e2e;

enum class Action { kNone, kEsc, kSigint, kSigterm, kDiskFull, kUnreadable };
enum class Expect { kCompletes, kFails };

struct Row {
  const char* tool;
  std::vector<std::string> faults;  // zaurus-sim --fault specs
  Action action;
  Expect expect;
  const char* where;      // for the report
  int bitsPerSecond = 0;  // a line paced like a real one (invariant.h)
};

std::ostream& operator<<(std::ostream& os, const Row& row) {
  os << row.tool;
  for (const auto& f : row.faults) os << " " << f;
  if (row.bitsPerSecond > 0) os << " at " << row.bitsPerSecond << " bps";
  return os;
}

const Bytes kHandheldFile = Pattern(3000, 11);  // MEMO.TXT on the handheld
const Bytes kPcOld = "PC's own MEMO.TXT, which must survive every failure\n";
const Bytes kPcSend = Pattern(3000, 5);  // SEND.DAT, for MuPut

std::vector<std::string> ArgsFor(const std::string& tool, Action action) {
  if (tool == "MuPut") return {action == Action::kUnreadable ? "BAD.DAT" : "SEND.DAT"};
  if (tool == "MuGet" || tool == "MuErase") return {"memo.txt"};
  if (tool == "MuList") return {"-fMEMO.TXT"};  // the saved listing over the PC's own file
  return {};
}

// The transfer has begun when its console line is out ("送信中", "受信中").
Bytes StartedMarker(const std::string& tool) {
  if (tool == "MuPut") return Cp932("送信中");
  if (tool == "MuGet") return Cp932("受信中");
  return "";
}

void Report(const Row& row, bool held, size_t bytesLost, const std::string& what) {
  const char* path = getenv("RELIABILITY_REPORT");
  if (path == nullptr) return;
  std::string faults;
  for (const auto& f : row.faults) faults += (faults.empty() ? "" : " ") + ("`" + f + "`");
  static const char* kActions[] = {"", "ESC", "SIGINT", "SIGTERM", "disk full", "unreadable PC file"};
  std::string fault = faults;
  if (row.action != Action::kNone)
    fault += (fault.empty() ? "" : " + ") + std::string(kActions[static_cast<int>(row.action)]);
  if (row.bitsPerSecond > 0) fault += ", line paced at " + std::to_string(row.bitsPerSecond) + " bps";
  std::string line = "| " + std::string(row.tool) + " | " + fault + " | " + row.where + " | " +
                     (row.expect == Expect::kCompletes ? "completes" : "exit 1 with a message") + " | " +
                     what + " | " + (held ? "yes" : "**no**") + " | " + std::to_string(bytesLost) + " |\n";
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd >= 0) {
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
  }
}

class FaultMatrix : public testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, RunCompletesOrEndsCleanlyAndLosesNothing) {
  const Row& row = GetParam();
  const std::string tool = row.tool;
  Workbench bench;
  ASSERT_TRUE(bench.Prepare(kHandheldFile, kPcOld, kPcSend));

  FaultRun run;
  run.tool = tool;
  run.args = ArgsFor(tool, row.action);
  run.bitsPerSecond = row.bitsPerSecond;
  for (const auto& f : row.faults) {
    run.simArgs.insert(run.simArgs.end(), {"--fault", f});
    run.nameRefused = run.nameRefused || f.rfind("refuse@", 0) == 0;
  }
  bool interrupts = row.action == Action::kEsc || row.action == Action::kSigint ||
                    row.action == Action::kSigterm;
  // An interrupted run waits on a silent line; the time-out must not come first.
  if (interrupts) run.timeoutMs = "8000";
  if (row.action == Action::kDiskFull) run.fileSizeLimit = 1000;
  // ESC comes from a keyboard: a terminal, of which the tool is the foreground job.
  if (row.action == Action::kEsc) run.stdinMode = testsupport::StdinMode::kTerminal;
  if (interrupts) {
    run.during = [&](testsupport::ChildProcess& child) {
      // The tool's output is on the keyboard's terminal where ESC is pressed.
      bool started = row.action == Action::kEsc ? child.WaitForTerminal(StartedMarker(tool), 5000)
                                                : child.WaitForStdout(StartedMarker(tool), 5000);
      ASSERT_TRUE(started) << child.Out() << child.Err() << child.Terminal();
      if (row.action == Action::kEsc) child.WriteStdin("\x1b");
      if (row.action == Action::kSigint) child.SendSignal(SIGINT);
      if (row.action == Action::kSigterm) child.SendSignal(SIGTERM);
    };
  }
  Outcome o = RunAndJudge(bench, run);
  const RunResult& r = o.result;

  std::vector<std::string> problems = o.problems;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  };
  if (row.expect == Expect::kCompletes) {
    check(r.exit_code == 0, "exit code " + std::to_string(r.exit_code) + ": " + r.err);
    if (tool == "MuErase") check(!ReadFile(bench.zaurus.File("MEMO.TXT")), "file not erased");
    if (tool == "MuList") check(r.out.find("MEMO     TXT") != std::string::npos, "listing: " + r.out);
  } else {
    check(r.exit_code == 1, "exit code " + std::to_string(r.exit_code));
    // "\n ESC キーで中断しました\n": ended by the key, not by a time-out after it.
    Bytes escMessage = Cp932("\n ESC キーで中断しました\n");
    if (row.action == Action::kEsc) {
      check(r.err.size() > escMessage.size() &&
                r.err.compare(r.err.size() - escMessage.size(), escMessage.size(), escMessage) == 0,
            "not the ESC message: " + testsupport::ToHex(r.err));
    }
  }

  std::string what = r.exit_code == 0 ? "completed" : "exit " + std::to_string(r.exit_code);
  Report(row, problems.empty(), o.bytesLost, what);
  for (const auto& p : problems) ADD_FAILURE() << p;
}

const Row kRows[] = {
    // Answers other than ACK, 1, 15 and 16 times, to a command, a request and a data block.
    {"MuPut", {"nak:1@cmd:1"}, Action::kNone, Expect::kCompletes, "the CFD command"},
    {"MuPut", {"nak:15@cmd:1"}, Action::kNone, Expect::kCompletes, "the CFD command"},
    {"MuPut", {"nak:16@cmd:1"}, Action::kNone, Expect::kFails, "the CFD command"},
    {"MuPut", {"can:1@req:1"}, Action::kNone, Expect::kCompletes, "the RFD request"},
    {"MuPut", {"can:15@req:1"}, Action::kNone, Expect::kCompletes, "the RFD request"},
    {"MuPut", {"can:16@req:1"}, Action::kNone, Expect::kFails, "the RFD request"},
    {"MuPut", {"stray:1@data:3"}, Action::kNone, Expect::kCompletes, "a data block"},
    {"MuPut", {"stray:15@data:3"}, Action::kNone, Expect::kCompletes, "a data block"},
    {"MuPut", {"stray:16@data:3"}, Action::kNone, Expect::kFails, "a data block"},
    {"MuGet", {"nak:15@cmd:1"}, Action::kNone, Expect::kCompletes, "the CFU command"},
    {"MuGet", {"nak:16@cmd:1"}, Action::kNone, Expect::kFails, "the CFU command"},
    {"MuGet", {"stray:15@req:1"}, Action::kNone, Expect::kCompletes, "the RFU request"},
    {"MuGet", {"stray:16@req:1"}, Action::kNone, Expect::kFails, "the RFU request"},
    {"MuErase", {"can:15@req:1"}, Action::kNone, Expect::kCompletes, "the RFC request"},
    {"MuErase", {"can:16@req:1"}, Action::kNone, Expect::kFails, "the RFC request"},
    {"MuList", {"nak:16@cmd:1"}, Action::kNone, Expect::kFails, "the CFF command"},
    {"MuQuit", {"nak:16@cmd:1"}, Action::kNone, Expect::kFails, "the CLE command"},
    // Stray bytes before the ACK of an EOT.
    {"MuPut", {"stray:5@eot:2"}, Action::kNone, Expect::kCompletes, "EOT after the data"},
    {"MuGet", {"stray:5@eot:2"}, Action::kNone, Expect::kCompletes, "EOT after the request"},
    {"MuQuit", {"stray:3@eot:1"}, Action::kNone, Expect::kCompletes, "EOT after CLE"},
    // CAN bytes before, between and after reply blocks.
    {"MuPut", {"can:3@reply:2"}, Action::kNone, Expect::kCompletes, "the reply to the data"},
    {"MuGet", {"can:3@reply:2"}, Action::kNone, Expect::kCompletes, "the reply carrying the file"},
    {"MuList", {"can:3@reply:2"}, Action::kNone, Expect::kCompletes, "the listing"},
    // Damaged reply blocks.
    {"MuPut", {"badsum@reply:1"}, Action::kNone, Expect::kFails, "the reply to CFD"},
    // A damaged but complete reply to a fetch is fetched again from its opening
    // command: a damaged first try followed by a good one completes; three damaged
    // tries end the run.
    {"MuGet",
     {"badsum@reply:2"},
     Action::kNone,
     Expect::kCompletes,
     "the reply carrying the file, first try"},
    {"MuGet", {"badsum@reply:1"}, Action::kNone, Expect::kCompletes, "the reply to CFU, first try"},
    {"MuList", {"badsum@reply:2"}, Action::kNone, Expect::kCompletes, "the listing, first try"},
    {"MuGet",
     {"badsum@reply:2", "badcomp@reply:4"},
     Action::kNone,
     Expect::kCompletes,
     "the reply carrying the file, two tries"},
    {"MuGet",
     {"badsum@reply:2", "badsum@reply:4", "badcomp@reply:6"},
     Action::kNone,
     Expect::kFails,
     "the reply carrying the file, three tries"},
    {"MuList",
     {"badsum@reply:1", "badsum@reply:3", "badsum@reply:5"},
     Action::kNone,
     Expect::kFails,
     "the listing, three tries"},
    {"MuErase", {"badsum@reply:1"}, Action::kNone, Expect::kFails, "the reply to CFC"},
    {"MuQuit", {"badsum@reply:1"}, Action::kNone, Expect::kCompletes, "the reply to CLE, which nothing uses"},
    {"MuPut", {"badcomp@reply:2"}, Action::kNone, Expect::kFails, "the reply to the data"},
    {"MuGet",
     {"badcomp@reply:2"},
     Action::kNone,
     Expect::kCompletes,
     "the reply carrying the file, first try"},
    {"MuQuit",
     {"badcomp@reply:1"},
     Action::kNone,
     Expect::kCompletes,
     "the reply to CLE, which nothing uses"},
    {"MuPut", {"shortlen@reply:1"}, Action::kNone, Expect::kFails, "the reply to CFD"},
    {"MuGet", {"shortlen@reply:2"}, Action::kNone, Expect::kFails, "the reply carrying the file"},
    {"MuPut", {"longlen@reply:2"}, Action::kNone, Expect::kFails, "the reply to the data"},
    {"MuGet", {"longlen@reply:2"}, Action::kNone, Expect::kFails, "the reply carrying the file"},
    // Silence after a block, after EOT, after ENQ, in a block and in a reply.
    {"MuPut", {"silent@cmd:1"}, Action::kNone, Expect::kFails, "after the CFD block"},
    {"MuPut", {"silent@data:2"}, Action::kNone, Expect::kFails, "after a data block"},
    {"MuPut", {"silent@eot:1"}, Action::kNone, Expect::kFails, "after EOT"},
    {"MuPut", {"silent@enq:2"}, Action::kNone, Expect::kFails, "after ENQ"},
    {"MuPut", {"cut@reply:1"}, Action::kNone, Expect::kFails, "in a reply block"},
    {"MuGet", {"silent@req:1"}, Action::kNone, Expect::kFails, "after the RFU block"},
    {"MuGet", {"silent@eot:2"}, Action::kNone, Expect::kFails, "after EOT"},
    {"MuGet", {"silent@enq:2"}, Action::kNone, Expect::kFails, "after ENQ"},
    {"MuGet", {"cut@reply:2"}, Action::kNone, Expect::kFails, "in a reply block"},
    {"MuGet", {"silent@reply:2"}, Action::kNone, Expect::kFails, "in the middle of the file"},
    {"MuList", {"silent@reply:2"}, Action::kNone, Expect::kFails, "in the middle of the listing"},
    {"MuErase", {"silent@enq:1"}, Action::kNone, Expect::kFails, "after ENQ"},
    {"MuQuit", {"silent@enq:1"}, Action::kNone, Expect::kFails, "after ENQ"},
    // The line closed in the middle of a file, in each direction.
    {"MuPut", {"hangup@data:5"}, Action::kNone, Expect::kFails, "in the middle of the file"},
    {"MuGet", {"hangup@get-block:3"}, Action::kNone, Expect::kFails, "in the middle of the file"},
    // ESC and signals during a transfer (the handheld stalls so the transfer is still on).
    {"MuPut", {"silent@data:4"}, Action::kEsc, Expect::kFails, "during the transfer"},
    {"MuPut", {"silent@data:4"}, Action::kSigint, Expect::kFails, "during the transfer"},
    {"MuPut", {"silent@data:4"}, Action::kSigterm, Expect::kFails, "during the transfer"},
    {"MuGet", {"silent@reply:2"}, Action::kEsc, Expect::kFails, "during the transfer"},
    {"MuGet", {"silent@reply:2"}, Action::kSigint, Expect::kFails, "during the transfer"},
    {"MuGet", {"silent@reply:2"}, Action::kSigterm, Expect::kFails, "during the transfer"},
    // Faults that come on top of the expected bytes: a stray byte after an ACK, a
    // doubled ACK, noise where a reply block starts, a repeated reply block.
    {"MuPut", {"after:3f@data:2"}, Action::kNone, Expect::kCompletes, "after the ACK of a data block"},
    {"MuPut", {"after:06@req:1"}, Action::kNone, Expect::kCompletes, "the ACK of the RFD request, doubled"},
    {"MuPut", {"after:06@data:5"}, Action::kNone, Expect::kCompletes, "the ACK of a data block, doubled"},
    {"MuPut",
     {"after:06@eot:2"},
     Action::kNone,
     Expect::kCompletes,
     "the ACK of EOT after the data, doubled"},
    {"MuGet", {"after:3f@req:1"}, Action::kNone, Expect::kCompletes, "after the ACK of the RFU request"},
    {"MuErase", {"after:06@cmd:1"}, Action::kNone, Expect::kCompletes, "the ACK of the CFC command, doubled"},
    {"MuPut", {"noise:3@reply:2"}, Action::kNone, Expect::kCompletes, "the reply to the data"},
    {"MuGet", {"noise:1@reply:1"}, Action::kNone, Expect::kCompletes, "the reply to CFU"},
    {"MuGet", {"noise:3@reply:2"}, Action::kNone, Expect::kCompletes, "the reply carrying the file"},
    {"MuList", {"noise:3@reply:2"}, Action::kNone, Expect::kCompletes, "the listing"},
    {"MuGet", {"repeat@get-block:1"}, Action::kNone, Expect::kCompletes, "the file's first block"},
    {"MuGet", {"repeat@get-block:2"}, Action::kNone, Expect::kCompletes, "the file's second block"},
    {"MuGet", {"repeat@get-block:12"}, Action::kNone, Expect::kCompletes, "the file's next to last block"},
    {"MuGet", {"repeat@get-block:13"}, Action::kNone, Expect::kCompletes, "the file's last block"},
    // The same on a line paced like a real one, where a doubled ACK's second byte
    // comes while the next block is still going out: it must not answer that block.
    {"MuPut",
     {"after:06@data:2", "nak@data:3"},
     Action::kNone,
     Expect::kCompletes,
     "the ACK of a data block, doubled, then a NAK",
     19200},
    {"MuPut",
     {"after:3f@data:4", "nak@data:5"},
     Action::kNone,
     Expect::kCompletes,
     "after the ACK of a data block, then a NAK",
     19200},
    {"MuPut",
     {"after:06@req:1", "nak@data:1"},
     Action::kNone,
     Expect::kCompletes,
     "the ACK of the RFD request, doubled, then a NAK",
     19200},
    {"MuPut",
     {"after:06@eot:1", "nak@req:1"},
     Action::kNone,
     Expect::kCompletes,
     "the ACK of EOT after CFD, doubled, then a NAK",
     19200},
    {"MuGet",
     {"after:06@req:1", "noise:2@reply:2"},
     Action::kNone,
     Expect::kCompletes,
     "the ACK of the RFU request, doubled",
     19200},
    {"MuGet", {"repeat@get-block:4"}, Action::kNone, Expect::kCompletes, "a block of the file", 19200},
    // A refused name is not done: named, and the run ends with exit 1 after the
    // last name. Refused at its opening command and at its request, in each tool.
    {"MuPut", {"refuse@open:1"}, Action::kNone, Expect::kFails, "the CFD command"},
    {"MuPut", {"refuse@req:1"}, Action::kNone, Expect::kFails, "the RFD request and its data"},
    {"MuGet", {"refuse@open:1"}, Action::kNone, Expect::kFails, "the CFU command"},
    {"MuGet", {"refuse@req:1"}, Action::kNone, Expect::kFails, "the RFU request"},
    {"MuErase", {"refuse@open:1"}, Action::kNone, Expect::kFails, "the CFC command"},
    {"MuErase", {"refuse@req:1"}, Action::kNone, Expect::kFails, "the RFC request"},
    {"MuList", {"refuse@open:1"}, Action::kNone, Expect::kFails, "the CFF command, the saved listing kept"},
    {"MuList", {"refuse@req:1"}, Action::kNone, Expect::kFails, "the RFF request, the saved listing kept"},
    // A trickle that never lets the exchange move on.
    {"MuGet", {"trickle:18@reply:2"}, Action::kNone, Expect::kFails, "CAN instead of the file"},
    {"MuGet", {"trickle:3f@reply:2"}, Action::kNone, Expect::kFails, "noise instead of the file"},
    {"MuPut", {"trickle:3f@eot:2"}, Action::kNone, Expect::kFails, "noise instead of the ACK of EOT"},
    {"MuList", {"trickle:18@reply:1"}, Action::kNone, Expect::kFails, "CAN instead of the reply to CFF"},
    {"MuQuit", {"trickle:3f@eot:1"}, Action::kNone, Expect::kFails, "noise instead of the ACK of EOT"},
    {"MuGet", {"endless@reply:2"}, Action::kDiskFull, Expect::kFails, "a file without end, into a full disk"},
    {"MuGet", {"refuse@req:1", "endless@reply:2"}, Action::kNone, Expect::kFails, "a refusal without end"},
    {"MuQuit",
     {"trickle:01@reply:1"},
     Action::kNone,
     Expect::kFails,
     "SOH bytes that form blocks, one at a time"},
    {"MuGet",
     {"trickle:01@reply:2"},
     Action::kNone,
     Expect::kFails,
     "SOH bytes that form blocks, one at a time"},
    // The PC side fails.
    {"MuGet", {}, Action::kDiskFull, Expect::kFails, "writing the PC file"},
    {"MuPut", {}, Action::kUnreadable, Expect::kFails, "reading the PC file"},
    // And no fault at all.
    {"MuPut", {}, Action::kNone, Expect::kCompletes, "-"},
    {"MuGet", {}, Action::kNone, Expect::kCompletes, "-"},
    {"MuList", {}, Action::kNone, Expect::kCompletes, "-"},
    {"MuErase", {}, Action::kNone, Expect::kCompletes, "-"},
    {"MuQuit", {}, Action::kNone, Expect::kCompletes, "-"},
};

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, testing::ValuesIn(kRows));

}  // namespace
