// The tools in an English locale (made with localedef, see support/english_locale.h):
// every text in English and plain ASCII, and where the locale is not English, or the
// catalogue is missing, the system's own texts as before.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/english_locale.h"

namespace {

using namespace e2e;
using testsupport::ChildProcess;
using testsupport::EnglishLocale;
using testsupport::TheEnglishLocale;
using Env = std::vector<std::pair<std::string, std::string>>;

// Fixture for the tests that need the made locale. Its two static helpers give a test the locale
// and the environment that selects it, so a test body never has to ask whether the locale exists.
class English : public ::testing::Test {
 protected:
  // An empty locpath stands for a locale that could not be made. GTEST_SKIP in SetUp keeps the
  // test body from running, so the tests are reported as skipped, with the reason from why, and do
  // not fail.
  void SetUp() override {
    if (locale().locpath.empty()) GTEST_SKIP() << locale().why;
  }
  static const EnglishLocale& locale() { return TheEnglishLocale(); }
  // Copies the locale's own pairs and puts the extra ones after them. The order matters where
  // pairs are applied one by one, as with SetEnv in the last test: an extra pair is then set after
  // the locale's.
  static Env EnglishEnv(const Env& more = {}) {
    Env env = locale().Env();
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
};

// The messages that end a run before the port is open or the handheld is heard, and
// the usage, each through the way it reaches the console.
TEST_F(English, MessagesAndUsageBeforeTheLine) {
  // One name more than the 256 the expected message allows. The "-y" put in front is an option and
  // does not count, so the tool gets 258 arguments but 257 names.
  std::vector<std::string> manyNames(257, "A");
  manyNames.insert(manyNames.begin(), "-y");
  // The limit is 127 bytes with the drive: "S1:" is 3 bytes, and 3 + 125 = 128 is the shortest
  // name that is refused.
  const std::string longName(125, 'A');
  // One byte over the limit of 255. The "port path" row below does the same with "/" and 255
  // letters, 256 bytes together.
  const std::string longList(256, 'L');
  // One run that must fail: afterBanner is the whole of stderr after the banner, and env is added
  // to the English environment. A row that needs a variable such as MU_PORT names it there.
  struct Case {
    const char* what;
    std::string tool;
    std::vector<std::string> args;
    Env env;
    Bytes afterBanner;
  } cases[] = {
      {"usage of MuGet", "MuGet", {"-x"}, {}, EnglishNotAnOption("-x", "MuGet") + EnglishToolUsage("MuGet")},
      {"usage of MuPut", "MuPut", {"-?"}, {}, EnglishNotAnOption("-?", "MuPut") + EnglishToolUsage("MuPut")},
      {"usage of MuErase",
       "MuErase",
       {"/"},
       {},
       EnglishNotAnOption("/", "MuErase") + EnglishToolUsage("MuErase")},
      {"usage of MuList",
       "MuList",
       {"-q"},
       {},
       EnglishNotAnOption("-q", "MuList") + EnglishToolUsage("MuList")},
      {"usage of MuQuit",
       "MuQuit",
       {"-x"},
       {},
       EnglishNotAnOption("-x", "MuQuit") + EnglishToolUsage("MuQuit")},
      {"a path in a program whose names are the handheld's",
       "MuGet",
       {"-y", "/etc/hosts"},
       {},
       " \"/etc/hosts\" is not an option (a name beginning with \"/\" goes after --)\n"},
      {"-d alone before an option", "MuGet", {"/d", "/u", "A.TXT"}, {}, " /d needs a folder: /d<Folder>\n"},
      {"a port value that names none",
       "MuList",
       {"-pabc"},
       {},
       " Port \"abc\" is not a port " + kPortForms + "\n"},
      {"no such user",
       "MuGet",
       {"-d~nosuch-zl/zb"},
       {},
       " \"~nosuch-zl/zb\": there is no user \"nosuch-zl\"\n"},
      {"missing port",
       "MuQuit",
       {"-p/nonexistent/ttyX"},
       {},
       " Port \"/nonexistent/ttyX\" does not exist: check -p and that the adapter is plugged in\n"},
      {"no serial port", "MuQuit", {"-p/dev/null"}, {}, " Port \"/dev/null\" is not a serial port\n"},
      {"port number", "MuQuit", {"-p0"}, {}, " Port \"0\" is not a port " + kPortForms + "\n"},
      {"MU_PORT", "MuQuit", {}, {{"MU_PORT", "abc"}}, " MU_PORT \"abc\" names no port " + kPortForms + "\n"},
      {"MU_TIMEOUT_MS",
       "MuQuit",
       {},
       {{"MU_TIMEOUT_MS", "abc"}},
       " MU_TIMEOUT_MS \"abc\" cannot be used (1 to 2147483647 milliseconds)\n"},
      {"MU_TRACE",
       "MuQuit",
       {"-y"},
       {{"MU_TRACE", "/nonexistent/trace.txt"}},
       " The MU_TRACE file \"/nonexistent/trace.txt\" cannot be written (No such file or directory)\n"},
      {"port path",
       "MuQuit",
       {"-p/" + std::string(255, 'p')},
       {},
       " Port \"/" + std::string(255, 'p') + "\": the name is too long (at most 255 bytes)\n"},
      {"too many names", "MuGet", manyNames, {}, " Too many file names (at most 256)\n"},
      {"long name",
       "MuGet",
       {"-y", longName},
       {},
       " File name \"S1:" + longName + "\" is too long (at most 127 bytes with its drive)\n"},
      {"no PC file name",
       "MuGet",
       {"-y", ".memo"},
       {},
       " File name \"S1:.memo\" cannot be a PC file name (a \"/\", a control character or a leading \".\"): "
       "it "
       "is not received\n"},
      {"no CP932 form",
       "MuGet",
       {"-y", "\xc3\xa9"},
       {},
       " File name \"<U+00E9>\" cannot be converted to Shift-JIS (CP932)\n"},
      {"long list path",
       "MuGet",
       {"-y", "-f" + longList},
       {},
       " File \"" + longList + "\": the name is too long (at most 255 bytes)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No peer is set up here, since each row has to end before a handheld is needed.
    RunResult r = RunAlone(ToolPath(c.tool), c.args, EnglishEnv(c.env));
    EXPECT_EQ(r.exit_code, 1);
    // The whole text is compared, so a speed line or a prompt printed before the message would
    // fail the row too.
    EXPECT_EQ(r.err, Banner(c.tool) + c.afterBanner);
    // Arguments are echoed in the messages, so this also covers them: the name given as the bytes
    // C3 A9 has to appear as <U+00E9>.
    EXPECT_TRUE(IsPlainAscii(r.err));
    EXPECT_EQ(r.out, "");
  }
}

// Runs MuQuit without -y, so that it stops at the prompt. The steps must keep their order: prompt
// seen, key sent, block received, reply served, and only then the wait for the end.
TEST_F(English, BannerSpeedLineAndPromptBeforeTheExchange) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuQuit", {}, EnglishEnv()));
  // ASSERT, because without the prompt the key and the exchange after it would have no meaning.
  // The stderr read so far is shown on failure.
  ASSERT_TRUE(run.child->WaitForStderr(kEnglishPrompt, 5000)) << run.child->Err();
  // A single character without a newline has to be enough to go on.
  run.child->WriteStdin("k");
  EXPECT_TRUE(run.peer.AcceptMessage({kCleBlock})) << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  // The last newline ends the prompt's line, as the prompt itself leaves the cursor on it.
  EXPECT_EQ(r.err, Banner("MuQuit") + kEnglishSpeedLine + kEnglishPrompt + "\n");
}

// File errors and the handheld's failures, after the speed line.
TEST_F(English, MessagesOnTheLine) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "memo"));
  // A folder under the name that MuGet wants to write makes the write fail. The row asks for
  // "folder.txt" and the message has "FOLDER.TXT", so it also shows that the name is put in
  // capitals.
  ASSERT_EQ(mkdir(dir.File("FOLDER.TXT").c_str(), 0755), 0);
  // The handheld function plays the other end of the line for one row; rows that fail on a PC file
  // leave it empty. An empty afterSpeedLine marks the row with no answer, whose text is made in
  // the loop.
  struct Case {
    const char* what;
    std::string tool;
    std::vector<std::string> args;
    std::function<void(testsupport::ScriptedPeer&)> handheld;
    Bytes afterSpeedLine;
    Bytes out;
  } cases[] = {
      {"cannot read",
       "MuPut",
       {"-y", "NONE.TXT"},
       [](testsupport::ScriptedPeer&) {},
       " File \"NONE.TXT\" cannot be read\n",
       ""},
      {"cannot write",
       "MuGet",
       {"-y", "folder.txt"},
       [](testsupport::ScriptedPeer&) {},
       " File \"FOLDER.TXT\" cannot be written\n",
       ""},
      {"no answer",
       "MuQuit",
       {"-y"},
       [](testsupport::ScriptedPeer& peer) { peer.Expect(kCleBlock); },
       "",
       ""},
      {"not on the handheld",
       "MuGet",
       {"-y", "MEMO.TXT"},
       [](testsupport::ScriptedPeer& peer) {
         // The && chain stops at the first step that fails, and its result is dropped. A broken
         // exchange is noticed through the tool's output and exit code below.
         ServeOpening(peer, kCfuBlock) && peer.AcceptMessage({kRfuMemoBlock}) && peer.ServeReply({"DNG"});
       },
       " The ZAURUS file \"S1:MEMO.TXT\" cannot be received (it does not exist, or it was refused: DNG)\n",
       "\nS1:MEMO.TXT\treceiving...       0\n"},
      {"not taken",
       "MuPut",
       {"-y", "MEMO.TXT"},
       [](testsupport::ScriptedPeer& peer) {
         // The file goes out as a block with the name and a closing NUL, a block with the data and
         // a block with "RFD" alone. The NUL is added separately because the conversion from a
         // literal stops at the first one. The refusal comes after the data, so the progress on
         // stdout still reaches 4/4.
         ServeOpening(peer, kCfdBlock) &&
             peer.AcceptMessage(
                 {Block(1, Bytes("RFDS1:MEMO.TXT") + '\0'), Block(2, "RFDmemo"), Block(3, "RFD")}) &&
             peer.ServeReply({"DNG"});
       },
       " The ZAURUS did not take the file \"S1:MEMO.TXT\" (DNG)\n",
       "\nS1:MEMO.TXT\tsending...       4/4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun run;
    // The short time-out of 300 ms keeps the row without an answer quick. The temporary folder is
    // the working folder, so the relative names in the rows are found there.
    ASSERT_TRUE(run.Start(c.tool, c.args, EnglishEnv({{"MU_TIMEOUT_MS", "300"}}), dir.path()));
    // Must come before Wait: the tool is waiting for these replies while it runs.
    c.handheld(run.peer);
    RunResult r = run.child->Wait();
    Bytes expected = c.afterSpeedLine;
    // The message names the port, and its path is known only once this run has its peer, so the
    // table cannot hold it.
    if (expected.empty()) {
      expected = "\n No answer from the ZAURUS: port \"" + run.peer.SlavePath() +
                 "\", 19200bps\n Check the cable, that the ZAURUS is in its PC-link mode, and the line speed "
                 "(-s) (time-out)\n";
    }
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(c.tool) + kEnglishSpeedLine + expected);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(IsPlainAscii(r.err + r.out));
  }
}

