/*
 * Holds whole conversations with the engine and checks what comes out, with a fresh temporary
 * folder as its storage. Tests of exact bytes use Play with hex text in both directions, and build
 * longer dialogues from Accepted and Join. Tests of content use Transact and OpenAndAsk, which
 * frame the blocks with the encoder, acknowledge the reply blocks and put the payload together. A
 * finished exchange leaves the engine idle, so one engine can serve several in a row, as long as
 * none ends the link.
 */
#include "zaurus.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "block_encoder.h"
#include "storage.h"

namespace zsim {
namespace {

namespace fs = std::filesystem;

// "01 FE" -> bytes.
std::string Hex(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<char>(std::strtoul(byte.c_str(), nullptr, 16)));
  return out;
}

// Expected strings are compared with this as text, so they need upper case, single spaces and none
// at either end.
std::string ToHex(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    char buf[4];
    (void)std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

// Owns a fresh folder and deletes it with all its contents at the end of the scope, so declare it
// before the storage and the engine that use it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the six X, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/zsim-test-XXXXXX";
    path_ = mkdtemp(path);
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << content;
  }
  bool Has(const std::string& name) const { return fs::exists(path_ + "/" + name); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    // A directory is read in no fixed order, hence the sort. Hidden files are listed too, which
    // lets a test notice a temporary file left behind.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The size of the one hidden file, the simulator's temporary file; -1 if none.
  long long HiddenSize() const {
    for (const auto& e : fs::directory_iterator(path_)) {
      if (e.path().filename().string()[0] == '.') return static_cast<long long>(e.file_size());
    }
    return -1;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// One turn on the wire: what the PC sends, and what the ZAURUS must answer.
struct Step {
  const char* pc;
  const char* za;
};

// Feeds every step byte by byte: nothing may come out before a step's last byte.
void Play(Zaurus& z, const std::vector<Step>& steps) {
  // The ASSERT macros leave only this function, so the test that called it goes on after a
  // failure.
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1) + ", PC sends " + steps[i].pc);
    std::string pc = Hex(steps[i].pc);
    for (size_t k = 0; k < pc.size(); ++k) {
      z.Feed(static_cast<uint8_t>(pc[k]));
      if (k + 1 < pc.size()) {
        ASSERT_EQ(ToHex(z.TakeOutput()), "") << "after byte " << k + 1;
      }
    }
    ASSERT_EQ(ToHex(z.TakeOutput()), steps[i].za);
  }
}

std::vector<Step> Join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// On the wire: SOH, number 01, complement FE, length 03 00, the three letters, then their sum 0x43
// + 0x4C + 0x45 = 0xD4, low byte first.
const char kCle[] = "01 01 FE 03 00 43 4C 45 D4 00";
const char kCfd[] = "01 01 FE 03 00 43 46 44 CD 00";
const char kCfu[] = "01 01 FE 03 00 43 46 55 DE 00";
const char kDok[] = "01 01 FE 03 00 44 4F 4B DE 00";
const char kDng[] = "01 01 FE 03 00 44 4E 47 D9 00";
// "RFD" "S1:A.TXT" NUL, then a data block "RFD" "hi", then "RFD" alone.
const char kRfdA[] = "01 01 FE 0C 00 52 46 44 53 31 3A 41 2E 54 58 54 00 09 03";
// Here the sum needs both bytes: "RFD" gives 0xDC, "hi" adds 0xD1, and 0x1AD goes out as AD 01.
const char kDataHi[] = "01 02 FD 05 00 52 46 44 68 69 AD 01";
const char kDataEnd[] = "01 03 FC 03 00 52 46 44 DC 00";
// "RFU" "S1:HI.TXT" NUL.
const char kRfuHi[] = "01 01 FE 0D 00 52 46 55 53 31 3A 48 49 2E 54 58 54 00 6A 03";

std::vector<Step> Accepted(const char* command) {
  // Block, EOT and ENQ from the PC bring ACK, ACK and the DOK block; the PC's ACK of it brings our
  // EOT, and the ACK of that the closing 00. The engine is then idle, or ended after CLE.
  return {{command, "06"}, {"04", "06"}, {"05", kDok}, {"06", "04"}, {"06", "00"}};
}

// Adds a fault written as the simulator's --fault option takes it.
void AddFault(Config& config, const char* text) {
  // A fatal failure in a helper returns from the helper alone, so callers wrap this in
  // ASSERT_NO_FATAL_FAILURE to stop before the engine runs without the fault.
  Fault f;
  std::string error;
  ASSERT_TRUE(ParseFault(text, &f, &error)) << text << ": " << error;
  config.faults.push_back(f);
}

