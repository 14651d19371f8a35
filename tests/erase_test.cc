// MuErase end to end against a scripted handheld.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;

// "RFC" S1:MEMO.TXT NUL (15 bytes) and "RFC" A:X.DAT NUL (11 bytes)
const Bytes kMemoRequest = Hex("01 01 FE 0F 00 52 46 43 53 31 3A 4D 45 4D 4F 2E 54 58 54 00 F5 03");
// Laid out as 01, the block number 01, its complement FE, the data length low byte first (0B 00 is
// 11), the data, then the sum of the data bytes, low byte first: here they add up to 0x02B5, sent
// as B5 02. A changed name changes both length and sum.
const Bytes kXRequest = Hex("01 01 FE 0B 00 52 46 43 41 3A 58 2E 44 41 54 00 B5 02");
// Follows the name on its console line, so the expected output below is built as line feed, name,
// kErasing.
const Bytes kErasing = Cp932("\t削除中...");

// Plays the handheld for one name: the CFC opening, the RFC request, then a bare DOK. The tool
// opens anew for each name, so a test calls this once per name, in the order the names go out.
// EXPECT rather than ASSERT lets the caller go on to wait for the tool and compare its output.
void ServeErase(testsupport::ScriptedPeer& peer, const Bytes& request) {
  EXPECT_TRUE(ServeOpening(peer, kCfcBlock)) << peer.Report();
  EXPECT_TRUE(peer.AcceptMessage({request})) << peer.Report();
  EXPECT_TRUE(peer.ServeReply({"DOK"})) << peer.Report();
}

// Names come out upper-cased, and one typed without a drive gets S1:, so memo.txt is requested as
// S1:MEMO.TXT and a:x.dat as A:X.DAT.
TEST(MuErase, AnnouncesEachAcceptedNameThenSendsItsRequest) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuErase", {"-y", "memo.txt", "a:x.dat", "memo.txt"}));
  ServeErase(run.peer, kMemoRequest);
  ServeErase(run.peer, kXRequest);
  ServeErase(run.peer, kMemoRequest);  // the same name twice: two full exchanges
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(TimeMasked(r.out), "\nS1:MEMO.TXT" + kErasing + "\nA:X.DAT" + kErasing + "\nS1:MEMO.TXT" +
                                   kErasing + "\n" + Summary("MuErase", 3, 0, 0));
  EXPECT_EQ(r.err, Banner(kMuErase) + SpeedLine("19,200"));
}

TEST(MuErase, EveryRefusedNameIsNamedAndLinkEndStillFollows) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuErase", {"-y", "-e", "a.txt", "b.txt"}));
  // A refusal at the opening means no RFC follows for that name: the next thing the peer hears is
  // the CFC for b.txt, and after the last name the CLE that -e asks for.
  EXPECT_TRUE(ServeOpening(run.peer, kCfcBlock, "DNG")) << run.peer.Report();
  EXPECT_TRUE(ServeOpening(run.peer, kCfcBlock, "ERR")) << run.peer.Report();
  EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  // No name line here: a name is announced on standard output once its opening is accepted, and
  // both were refused. They appear in the last count of the summary instead.
  EXPECT_EQ(TimeMasked(r.out), Summary("MuErase", 0, 0, 2));
  // " ZAURUS のファイル ｢S1:A.TXT｣ を削除できません (ファイルがないか、拒否されました: DNG)\n", then B.TXT's
  Bytes head = Cp932(" ZAURUS のファイル ｢");
  Bytes tail = Cp932("｣ を削除できません (ファイルがないか、拒否されました: ");
  EXPECT_EQ(r.err, Banner(kMuErase) + SpeedLine("19,200") + head + "S1:A.TXT" + tail + "DNG)\n" + head +
                       "S1:B.TXT" + tail + "ERR)\n");
}

TEST(MuErase, AListFileReplacesTheCommandLineNames) {
  TempDir dir;
  // A line of a saved listing: the name padded to eight columns, a space, the extension. It has to
  // come back as MEMO.TXT, with S1: in front since the line gives no drive.
  ASSERT_TRUE(WriteFile(dir.File("DEL.LST"), "MEMO     TXT       12 26-12-20  10:00\r\n"));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuErase", {"-y", "other.txt", "-fDEL.LST"}, {}, dir.path()));
  ServeErase(run.peer, kMemoRequest);
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  // One name brings no summary line, so there is nothing to mask.
  EXPECT_EQ(r.out, "\nS1:MEMO.TXT" + kErasing + "\n");
}