// The per-name lines, counts and closing lines of a whole round trip on the simulator.
TEST_F(English, PerNameLinesAndCounts) {
  // Separate folders for the two ends: the tools run in pc, and the simulator keeps its files in
  // handheld.
  TempDir pc, handheld;
  ASSERT_TRUE(WriteFile(pc.File("A.TXT"), "12345"));
  ASSERT_TRUE(WriteFile(pc.File("B.TXT"), "123456789012"));
  Simulator sim;
  ASSERT_TRUE(sim.Start(handheld.path()));
  // The steps depend on each other and on their order: MuPut brings the files that MuGet fetches
  // and MuErase then removes. The byte count in the closing lines is the sum of both files, 5 + 12
  // = 17.
  struct Step {
    std::string tool;
    Bytes out;
  } steps[] = {
      {"MuPut",
       "\nS1:A.TXT\tsending...       5/5\nS1:B.TXT\tsending...      12/12\n2 files sent: 17 bytes in T s\n"},
      {"MuGet",
       "\nS1:A.TXT\treceiving...       5\nS1:B.TXT\treceiving...      12\n2 files fetched: 17 bytes in T "
       "s\n"},
      {"MuErase", "\nS1:A.TXT\terasing...\nS1:B.TXT\terasing...\n2 files erased in T s\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.tool);
    RunResult r = sim.Run(s.tool, {"A.TXT", "B.TXT"}, pc.path(), 30000, EnglishEnv());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, Banner(s.tool) + kEnglishSpeedLine);
    // The elapsed time differs from run to run, so it is masked as T before the comparison.
    EXPECT_EQ(TimeMasked(r.out), s.out);
  }
}