TEST(ZaurusTest, LinkEndExchange) {
  TempDir dir;
  FolderStorage storage(dir.path());
  // The engine copies the config, so a temporary will do, but it keeps a reference to the storage,
  // which must outlive it.
  Zaurus z(Config(), storage);
  Play(z, {{kCle, "06"}, {"04", "06"}, {"05", kDok}, {"06", "04"}});
  // The link ends at the PC's ACK of our EOT, not when the EOT goes out; after that even a good
  // block gets no answer.
  EXPECT_FALSE(z.LinkEnded());
  Play(z, {{"06", "00"}});
  EXPECT_TRUE(z.LinkEnded());
  Play(z, {{kCle, ""}});
}

TEST(ZaurusTest, PutThenGetBack) {
  TempDir dir;
  FolderStorage storage(dir.path());
  Zaurus z(Config(), storage);
  Play(z, Accepted(kCfd));
  Play(z, {{kRfdA, "06"},
           {kDataHi, "06"},
           {kDataEnd, "06"},
           {"04", "06"},
           {"05", kDok},
           {"06", "04"},
           {"06", "00"}});
  // The file has its name by now because the ENQ step builds the reply, and that commits the
  // upload.
  EXPECT_EQ(dir.Get("A.TXT"), "hi");
  Play(z, Accepted(kCfu));
  // Asked for in lower case: "RFU" "S1:a.txt" NUL.
  Play(z, {{"01 01 FE 0C 00 52 46 55 53 31 3A 61 2E 74 78 74 00 9A 03", "06"},
           {"04", "06"},
           {"05", "01 01 FE 05 00 44 4F 4B 68 69 AF 01"},
           {"06", "04"},
           {"06", "00"}});
}

TEST(ZaurusTest, GetReplies) {
  struct Row {
    const char* name;
    const char* content;  // nullptr: no such file
    int block_size;
    std::vector<Step> reply;
  };
  // In the first row every block repeats the code, so two payload bytes make length 5, and "!"
  // alone makes 4 with sum 0xDE + 0x21 = 0xFF. An empty file still yields one block, the bare DOK,
  // and so differs from a missing one.
  const Row rows[] = {
      {"three bytes in blocks of two",
       "hi!",
       2,
       {{"05", "01 01 FE 05 00 44 4F 4B 68 69 AF 01"},
        {"06", "01 02 FD 04 00 44 4F 4B 21 FF 00"},
        {"06", "04"},
        {"06", "00"}}},
      {"empty file", "", kDefaultBlockSize, {{"05", kDok}, {"06", "04"}, {"06", "00"}}},
      {"missing file", nullptr, kDefaultBlockSize, {{"05", kDng}, {"06", "04"}, {"06", "00"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    if (row.content != nullptr) dir.Put("HI.TXT", row.content);
    FolderStorage storage(dir.path());
    Config config;
    config.block_size = row.block_size;
    Zaurus z(config, storage);
    Play(z, Join(Join(Accepted(kCfu), {{kRfuHi, "06"}, {"04", "06"}}), row.reply));
  }
}

// A small PC for the tests that care about content more than about bytes: its
// blocks are the ones the tools send.
std::string Frame(uint8_t number, const std::string& data) {
  // EncodeBlock fills the buffer in place, so it needs its full size beforehand. The length is
  // cast to 16 bits, so data must stay below 65536 bytes.
  std::string block(kBlockFrameBytes + data.size(), '\0');
  EncodeBlock(number, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint16_t>(data.size()),
              reinterpret_cast<uint8_t*>(&block[0]));
  return block;
}

struct Reply {
  std::string code;  // of the last block
  std::string payload;
  int blocks = 0;
};

Reply Transact(Zaurus& z, const std::vector<std::string>& message) {
  Reply r;
  for (size_t i = 0; i < message.size(); ++i) {
    // Numbers start at 1 and go on with 0 after 255. Every block must get a plain ACK, so a
    // message that meets a refusal fault does not fit this helper.
    z.Feed(Frame(static_cast<uint8_t>(i + 1), message[i]));
    EXPECT_EQ(ToHex(z.TakeOutput()), "06");
  }
  z.Feed(kEot);
  EXPECT_EQ(ToHex(z.TakeOutput()), "06");
  z.Feed(kEnq);
  std::string out = z.TakeOutput();
  // A lone 04 is the EOT that ends the reply. The limit on blocks keeps a reply that never ends
  // from hanging the test.
  while (out != "\x04" && r.blocks < 100000) {
    size_t len = out.size() >= 5
                     ? (static_cast<unsigned char>(out[3]) | static_cast<unsigned char>(out[4]) << 8)
                     : 0;
    // A block carries 7 bytes besides its data: SOH, number, complement, two of length and two of
    // sum. Fewer than 3 data bytes would hold no code. Returning here leaves the exchange
    // unfinished, so later steps on the same engine may fail too.
    if (out.size() < 7 || out.size() != 7 + len || len < 3) {
      ADD_FAILURE() << "not one reply block: " << ToHex(out);
      return r;
    }
    std::string data = out.substr(5, len);
    // The frame built for comparison is numbered 1 whatever the real number; that does no harm, as
    // only the last two bytes are compared and the sum covers the data alone.
    EXPECT_EQ(ToHex(out.substr(5 + len)), ToHex(Frame(1, data).substr(5 + len))) << "checksum";
    // Overwritten by each block, so a reply that ends in a refusal shows it here even if it began
    // with DOK.
    r.code = data.substr(0, 3);
    r.payload += data.substr(3);
    ++r.blocks;
    z.Feed(kAck);
    out = z.TakeOutput();
  }
  z.Feed(kAck);
  EXPECT_EQ(ToHex(z.TakeOutput()), "00");
  return r;
}

// The NUL has to be added as a char, since a C string holding just a NUL would append nothing.
std::string Request(const std::string& code, const std::string& name) { return code + name + '\0'; }

// The opening command, then the request; the code of the request's reply.
Reply OpenAndAsk(Zaurus& z, const std::string& code, const std::string& name,
                 std::vector<std::string> data = {}) {
  // "RFD" turns into the opening "CFD". It needs an exchange of its own, and each further request
  // needs a new one.
  EXPECT_EQ(Transact(z, {"C" + code.substr(1)}).code, "DOK");
  data.insert(data.begin(), Request(code, name));
  return Transact(z, data);
}

// The list-file reader that the PC programs use on a saved listing.
// Every entry of the folder, and the folder itself, dated 2026-12-20 10:00 UTC.
void DateAll(const TempDir& dir) {
  timespec times[2] = {{1797760800, 0}, {1797760800, 0}};
  for (const auto& e : fs::directory_iterator(dir.path())) {
    ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), times, 0), 0) << e.path();
  }
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
}

