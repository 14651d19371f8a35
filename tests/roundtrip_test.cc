// Whole round trips through zaurus-sim: what goes to the handheld comes back equal,
// and a saved listing drives the other tools.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;

TEST(RoundTrip, FilesOfEveryByteValueComeBackEqual) {
  TempDir zaurus, pc, back;
  Bytes all = Pattern(256);
  Bytes big = Pattern(300 * 1024 + 17, 99);
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i * 31);
  ASSERT_TRUE(WriteFile(pc.File("ALL.BIN"), all));
  ASSERT_TRUE(WriteFile(pc.File("big.bin"), big));
  ASSERT_TRUE(WriteFile(pc.File("EMPTY.BIN"), ""));
  // Reply blocks of one byte cost a round trip each: the big file goes with larger ones.
  struct Case {
    int blockSize;
    std::vector<std::string> names;
  } cases[] = {{247, {"ALL.BIN", "BIG.BIN", "EMPTY.BIN"}},
               {4096, {"ALL.BIN", "BIG.BIN", "EMPTY.BIN"}},
               {1, {"ALL.BIN", "EMPTY.BIN"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blockSize);
    Simulator sim;
    ASSERT_TRUE(sim.Start(zaurus.path(), {"--block-size", std::to_string(c.blockSize)}));
    RunResult put = sim.Run("MuPut", {"ALL.BIN", "big.bin", "EMPTY.BIN"}, pc.path(), 60000);
    ASSERT_EQ(put.exit_code, 0) << put.err;
    EXPECT_EQ(ReadFile(zaurus.File("BIG.BIN")), big);
    std::vector<std::string> args = {"-e"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    RunResult get = sim.Run("MuGet", args, back.path(), 60000);
    ASSERT_EQ(get.exit_code, 0) << get.err;
    EXPECT_EQ(ReadFile(back.File("ALL.BIN")), all);
    if (c.names.size() == 3) {
      EXPECT_EQ(ReadFile(back.File("BIG.BIN")), big);
    }
    EXPECT_EQ(ReadFile(back.File("EMPTY.BIN")), "");
    EXPECT_EQ(sim.child->Wait(5000).exit_code, 0) << "the link ended with -e";
  }
}

TEST(RoundTrip, ASavedListingServesTheOtherToolsAsAListFile) {
  TempDir zaurus, pc;
  ASSERT_TRUE(WriteFile(zaurus.File("MEMO.TXT"), "memo\r\n"));
  ASSERT_TRUE(WriteFile(zaurus.File("DATA.DAT"), Pattern(1000)));
  ASSERT_TRUE(WriteFile(zaurus.File("ADDR.CSV"), "a,b\r\n"));
  Simulator sim;
  ASSERT_TRUE(sim.Start(zaurus.path()));

  RunResult list = sim.Run("MuList", {"-fDIR.LST"}, pc.path());
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(ReadFile(pc.File("DIR.LST")), list.out);
  EXPECT_NE(list.out.find("MEMO     TXT"), std::string::npos) << list.out;

  RunResult get = sim.Run("MuGet", {"-fDIR.LST"}, pc.path());
  ASSERT_EQ(get.exit_code, 0) << get.err;
  EXPECT_EQ(ReadFile(pc.File("MEMO.TXT")), "memo\r\n");
  EXPECT_EQ(ReadFile(pc.File("DATA.DAT")), Pattern(1000));
  EXPECT_EQ(ReadFile(pc.File("ADDR.CSV")), "a,b\r\n");

  RunResult erase = sim.Run("MuErase", {"-fDIR.LST"}, pc.path());
  ASSERT_EQ(erase.exit_code, 0) << erase.err;
  EXPECT_EQ(DirectoryEntries(zaurus.path()), std::vector<std::string>{});

  RunResult after = sim.Run("MuList", {"-e"}, pc.path());
  ASSERT_EQ(after.exit_code, 0);
  EXPECT_EQ(after.out.find("MEMO"), std::string::npos) << after.out;
  EXPECT_EQ(sim.child->Wait(5000).exit_code, 0);
}

}  // namespace