// English wherever the language is not Japanese, the catalogue found or not and the
// locale installed or not; the system's own texts in the C locale (Shift-JIS),
// C.UTF-8 without LANGUAGE and where Japanese comes first (UTF-8).
TEST_F(English, EnglishWithoutCatalogueOrLocaleTheSystemsTextsWhereJapaneseOrPlain) {
  // The MuQuit program alone, in a folder with an empty share/locale beside it.
  TempDir alone;
  // mkdir makes one level at a time, so each parent has to come before its child.
  ASSERT_EQ(mkdir(alone.File("bin").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(alone.File("share").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(alone.File("share/locale").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(alone.File("bin/MuQuit"), *ReadFile(ToolPath("MuQuit"))));
  // The copy is written as a plain data file and needs the execute bit before it can be started.
  ASSERT_EQ(chmod(alone.File("bin/MuQuit").c_str(), 0755), 0);
  // "ＭｕＱｕｉｔ" and " Port ｢/nonexistent/ttyX｣ が見つかりません\n", in Shift-JIS and in UTF-8.
  const Bytes sjis = Banner(kMuQuit) + Cp932(" Port ｢/nonexistent/ttyX｣ が見つかりません\n");
  const Bytes utf8 = Banner("ＭｕＱｕｉｔ") + " Port ｢/nonexistent/ttyX｣ が見つかりません\n";
  const Bytes english =
      Banner("MuQuit") +
      " Port \"/nonexistent/ttyX\" does not exist: check -p and that the adapter is plugged in\n";
  // Given to the row with LC_ALL=C, to show that even with the English locale within reach
  // LANGUAGE does not change the texts there.
  const std::string loc = locale().locpath;
  // The program is a full path, not a tool name, because one row runs the copy that has no
  // catalogue. The env is the row's whole choice of locale; nothing is added to it in the loop.
  struct Case {
    const char* what;
    std::string program;
    Env env;
    Bytes err;
  } cases[] = {
      {"C, LANGUAGE en", ToolPath("MuQuit"), {{"LOCPATH", loc}, {"LC_ALL", "C"}, {"LANGUAGE", "en"}}, sjis},
      {"C.UTF-8", ToolPath("MuQuit"), {{"LC_ALL", "C.UTF-8"}}, utf8},
      {"C.UTF-8, LANGUAGE en", ToolPath("MuQuit"), {{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "en"}}, english},
      {"English without the catalogue", alone.File("bin/MuQuit"), EnglishEnv(), english},
      {"en_US.UTF-8 not installed", ToolPath("MuQuit"), {{"LC_ALL", "en_US.UTF-8"}}, english},
      {"en_GB.UTF-8 not installed", ToolPath("MuQuit"), {{"LC_ALL", "en_GB.UTF-8"}}, english},
      {"de_DE.UTF-8, LANGUAGE de:en",
       ToolPath("MuQuit"),
       {{"LC_ALL", "de_DE.UTF-8"}, {"LANGUAGE", "de:en"}},
       english},
      // Japanese named before English, as Japanese desktops set LANGUAGE: the own texts.
      {"LANGUAGE ja:en", ToolPath("MuQuit"), EnglishEnv({{"LANGUAGE", "ja:en"}}), utf8},
      {"LANGUAGE ja_JP.UTF-8:en_US", ToolPath("MuQuit"), EnglishEnv({{"LANGUAGE", "ja_JP.UTF-8:en_US"}}),
       utf8},
      {"ja_JP.UTF-8 not installed", ToolPath("MuQuit"), {{"LC_ALL", "ja_JP.UTF-8"}}, utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A port that does not exist ends the run at once with a message that differs in each
    // language, so no peer is needed.
    RunResult r = RunAlone(c.program, {"-p/nonexistent/ttyX"}, c.env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// A catalogue is read as a stranger's: a row whose printf conversions are not the
// text's own (a %n, one %s more) is not used, and one that is no catalogue at all is
// as none. `MuPut NOFILE.TXT` then says what it always says, in English, and ends
// with exit 1, not with a signal; a good row of the same catalogue is used.
TEST_F(English, APlantedCatalogueCannotCrashTheTools) {
  // Three rows of the catalogue as a .po file writes them.
  const std::string cannotRead = "\" File ｢%s｣ が読み込めません\\n\"";
  const std::string speedLine = "\"\\n伝送速度は %sbps です。\\n\"";
  const std::string muPut = "\"ＭｕＰｕｔ\"";
  // Two rows have wrong conversions: one adds %n before the %s, the other has two %s where the
  // text has one. The MuPut row is good, and its changed banner proves that the catalogue was
  // really loaded.
  const std::string planted =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "msgid " +
      cannotRead +
      "\nmsgstr \" File %n%s cannot be read\\n\"\n\n"
      "msgid " +
      speedLine +
      "\nmsgstr \"\\nLine %s speed: %s bps\\n\"\n\n"
      "msgid " +
      muPut + "\nmsgstr \"MuPut-planted\"\n";
  // The same for all three rows: no catalogue here may change the file error, only the banner.
  const Bytes expected = " File \"NOFILE.TXT\" cannot be read\n";
  struct Case {
    const char* what;
    bool compiled;  // the planted rows through msgfmt; else these bytes as the catalogue
    Bytes catalogue;
    Bytes banner;
  } cases[] = {
      {"rows with other conversions", true, planted, Banner("MuPut-planted")},
      {"no catalogue at all", false, "garbage, not a catalogue\n", Banner("MuPut")},
      {"a catalogue cut short", false, Hex("de 12 04 95 00 00 00 00 03 00 00 00 1c 00"), Banner("MuPut")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row, so that no catalogue is left over from the row before.
    TempDir alone;
    const std::string messages = alone.File("share/locale/en/LC_MESSAGES");
    // Listed from the outside in, since each folder is made inside the one before it, apart from
    // bin and share.
    for (const std::string& folder : {alone.File("bin"), alone.File("share"), alone.File("share/locale"),
                                      alone.File("share/locale/en"), messages}) {
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    // The tool is copied so that it finds the planted share/locale beside its own bin folder and
    // not the real one.
    ASSERT_TRUE(WriteFile(alone.File("bin/MuPut"), *ReadFile(ToolPath("MuPut"))));
    ASSERT_EQ(chmod(alone.File("bin/MuPut").c_str(), 0755), 0);
    if (c.compiled) {
      ASSERT_TRUE(WriteFile(alone.File("planted.po"), c.catalogue));
      // The paths are passed as $0 and $1, so the shell does not parse them, and exec makes the
      // exit code msgfmt's own. Without its check option msgfmt compiles the rows although their
      // conversions do not match.
      ChildProcess msgfmt({"/bin/sh", "-c", "exec msgfmt -o \"$0\" \"$1\"", messages + "/zaurus-link.mo",
                           alone.File("planted.po")});
      msgfmt.SetStdin(testsupport::StdinMode::kNull);
      ASSERT_TRUE(msgfmt.Start()) << msgfmt.Error();
      ASSERT_EQ(msgfmt.Wait(30000).exit_code, 0);
    } else {
      ASSERT_TRUE(WriteFile(messages + "/zaurus-link.mo", c.catalogue));
    }
    // Only lends the tool a port it can open. It is given no script, because the missing file ends
    // the run before an exchange.
    testsupport::ScriptedPeer peer;
    ChildProcess tool({alone.File("bin/MuPut"), "-p" + peer.SlavePath(), "-y", "NOFILE.TXT"});
    for (const auto& [name, value] : EnglishEnv()) tool.SetEnv(name, value);
    tool.SetWorkDir(alone.path());
    ASSERT_TRUE(tool.Start()) << tool.Error();
    RunResult r = tool.Wait();
    EXPECT_EQ(r.exit_code, 1);
    // The usual speed line must appear in the first row too, which shows that the planted row with
    // two %s was passed over while the banner from the same catalogue was used.
    EXPECT_EQ(r.err, c.banner + kEnglishSpeedLine + expected);
  }
}

}  // namespace