const char kHeading[] =
    " Volume in drive S1 has no label\r\n"
    " Directory of S1:\\\r\n"
    " \r\n"
    ".            <DIR>     26-12-20  10:00\r\n"
    "..           <DIR>     26-12-20  10:00\r\n";

// Written out by hand: the lines are the model of a handheld's listing that
// sim/README.md describes, whatever a reader of them makes of them.
TEST(ZaurusTest, TheListingShowsEveryNameTheHandheldHoldsInItsColumns) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempDir dir;
  const std::string n140(140, 'N');
  dir.Put("MEMO.TXT", "12345");
  dir.Put("data.dat", "x");
  dir.Put("LONGNAME.HTML", "");
  dir.Put("A.B.TXT", "");
  dir.Put("README", "read me too!");
  dir.Put("X.", "");
  dir.Put(n140, "seven!!");
  dir.Put("\x83\x81\x83\x82.TXT", "");
  dir.Put("\x95\x5c.TXT", "");  // 表: its second byte is "\\", which no name holds alone
  fs::create_directory(dir.path() + "/SUB");
  fs::create_directory(dir.path() + "/X.Y");
  // Put there by hand under names no handheld holds: left out.
  dir.Put(".hidden", "");
  dir.Put("MY FILE.TXT", "");
  dir.Put("A*B.TXT", "");
  dir.Put("C:D.TXT", "");
  fs::create_directory(dir.path() + "/MY DIR");
  // Comes after the last entry is made, since creating one changes the folder's own modification
  // time, which the two dot lines show.
  DateAll(dir);
  FolderStorage storage(dir.path());
  Config config;
  // Small blocks force the listing through many reply blocks, so the payload below also tests how
  // they are cut and joined.
  config.block_size = 16;
  Zaurus z(config, storage);

  Reply all = OpenAndAsk(z, "RFF", "S1:*.*");
  EXPECT_EQ(all.code, "DOK");
  EXPECT_GT(all.blocks, 1);
  // Names of the eight-and-three form are split into columns and shown in upper case, while longer
  // ones stay whole. The total counts files only: nine of them, with 1 + 5 + 7 + 12 = 25 bytes,
  // and neither SUB nor X.Y.
  EXPECT_EQ(all.payload, std::string(kHeading) +
                             "A.B.TXT              0 26-12-20  10:00\r\n"
                             "DATA     DAT         1 26-12-20  10:00\r\n"
                             "LONGNAME.HTML         0 26-12-20  10:00\r\n"
                             "MEMO     TXT         5 26-12-20  10:00\r\n" +
                             n140 +
                             "         7 26-12-20  10:00\r\n"
                             "README              12 26-12-20  10:00\r\n"
                             "SUB          <DIR>     26-12-20  10:00\r\n"
                             "X.                   0 26-12-20  10:00\r\n"
                             "X        Y   <DIR>     26-12-20  10:00\r\n"
                             "\x83\x81\x83\x82     TXT         0 26-12-20  10:00\r\n"
                             "\x95\x5c       TXT         0 26-12-20  10:00\r\n"
                             "        9 file(s)         25 bytes\r\n");
  EXPECT_EQ(OpenAndAsk(z, "RFF", "S1:*.txt").payload,
            std::string(kHeading) +
                "A.B.TXT              0 26-12-20  10:00\r\n"
                "MEMO     TXT         5 26-12-20  10:00\r\n"
                "\x83\x81\x83\x82     TXT         0 26-12-20  10:00\r\n"
                "\x95\x5c       TXT         0 26-12-20  10:00\r\n"
                "        4 file(s)          5 bytes\r\n");
  // A pattern ending in a dot picks names without an extension, folders included: 7 + 12 + 0 = 19
  // bytes in three files, while SUB is listed but not counted.
  EXPECT_EQ(OpenAndAsk(z, "RFF", "S1:*.").payload, std::string(kHeading) + n140 +
                                                       "         7 26-12-20  10:00\r\n"
                                                       "README              12 26-12-20  10:00\r\n"
                                                       "SUB          <DIR>     26-12-20  10:00\r\n"
                                                       "X.                   0 26-12-20  10:00\r\n"
                                                       "        3 file(s)         19 bytes\r\n");
  EXPECT_EQ(OpenAndAsk(z, "RFF", "S1:NONE.*").payload,
            std::string(kHeading) + "        0 file(s)          0 bytes\r\n");
}