TEST(MuErase, NoNamesGiveTheUsage) {
  TempDir dir;
  // A heading and a directory entry but no file, so the list yields no names and must end like a
  // command line without any.
  ASSERT_TRUE(WriteFile(dir.File("EMPTY.LST"), " Directory of S1:\\\r\n.  <DIR>\r\n"));
  // The loop's element type is deduced from the first entry, which is why that one spells it out
  // and the second need not.
  for (std::vector<std::string> args : {std::vector<std::string>{"-y"}, {"-y", "-fEMPTY.LST"}}) {
    ToolRun run;
    ASSERT_TRUE(run.Start("MuErase", args, {}, dir.path()));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    Bytes head = Banner(kMuErase) + SpeedLine("19,200") + "\n\n>MuErase [-e]";
    // Compares just the start of the usage, so the rest of its text can change without breaking
    // this test.
    EXPECT_EQ(r.err.substr(0, head.size()), head);
    EXPECT_TRUE(run.peer.ExpectNothing(30));
  }
}

// What a pattern matched is erased only once the user at the terminal says y or
// yes to one question, after the expansion: how many files on which drives, the
// names listed when few. With -y, without a pattern, or with standard input no
// terminal, no question, as before.
TEST(MuErase, AsksOnceBeforeErasingWhatAPatternMatched) {
  // question("2", "S1:") gives the line asking about 2 files on S1:. It opens with a line feed,
  // which ends the prompt's line or the last listed name, and has none at the end because the
  // answer is typed there.
  auto question = [](const std::string& count, const Bytes& drives) {
    return "\n " + count + Cp932(" 個のファイルを ") + drives + Cp932(" から削除しますか (y/n)? ");
  };
  const Bytes declined = Cp932(" 何も削除しませんでした\n");
  // README has no extension, so its name must come out without a dot.
  const Bytes twoLines = "MEMO     TXT         5 27-01-03  21:21\r\nREADME           12 27-01-03  21:21\r\n";
  Bytes elevenLines;
  std::vector<Bytes> eleven;
  // A to K makes eleven names, one more than the ten that are still listed.
  for (char c = 'A'; c <= 'K'; ++c) {
    elevenLines += std::string(1, c) + "        TXT         5 27-01-03  21:21\r\n";
    eleven.push_back("S1:" + std::string(1, c) + ".TXT");
  }
  const Bytes listTwo = "\n  S1:MEMO.TXT\n  S1:README";
  using testsupport::StdinMode;
  struct Row {
    const char* what;
    std::vector<std::string> args;
    Bytes listing;  // the reply to the pattern's listing; empty: no pattern
    Bytes asked;    // standard error's question; empty: none
    Bytes typed;    // the answer typed at it
    // Drives both sides of the check: the exchanges the peer serves, in this order, and the name
    // lines expected on the console. Empty means that no CFC may arrive.
    std::vector<Bytes> erased;
    // Standard error after the question. At end of input no Enter has ended the question's line,
    // so that row's message brings its own line feed.
    Bytes message;
    int exitCode;
    StdinMode stdinMode = StdinMode::kTerminal;
    bool outputToLog = false;  // > log: the keyboard is not taken, the terminal left as it is
  } rows[] = {
      {"y", {"*.*"}, twoLines, listTwo + question("2", "S1:"), "y\n", {"S1:MEMO.TXT", "S1:README"}, "", 0},
      {"yes",
       {"*.*"},
       twoLines,
       listTwo + question("2", "S1:"),
       "yes\n",
       {"S1:MEMO.TXT", "S1:README"},
       "",
       0},
      {"Y among blanks",
       {"*.*"},
       twoLines,
       listTwo + question("2", "S1:"),
       " Y \n",
       {"S1:MEMO.TXT", "S1:README"},
       "",
       0},
      {"n", {"*.*"}, twoLines, listTwo + question("2", "S1:"), "n\n", {}, declined, 1},
      {"Enter alone", {"*.*"}, twoLines, listTwo + question("2", "S1:"), "\n", {}, declined, 1},
      {"yess", {"*.*"}, twoLines, listTwo + question("2", "S1:"), "yess\n", {}, declined, 1},
      {"end of input (Ctrl-D)",
       {"*.*"},
       twoLines,
       listTwo + question("2", "S1:"),
       "\x04",
       {},
       "\n" + declined,
       1},
      {"more than ten names are counted, not listed",
       {"*.TXT"},
       elevenLines,
       question("11", "S1:"),
       "y\n",
       eleven,
       "",
       0},
      {"a typed name on another drive counts and names its drive",
       {"*.*", "a:x.dat"},
       twoLines,
       listTwo + "\n  A:X.DAT" + question("3", "S1:, A:"),
       "n\n",
       {},
       declined,
       1},
      {"standard output to a log: asked all the same",
       {"*.*"},
       twoLines,
       listTwo + question("2", "S1:"),
       "y\n",
       {"S1:MEMO.TXT", "S1:README"},
       "",
       0,
       StdinMode::kTerminal,
       true},
      {"typed names only: no question",
       {"memo.txt", "readme"},
       "",
       "",
       "",
       {"S1:MEMO.TXT", "S1:README"},
       "",
       0},
      {"-y: no question", {"-y", "*.*"}, twoLines, "", "", {"S1:MEMO.TXT", "S1:README"}, "", 0},
      {"standard input no terminal: no question",
       {"*.*"},
       twoLines,
       "",
       "",
       {"S1:MEMO.TXT", "S1:README"},
       "",
       0,
       StdinMode::kNull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    ToolRun run;
    // Has to be set before Start, which launches the child.
    if (row.outputToLog)
      run.prepare = [](testsupport::ChildProcess& child) { child.SetOutputToTerminal(false); };
    ASSERT_TRUE(run.Start("MuErase", row.args, {}, dir.path(), row.stdinMode));
    // Looks at the first argument alone, so a row with -y must put it there; the pattern is then
    // taken from the second.
    bool yFlag = row.args[0] == "-y";
    bool terminal = row.stdinMode == StdinMode::kTerminal;
    // The key prompt holds the tool back before it talks to the handheld, so it must be answered
    // before the peer starts serving.
    if (!yFlag && terminal) {
      ASSERT_TRUE(run.child->WaitForStderr(row.outputToLog ? kPromptEnter : kPrompt)) << run.child->Err();
      ASSERT_TRUE(
          run.child->WriteStdin(row.outputToLog ? "k\n" : "k"));  // a terminal left as it is takes lines
    }
    if (!row.listing.empty()) {
      const Bytes slot = row.args.back() == "a:x.dat" ? "S1:*.*" : "S1:" + row.args[yFlag ? 1 : 0];
      EXPECT_TRUE(ServeOpening(run.peer, kCffBlock)) << run.peer.Report();
      // The NUL is added as a char: as the string literal "\0" it would add nothing, and the
      // length and sum of the block would be wrong.
      EXPECT_TRUE(run.peer.AcceptMessage({Block(1, "RFF" + slot + '\0')})) << run.peer.Report();
      EXPECT_TRUE(run.peer.ServeReply({"DOK" + row.listing})) << run.peer.Report();
    }
    if (!row.asked.empty()) {
      // The question depends on the listing just served, so it can't appear earlier; waiting for
      // its full text also checks the count, drives and names before the answer goes in.
      ASSERT_TRUE(run.child->WaitForStderr(row.asked)) << run.child->Err();
      ASSERT_TRUE(run.child->WriteStdin(row.typed));
    }
    Bytes out;
    for (const Bytes& name : row.erased) {
      ServeErase(run.peer, Block(1, "RFC" + name + '\0'));
      out += "\n" + name + kErasing;
    }
    RunResult r = run.child->Wait();
    // Checked after the tool has ended, when anything it sent is already on the line.
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << "nothing else is erased\n" << run.peer.Report();
    EXPECT_EQ(r.exit_code, row.exitCode);
    // With standard input no terminal the prompt is still printed, though no key is waited for; -y
    // alone removes it.
    Bytes prompt = yFlag ? "" : (row.outputToLog ? kPromptEnter : kPrompt) + "\n";
    // The last line ended, and the closing line of more than one name.
    if (!out.empty()) out += "\n";
    if (row.erased.size() > 1) out += Summary("MuErase", static_cast<int>(row.erased.size()), 0, 0);
    EXPECT_EQ(r.err, Banner(kMuErase) + SpeedLine("19,200") + prompt + row.asked + row.message);
    // In these rows standard output is apart from the terminal, so the terminal can hold no more
    // than the echo of what was typed.
    if (!terminal || row.outputToLog) {
      EXPECT_EQ(TimeMasked(r.out), out);
      if (row.outputToLog) {
        EXPECT_EQ(r.terminal, OnTerminal("k\n" + row.typed)) << "the key's line is echoed too";
      }
      continue;
    }
    // The answer is echoed as it is typed (the key at the prompt is not), and the
    // terminal has its settings back at the end.
    Bytes echoed = row.typed == "\x04" ? "" : row.typed;
    // The answer comes first because erasing starts after it: for "y" the terminal shows y, a line
    // feed, then the name lines.
    EXPECT_EQ(TimeMasked(r.terminal), OnTerminal(echoed + out)) << testsupport::ToHex(r.terminal);
    std::optional<termios> settings = run.child->TerminalSettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_NE(settings->c_lflag & ECHO, 0U);
    EXPECT_NE(settings->c_lflag & ICANON, 0U);
  }
}

}  // namespace