TEST(ZaurusTest, EraseAndRefusals) {
  TempDir dir;
  dir.Put("MEMO.TXT", "m");
  fs::create_directory(dir.path() + "/SUB");
  FolderStorage storage(dir.path());
  Zaurus z(Config(), storage);

  EXPECT_EQ(OpenAndAsk(z, "RFC", "S1:memo.txt").code, "DOK");
  EXPECT_FALSE(dir.Has("MEMO.TXT"));
  EXPECT_EQ(OpenAndAsk(z, "RFC", "S1:MEMO.TXT").code, kRefusal);

  struct Row {
    const char* code;
    const char* name;
  };
  const Row refused[] = {
      {"RFD", "S2:A.TXT"},    {"RFD", "A.TXT"},  {"RFD", "S1:"},    {"RFD", "S1:.."},
      {"RFD", "S1:../X"},     {"RFD", "S1:A/B"}, {"RFD", "S1:SUB"}, {"RFU", "S1:SUB"},
      {"RFU", "S2:MEMO.TXT"}, {"RFC", "S1:.."},  {"RFF", "S2:*.*"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(std::string(row.code) + " " + row.name);
    std::vector<std::string> data;
    // Uploads get sound data blocks, so that the name is the reason for the refusal and not the
    // data.
    if (std::string(row.code) == "RFD") data = {"RFDxyz", "RFD"};
    EXPECT_EQ(OpenAndAsk(z, row.code, row.name, data).code, kRefusal);
  }
  EXPECT_FALSE(fs::exists(dir.path() + "/../X"));
  EXPECT_EQ(Transact(z, {"CXX"}).code, kRefusal);
  // A request needs its own opening command first.
  EXPECT_EQ(Transact(z, {Request("RFU", "S1:SUB")}).code, kRefusal);
  // Data blocks must end with "RFD" alone.
  EXPECT_EQ(OpenAndAsk(z, "RFD", "S1:B.TXT", {"RFDxyz"}).code, kRefusal);
  EXPECT_FALSE(dir.Has("B.TXT"));
}

TEST(ZaurusTest, AMessageBrokenOffLeavesNothingAndTheNextCommandIsServed) {
  // The PC program broke off in the middle of its RFD data; the next one
  // starts with its opening command, with or without a hang-up between.
  for (bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "the line was let go" : "block 1 with a command came");
    TempDir dir;
    FolderStorage storage(dir.path());
    Zaurus z(Config(), storage);
    Play(z, Join(Accepted(kCfd), {{kRfdA, "06"}, {kDataHi, "06"}}));
    // 0 and not -1: the file exists, but the two bytes have not been written through to it yet.
    EXPECT_EQ(dir.HiddenSize(), 0) << "the data wait in a temporary file";
    if (hang_up) z.LineDropped();
    // Without a hang-up the engine is mid-message, and block 1 with a command makes it drop the
    // old one; after LineDropped the same block is found by the search through stale bytes. The
    // temporary file must be gone either way.
    Play(z, Accepted(kCfu));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
  }
  // An accepted opening command does not outlive the program that sent it:
  // the next program is heard from its own opening command on.
  TempDir dir;
  FolderStorage storage(dir.path());
  Zaurus z(Config(), storage);
  Play(z, Accepted(kCfd));
  z.LineDropped();
  // A complete and correct upload, EOT and ENQ included, yet none of it is a command block, so no
  // byte gets an answer.
  Play(z, {{kRfdA, ""}, {kDataHi, ""}, {kDataEnd, ""}, {"04", ""}, {"05", ""}});
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
  Play(z, Accepted(kCfu));
}

TEST(ZaurusTest, BytesTheOldProgramLeftOnTheLineDoNotSwallowTheNextCommand) {
  // After the line was let go, the killed program's last bytes still come in:
  // the rest of a data block ("RFD" 00 01 02 ..., whose 01 looks like SOH and
  // 02 03 04 05 like a block of 0x0504 bytes), or the start of a command.
  const char* leftovers[] = {
      "01 02 FD FA 00 52 46 44 00 01 02 03 04 05 06 07 08 09",
      "02 FD FA 00 52 46 44 00 01 02 03 04 05 06 07",
      "01 01 FE 03 00 43 46",
      "01",
      "",
  };
  for (bool mid_message : {true, false}) {
    for (const char* leftover : leftovers) {
      SCOPED_TRACE(std::string(mid_message ? "mid-message, " : "idle, ") + "left: " + leftover);
      TempDir dir;
      FolderStorage storage(dir.path());
      Zaurus z(Config(), storage);
      Play(z, Accepted(kCfd));
      if (mid_message) Play(z, {{kRfdA, "06"}});
      z.LineDropped();
      // Take the leftover 01 01 FE 03 00 43 46: an engine that was merely idle would read 01 01 FE
      // of the following CLE block as its last letter and sum, reject that, and pass over the rest
      // as noise.
      Play(z, {{leftover, ""}});
      Play(z, Accepted(kCle));
      EXPECT_TRUE(z.LinkEnded());
      EXPECT_EQ(dir.Names(), std::vector<std::string>{});
    }
  }
}

// The data of an RFD message of `blocks` full blocks, then its end block.
std::vector<std::string> UploadBlocks(size_t blocks, std::string* content) {
  std::vector<std::string> data;
  for (size_t i = 0; i < blocks; ++i) {
    // Each block is filled with one letter and the next with the following one, so a lost or
    // swapped block changes the content. After 'z' comes 'a' again.
    std::string piece(247, static_cast<char>('a' + i % 26));
    *content += piece;
    data.push_back("RFD" + piece);
  }
  data.push_back("RFD");
  return data;
}

TEST(ZaurusTest, UploadGoesToAHiddenFileAsItArrivesAndTakesItsNameAtTheEnd) {
  TempDir dir;
  FolderStorage storage(dir.path());
  Zaurus z(Config(), storage);
  ASSERT_EQ(Transact(z, {"CFD"}).code, "DOK");
  std::string content;
  std::vector<std::string> data = UploadBlocks(600, &content);  // 148,200 bytes
  data.insert(data.begin(), Request("RFD", "S1:BIG.BIN"));
  // Leaves out the end block. With 601 blocks fed, the numbers pass 255, 0 and 1 in mid-message,
  // and that second block 1 must not be taken for a new command.
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    z.Feed(Frame(static_cast<uint8_t>(i + 1), data[i]));
    ASSERT_EQ(ToHex(z.TakeOutput()), "06") << "block " << i + 1;
  }
  // At least 64 KiB must be on disk before the end is known, so the engine cannot be holding the
  // whole upload in memory.
  EXPECT_GE(dir.HiddenSize(), 65536) << "written as it came";
  EXPECT_FALSE(dir.Has("BIG.BIN"));
  z.Feed(Frame(static_cast<uint8_t>(data.size()), data.back()));
  z.Feed(kEot);
  z.Feed(kEnq);
  // Three answers at once: the ACK of the end block, the ACK of EOT and the reply block to ENQ.
  EXPECT_EQ(ToHex(z.TakeOutput()), "06 06 " + ToHex(Hex(kDok)));
  EXPECT_EQ(dir.Get("BIG.BIN"), content);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"BIG.BIN"});
}

// A folder on a file system with room for so many bytes in all.
class RoomFor : public FolderStorage {
 public:
  RoomFor(const std::string& dir, uint64_t room) : FolderStorage(dir), dir_(dir), room_(room) {}
  uint64_t FreeBytes() override {
    // The upload's temporary file lies in the same folder and counts as used, so free space
    // shrinks while data arrive.
    uint64_t used = 0;
    for (const auto& e : fs::directory_iterator(dir_)) used += e.file_size();
    return used < room_ ? room_ - used : 0;
  }

 private:
  std::string dir_;
  uint64_t room_;
};

TEST(ZaurusTest, AnUploadLargerThanTheFreeSpaceIsRefusedAndLeavesNothing) {
  struct Row {
    uint64_t room;
    size_t blocks;
    const char* code;
  };
  // Blocks hold 247 bytes: 400 of them make 98,800, well under 200,000, while 800 make 197,600 and
  // pass the 100,000.
  const Row rows[] = {{200000, 400, "DOK"}, {100000, 800, kRefusal}, {1000, 1, "DOK"}, {100, 2000, kRefusal}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.blocks) + " blocks, room for " + std::to_string(row.room));
    TempDir dir;
    RoomFor storage(dir.path(), row.room);
    Zaurus z(Config(), storage);
    std::string content;
    // Transact expects an ACK for each data block, also those that come after the room ran out;
    // the refusal shows only in the reply.
    EXPECT_EQ(OpenAndAsk(z, "RFD", "S1:BIG.BIN", UploadBlocks(row.blocks, &content)).code, row.code);
    if (std::string(row.code) == "DOK") {
      EXPECT_EQ(dir.Get("BIG.BIN"), content);
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"BIG.BIN"});
    } else {
      EXPECT_EQ(dir.Names(), std::vector<std::string>{});
    }
  }
}

TEST(ZaurusTest, AFileCutShortWhileSentEndsTheReplyWithTheRefusalCode) {
  TempDir dir;
  dir.Put("HI.TXT", "hi!");
  FolderStorage storage(dir.path());
  Config config;
  config.block_size = 2;
  Zaurus z(config, storage);
  Play(z,
       Join(Accepted(kCfu), {{kRfuHi, "06"}, {"04", "06"}, {"05", "01 01 FE 05 00 44 4F 4B 68 69 AF 01"}}));
  // The reply was planned for 3 bytes in two blocks, so a second is still due. It finds no byte
  // left and carries DNG as block 2, and then the usual EOT follows.
  fs::resize_file(dir.path() + "/HI.TXT", 2);
  Play(z, {{"06", "01 02 FD 03 00 44 4E 47 D9 00"}, {"06", "04"}, {"06", "00"}});
}

TEST(ZaurusTest, EveryNameAHandheldHoldsIsStored) {
  TempDir dir;
  FolderStorage storage(dir.path());
  Zaurus z(Config(), storage);
  // Checks the edges: 255 bytes is the longest name, and a backslash or bar passes as the second
  // byte of a double-byte character but not by itself, as the refused names show.
  const std::string stored[] = {"MEMO.TXT",
                                "a.b.txt",
                                "LONGNAME.HTML",
                                "README",
                                "X.",
                                "ABCDEFGHIJKLMNOP.TXT",
                                "\x83\x81\x83\x82.TXT",
                                "\x95\x5c.TXT",
                                "\x83\x7c",  // the second byte of a double-byte character may be "|"
                                std::string(255, 'L')};
  const std::string refused[] = {"MY FILE.TXT",
                                 "ABC.TXT ",
                                 "\x83\x81 \x83\x82.TXT",
                                 "A:B.TXT",
                                 "A.<B",
                                 "A>B",
                                 "A*.TXT",
                                 "A?.TXT",
                                 "A\\B.TXT",
                                 "A|B.TXT",
                                 "A\"B",
                                 ".HIDDEN",
                                 std::string(256, 'L')};
  for (const std::string& name : stored) {
    EXPECT_EQ(OpenAndAsk(z, "RFD", "S1:" + name, {"RFDx", "RFD"}).code, "DOK") << name;
  }
  for (const std::string& name : refused) {
    EXPECT_EQ(OpenAndAsk(z, "RFD", "S1:" + name, {"RFDx", "RFD"}).code, kRefusal) << name;
  }
  // One file for each stored name: none replaced another, and no refused name left anything, not
  // even a temporary file.
  EXPECT_EQ(dir.Names().size(), std::size(stored));
  EXPECT_EQ(dir.Get("README"), "x");
  // Put there by hand, a name no handheld holds stays out of the listing, yet
  // can still be fetched by name.
  dir.Put("MY FILE.TXT", "read me");
  EXPECT_EQ(OpenAndAsk(z, "RFF", "S1:MY*.*").payload.find("MY"), std::string::npos);
  Reply byName = OpenAndAsk(z, "RFU", "S1:MY FILE.TXT");
  EXPECT_EQ(byName.code, "DOK");
  EXPECT_EQ(byName.payload, "read me");
}

TEST(ZaurusTest, ListingLinesCarryTheirFilesDatesAndTheDotEntriesTheFolders) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempDir dir;
  // LAST.TXT lies in the last minute of 2079 and FAR.TXT sixty seconds later, so the pair marks
  // the upper limit, while OLD.TXT sits on the first second of 1980.
  struct Row {
    const char* name;
    time_t mtime;
    const char* line;
  } rows[] = {
      {"MEMO.TXT", 1797786359, "MEMO     TXT         1 26-12-20  17:05\r\n"},  // seconds are not shown
      {"OLD.TXT", 315532800, "OLD      TXT         1 80-01-01  00:00\r\n"},
      {"LAST.TXT", 3471292740, "LAST     TXT         1 79-12-31  23:59\r\n"},
      // Outside 1980 to 2079 a two-digit year would name another year.
      {"EPOCH.TXT", 0, "EPOCH    TXT         1 00-00-00  00:00\r\n"},
      {"FAR.TXT", 3471292800, "FAR      TXT         1 00-00-00  00:00\r\n"},
  };
  // Files are dated one by one as they are made, and the folder only after the last, as each new
  // file would change its time again.
  for (const Row& row : rows) {
    dir.Put(row.name, "m");
    timespec times[2] = {{row.mtime, 0}, {row.mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() + "/" + row.name).c_str(), times, 0), 0);
  }
  timespec times[2] = {{1592224440, 0}, {1592224440, 0}};  // 2020-06-15 12:34 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
  FolderStorage storage(dir.path());
  Zaurus z(Config(), storage);
  std::string listing = OpenAndAsk(z, "RFF", "S1:*.*").payload;
  // Begins with the line end before it, so that the single dot is matched as a whole name and not
  // as the end of the double one.
  EXPECT_NE(listing.find("\r\n.            <DIR>     20-06-15  12:34\r\n"
                         "..           <DIR>     20-06-15  12:34\r\n"),
            std::string::npos)
      << listing;
  for (const Row& row : rows)
    EXPECT_NE(listing.find(row.line), std::string::npos) << row.name << "\n" << listing;
}

TEST(ZaurusTest, FaultsAndRobustness) {
  struct Row {
    // Written as kind, repeat or bytes, point and index: "nak:2@cmd:1" refuses the first command
    // twice, and the third try is taken.
    std::vector<const char*> faults;
    std::vector<Step> steps;
    bool silent = false;
  };
  const std::vector<Step> cfd_done = Accepted(kCfd);
  // Each row has its own engine, so counting starts at 1 every time. In "refuse@open:2" the first
  // CFD passes and the second gets DNG. "longlen" claims 0x13 = 3 + 16 bytes. The "can" and
  // "noise" rows for a reply show the extra bytes before the EOT as well as before the block.
  const Row rows[] = {
      {{"nak:2@cmd:1"}, {{kCle, "15"}, {kCle, "15"}, {kCle, "06"}, {"04", "06"}}},
      {{"can@cmd:1", "stray@cmd:1"}, {{kCle, "18"}, {kCle, "3F"}, {kCle, "06"}}},
      {{"nak@req:1"}, Join(cfd_done, {{kRfdA, "15"}, {kRfdA, "06"}})},
      {{"stray:2@data:1"},
       Join(cfd_done, {{kRfdA, "06"}, {kDataHi, "3F"}, {kDataHi, "3F"}, {kDataHi, "06"}, {kDataEnd, "06"}})},
      {{"nak@data:2"}, Join(cfd_done, {{kRfdA, "06"}, {kDataHi, "06"}, {kDataEnd, "15"}, {kDataEnd, "06"}})},
      {{"stray:2@eot:1"}, {{kCle, "06"}, {"04", "3F 3F 06"}}},
      {{"can@reply:1"},
       {{kCle, "06"},
        {"04", "06"},
        {"05", "18 01 01 FE 03 00 44 4F 4B DE 00"},
        {"06", "18 04"},
        {"06", "00"}}},
      {{"badsum@reply:1"},
       {{kCle, "06"}, {"04", "06"}, {"05", "01 01 FE 03 00 44 4F 4B DF 00"}, {"06", "04"}}},
      {{"badcomp@reply:1"},
       {{kCle, "06"}, {"04", "06"}, {"05", "01 01 01 03 00 44 4F 4B DE 00"}, {"06", "04"}}},
      {{"shortlen@reply:1"},
       {{kCle, "06"}, {"04", "06"}, {"05", "01 01 FE 02 00 44 4F 93 00"}, {"06", "04"}}},
      {{"longlen@reply:1"},
       {{kCle, "06"}, {"04", "06"}, {"05", "01 01 FE 13 00 44 4F 4B DE 00"}, {"06", ""}},
       true},
      {{"cut@reply:1"}, {{kCle, "06"}, {"04", "06"}, {"05", "01 01 FE 03"}, {"06", ""}}, true},
      {{"silent@reply:1"}, {{kCle, "06"}, {"04", "06"}, {"05", kDok}, {"06", ""}}, true},
      {{"silent@enq:1"}, {{kCle, "06"}, {"04", "06"}, {"05", ""}}, true},
      {{"silent@eot:1"}, {{kCle, "06"}, {"04", ""}}, true},
      {{"silent@cmd:1"}, {{kCle, ""}, {"04", ""}}, true},
      {{"silent@data:1"}, Join(cfd_done, {{kRfdA, "06"}, {kDataHi, ""}}), true},
      {{"refuse@open:1"}, {{kCfd, "06"}, {"04", "06"}, {"05", kDng}, {"06", "04"}, {"06", "00"}}},
      {{"refuse@open:2"}, Join(cfd_done, {{kCfd, "06"}, {"04", "06"}, {"05", kDng}})},
      {{"payload:4142@cfu:1"}, {{kCfu, "06"}, {"04", "06"}, {"05", "01 01 FE 05 00 44 4F 4B 41 42 61 01"}}},
      // Faults on top of the expected bytes.
      {{"after:06@cmd:1"}, {{kCle, "06 06"}, {"04", "06"}}},
      {{"after:3f@eot:1"}, {{kCle, "06"}, {"04", "06 3F"}, {"05", kDok}}},
      {{"after:063f@data:1"}, Join(cfd_done, {{kRfdA, "06"}, {kDataHi, "06 06 3F"}, {kDataEnd, "06"}})},
      {{"noise:2@reply:1"},
       {{kCle, "06"},
        {"04", "06"},
        {"05", "3F 3F 01 01 FE 03 00 44 4F 4B DE 00"},
        {"06", "3F 3F 04"},
        {"06", "00"}}},
      {{"refuse@req:1"}, Join(Accepted(kCfu), {{kRfuHi, "06"}, {"04", "06"}, {"05", kDng}, {"06", "04"}})},
      {{"endless@reply:1"},
       {{kCle, "06"},
        {"04", "06"},
        {"05", kDok},
        {"06", "01 02 FD 03 00 44 4F 4B DE 00"},
        {"06", "01 03 FC 03 00 44 4F 4B DE 00"}}},
      // Without faults: bad PC blocks get NAK, noise is ignored, a block
      // sent again after our ACK is taken once, a new block ends a reply.
      {{}, {{"01 01 FE 03 00 43 4C 45 D5 00", "15"}, {"01 01 FF 03 00 43 4C 45 D4 00", "15"}}},
      {{}, {{"41 06 15 05 04", ""}, {kCle, "06"}, {kCle, "06"}, {"04", "06"}, {"05", kDok}}},
      {{},
       {{kCfd, "06"},
        {"04", "06"},
        {"05", kDok},
        {kCle, "06"},
        {"04", "06"},
        {"05", kDok},
        {"06", "04"},
        {"06", "00"}}},
  };
  for (const Row& row : rows) {
    std::string name;
    Config config;
    for (const char* text : row.faults) {
      name += std::string(text) + " ";
      ASSERT_NO_FATAL_FAILURE(AddFault(config, text));
    }
    SCOPED_TRACE("faults: " + name);
    TempDir dir;
    FolderStorage storage(dir.path());
    // Present in every row, though only "refuse@req:1" asks for it: with the file there, DNG can
    // come only from the fault.
    dir.Put("HI.TXT", "hi!");
    Zaurus z(config, storage);
    Play(z, row.steps);
    EXPECT_EQ(z.Silent(), row.silent);
  }
}

TEST(ZaurusTest, HangUps) {
  TempDir dir;
  dir.Put("HI.TXT", "hi!");
  FolderStorage storage(dir.path());
  Config config;
  config.block_size = 2;
  // The end block is data block 2, so the PC hears nothing after it and the file must not appear.
  ASSERT_NO_FATAL_FAILURE(AddFault(config, "hangup@data:2"));
  ASSERT_NO_FATAL_FAILURE(AddFault(config, "hangup@get-block:2"));

  // Both engines copy one config holding both faults, but each counts for itself, so neither
  // disturbs the other.
  Zaurus put(config, storage);
  Play(put, Join(Accepted(kCfd), {{kRfdA, "06"}, {kDataHi, "06"}, {kDataEnd, ""}}));
  EXPECT_TRUE(put.HangupRequested());
  EXPECT_FALSE(dir.Has("A.TXT"));

  Zaurus get(config, storage);
  Play(get, Join(Accepted(kCfu), {{kRfuHi, "06"},
                                  {"04", "06"},
                                  {"05", "01 01 FE 05 00 44 4F 4B 68 69 AF 01"},
                                  {"06", "01 02 FD 04 00 44 4F 4B 21 FF 00"}}));
  EXPECT_FALSE(get.HangupRequested());
  // The count runs on the PC's ACKs: the first passed, and the second hangs up in place of the
  // EOT.
  Play(get, {{"06", ""}});
  EXPECT_TRUE(get.HangupRequested());
}

TEST(ZaurusTest, ARepeatedReplyBlockAndATrickle) {
  TempDir dir;
  dir.Put("HI.TXT", "hi!");
  FolderStorage storage(dir.path());
  Config config;
  config.block_size = 2;
  ASSERT_NO_FATAL_FAILURE(AddFault(config, "repeat@get-block:1"));
  // Replies are counted over the whole life of the engine: CFU is 1, RFU 2 and CLE 3. The repeated
  // block belongs to reply 2 and adds nothing.
  ASSERT_NO_FATAL_FAILURE(AddFault(config, "trickle:183f@reply:3"));

  Zaurus z(config, storage);
  const char* hi = "01 01 FE 05 00 44 4F 4B 68 69 AF 01";
  // The copy keeps number 01, and its ACK is not counted, so the reply goes on with block 02 and
  // does not repeat for ever.
  Play(z, Join(Accepted(kCfu), {{kRfuHi, "06"},
                                {"04", "06"},
                                {"05", hi},
                                {"06", hi},
                                {"06", "01 02 FD 04 00 44 4F 4B 21 FF 00"},
                                {"06", "04"},
                                {"06", "00"}}));
  Play(z, {{kCle, "06"}, {"04", "06"}, {"05", ""}});
  EXPECT_TRUE(z.Trickling());
  std::string trickle;
  // Three ticks over two bytes show that the sequence starts again from its first byte.
  for (int i = 0; i < 3; ++i) {
    z.Tick();
    trickle += z.TakeOutput();
  }
  EXPECT_EQ(ToHex(trickle), "18 3F 18");
}

}  // namespace
}  // namespace zsim
