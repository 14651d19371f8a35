// The soak: the invariant test, run for as long as it is given. Each run draws,
// from its own seed alone, a tool, the files, the simulator's reply block size and
// up to three faults from the whole fault set at random points (and at times a
// full disk or an unreadable PC file), on a bare pty or a line paced like a real
// one, runs the real program against zaurus-sim, and judges it by the promise in
// invariant.h. A run that breaks it prints its
// seed; `soak --seed S` replays that run alone.
//
//   soak [--seconds N] [--runs N] [--first-seed S] [--report FILE] [--verbose]
//   soak --seed S
//
// Exit code 0 when every run held, 1 when one did not, 2 for a bad command line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "invariant.h"

namespace {

using namespace e2e;

struct Plan {
  FaultRun run;
  Bytes handheldFile, pcOld, pcSend;
  std::vector<std::string> faults;  // as given to zaurus-sim, for the report
  std::string pcSide;               // "disk full", "unreadable PC file" or ""
};

std::string Pick(std::mt19937_64& rng, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

int Between(std::mt19937_64& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

std::string HexByte(std::mt19937_64& rng) {
  static const char* kBytes[] = {"06", "06", "3f", "18", "15", "01", "04", "05", "00", "ff"};
  return kBytes[Between(rng, 0, 9)];
}

// One fault of the simulator, drawn from all it knows but "payload@cfu", whose
// bytes MuGet stores by design at the head of the file; or two, separated by a
// blank, that strike together.
std::string DrawFault(std::mt19937_64& rng) {
  const std::string n = std::to_string(Between(rng, 1, 4));
  const std::string k = std::to_string(Between(rng, 1, 18));
  const std::string block = Pick(rng, {"cmd", "req", "data"});
  switch (Between(rng, 0, 19)) {
    case 0: return "nak:" + k + "@" + block + ":" + n;
    case 1: return "can:" + k + "@" + block + ":" + n;
    case 2: return "stray:" + k + "@" + Pick(rng, {"cmd", "req", "data", "eot"}) + ":" + n;
    case 3: return "can:" + k + "@reply:" + n;
    case 4: return "noise:" + k + "@reply:" + n;
    case 5: return "after:" + HexByte(rng) + "@" + Pick(rng, {"cmd", "req", "data", "eot"}) + ":" + n;
    case 6: return "after:0606@" + Pick(rng, {"cmd", "req", "data", "eot"}) + ":" + n;
    case 7: return "silent@" + Pick(rng, {"cmd", "req", "data", "eot", "enq", "reply"}) + ":" + n;
    case 8: return Pick(rng, {"cut", "badsum", "badcomp", "shortlen", "longlen"}) + "@reply:" + n;
    case 9: return "hangup@" + Pick(rng, {"data", "get-block"}) + ":" + std::to_string(Between(rng, 1, 12));
    case 10: return "refuse@" + Pick(rng, {"open", "req"}) + ":" + n;
    case 11: return "repeat@get-block:" + std::to_string(Between(rng, 1, 14));
    case 12:
      return "trickle:" + Pick(rng, {"18", "3f", "183f", "01"}) + "@" + Pick(rng, {"reply", "eot"}) + ":" + n;
    case 13: return "nak:" + k + "@data:" + std::to_string(Between(rng, 1, 14));
    case 14: return "after:" + HexByte(rng) + "@data:" + std::to_string(Between(rng, 1, 14));
    case 15: return "badsum@reply:" + n;
    case 16: return "endless@reply:" + n;
    case 17:
    case 18: {
      // A doubled ACK or a byte on top of an ACK, then a refusal of the next
      // block: the answers must not shift by one (on a paced line the byte comes
      // while the next block is going out).
      int at = Between(rng, 1, 6);
      std::string extra = Between(rng, 0, 2) == 0 ? HexByte(rng) : "06";
      return "after:" + extra + "@data:" + std::to_string(at) + " nak@data:" + std::to_string(at + 1);
    }
    default: return "can:" + k + "@req:" + n;
  }
}

Bytes RandomBytes(std::mt19937_64& rng, size_t size) {
  Bytes b(size, '\0');
  for (char& c : b) c = static_cast<char>(Between(rng, 0, 255));
  return b;
}

Plan PlanFor(uint64_t seed) {
  std::mt19937_64 rng(seed);
  Plan p;
  p.handheldFile = RandomBytes(rng, static_cast<size_t>(Between(rng, 0, 3000)));
  p.pcOld = "PC's own MEMO.TXT " + RandomBytes(rng, static_cast<size_t>(Between(rng, 0, 64)));
  p.pcSend = RandomBytes(rng, static_cast<size_t>(Between(rng, 0, 3000)));
  FaultRun& run = p.run;
  run.tool = Pick(rng, {"MuPut", "MuPut", "MuPut", "MuGet", "MuGet", "MuGet", "MuErase", "MuList", "MuQuit"});
  if (run.tool != "MuQuit" && Between(rng, 0, 3) == 0) run.args.push_back("-e");
  if (run.tool == "MuPut") run.args.push_back("SEND.DAT");
  if (run.tool == "MuGet" || run.tool == "MuErase") run.args.push_back("memo.txt");
  int blockSize = Between(rng, 16, 300);
  run.simArgs = {"--block-size", std::to_string(blockSize)};
  int faults = Between(rng, 0, 3);
  bool oneBlockFile = run.tool == "MuGet" && !p.handheldFile.empty() &&
                      p.handheldFile.size() <= static_cast<size_t>(blockSize);
  for (int i = 0; i < faults; ++i) {
    std::string drawn = DrawFault(rng);
    size_t blank = drawn.find(' ');
    if (blank != std::string::npos) {
      p.faults.push_back(drawn.substr(0, blank));
      drawn = drawn.substr(blank + 1);
    }
    std::string f = drawn;
    // The one ambiguous case, and only it, is left out: MuGet fetching a file that
    // fits in one block, that block repeated, then the EOT. It cannot be told from
    // a handheld that numbers every block alike sending two equal parts, whose data
    // must be kept; so MuGet keeps both.
    if (f == "repeat@get-block:1" && oneBlockFile) continue;
    p.faults.push_back(f);
  }
  if (run.tool == "MuGet" && Between(rng, 0, 5) == 0) {
    // A full disk, at times under a reply without end.
    run.fileSizeLimit = static_cast<rlim_t>(Between(rng, 1, 5000));
    p.pcSide = "disk full";
    if (Between(rng, 0, 1) == 0) p.faults.push_back("endless@reply:2");
  }
  // A reply without end that keeps bringing data ends only where the data meets a
  // full disk; the listing goes to standard output, which nothing fills. Those are
  // left out; one without data (an empty file, a refusal) ends in the time-out.
  // The data's reply is the second, or a later one where a damaged reply before it
  // is fetched again: only the first, the opening command's, never brings data.
  bool refused = std::find(p.faults.begin(), p.faults.end(), "refuse@req:1") != p.faults.end();
  bool dataWithoutEnd = (run.tool == "MuGet" && !p.handheldFile.empty() && !refused &&
                         run.fileSizeLimit == 0) ||
                        run.tool == "MuList";
  if (dataWithoutEnd) {
    auto bringsData = [](const std::string& f) {
      return f.rfind("endless@reply:", 0) == 0 && f != "endless@reply:1";
    };
    p.faults.erase(std::remove_if(p.faults.begin(), p.faults.end(), bringsData), p.faults.end());
  }
  // At times a line paced like a real one, where bytes that come on top of the
  // expected ones arrive while the PC is still sending.
  if (Between(rng, 0, 2) == 0) run.bitsPerSecond = 19200;
  if (run.tool == "MuPut" && Between(rng, 0, 11) == 0) {
    run.args.back() = "BAD.DAT";
    p.pcSide = "unreadable PC file";
  }
  if (run.tool == "MuList" && Between(rng, 0, 1) == 0) {
    // The listing saved over the PC's MEMO.TXT, at times on a disk too full for it.
    run.args.push_back("-fMEMO.TXT");
    if (Between(rng, 0, 3) == 0) {
      run.fileSizeLimit = static_cast<rlim_t>(Between(rng, 1, 400));
      p.pcSide = "disk full";
    }
  }
  // A refused name must end the run with exit 1. A damaged reply is fetched again,
  // though, and the next try of the same exchange is not refused: with damage in
  // the run, a refusal may come to nothing.
  bool nameRefused = false, damaged = false;
  for (const std::string& f : p.faults) {
    run.simArgs.insert(run.simArgs.end(), {"--fault", f});
    nameRefused = nameRefused || f == "refuse@open:1" || f == "refuse@req:1";
    damaged = damaged || f.rfind("badsum@", 0) == 0 || f.rfind("badcomp@", 0) == 0;
  }
  run.nameRefused = nameRefused && !damaged && run.tool != "MuQuit";
  run.boundMs = 20000;
  return p;
}

std::string Describe(const Plan& p) {
  std::string text = p.run.tool;
  for (const std::string& a : p.run.args) text += " " + a;
  text += " (" + std::to_string(p.handheldFile.size()) + " bytes on the handheld, " +
          std::to_string(p.pcSend.size()) + " to send; " + p.run.simArgs[1] + "-byte blocks)";
  for (const std::string& f : p.faults) text += " " + f;
  if (!p.pcSide.empty()) text += " + " + p.pcSide;
  if (p.run.bitsPerSecond > 0) text += ", paced at " + std::to_string(p.run.bitsPerSecond) + " bps";
  return text;
}

struct Figures {
  long runs = 0, faults = 0, held = 0, completed = 0;
  size_t bytesLost = 0;
};

// One run from its seed; true when the promise held.
bool RunSeed(uint64_t seed, bool verbose, Figures* figures) {
  Plan plan = PlanFor(seed);
  Workbench bench;
  if (!bench.Prepare(plan.handheldFile, plan.pcOld, plan.pcSend)) {
    std::fprintf(stderr, "soak: cannot prepare the folders\n");
    exit(2);
  }
  Outcome o = RunAndJudge(bench, plan.run);
  ++figures->runs;
  figures->faults += static_cast<long>(plan.faults.size()) + (plan.pcSide.empty() ? 0 : 1);
  figures->bytesLost += o.bytesLost;
  if (o.result.exit_code == 0) ++figures->completed;
  bool held = o.problems.empty();
  if (held) ++figures->held;
  if (verbose || !held) {
    std::printf("seed 0x%016llx: %s: exit %d%s\n", static_cast<unsigned long long>(seed),
                Describe(plan).c_str(), o.result.exit_code, held ? ", held" : "");
  }
  if (!held) {
    for (const std::string& problem : o.problems) std::printf("  %s\n", problem.c_str());
    std::printf("  replay: soak --seed 0x%016llx\n", static_cast<unsigned long long>(seed));
  }
  std::fflush(stdout);
  return held;
}

uint64_t SeedOfRun(uint64_t first, long index) {
  // splitmix64: neighbouring runs get unrelated seeds
  uint64_t z = first + static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

bool ReadNumber(const char* text, uint64_t* out) {
  char* end = nullptr;
  *out = std::strtoull(text, &end, 0);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t seconds = 0, runs = 0, seed = 0, first = 0;
  bool replay = false, haveFirst = false, verbose = false;
  const char* report = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool valued = arg == "--seconds" || arg == "--runs" || arg == "--seed" || arg == "--first-seed" ||
                  arg == "--report";
    if (arg == "--verbose") {
      verbose = true;
    } else if (!valued || i + 1 >= argc) {
      std::fprintf(stderr,
                   "usage: soak [--seconds N] [--runs N] [--first-seed S] [--report FILE] [--verbose]\n"
                   "       soak --seed S\n");
      return 2;
    } else if (arg == "--report") {
      report = argv[++i];
    } else {
      uint64_t value = 0;
      if (!ReadNumber(argv[++i], &value)) {
        std::fprintf(stderr, "soak: %s needs a number\n", arg.c_str());
        return 2;
      }
      if (arg == "--seconds") seconds = value;
      if (arg == "--runs") runs = value;
      if (arg == "--seed") seed = value, replay = true;
      if (arg == "--first-seed") first = value, haveFirst = true;
    }
  }
  Figures figures;
  if (replay) return RunSeed(seed, true, &figures) ? 0 : 1;
  if (seconds == 0 && runs == 0) seconds = 60;
  if (!haveFirst) first = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (long i = 0; (runs == 0 || static_cast<uint64_t>(i) < runs) &&
                   (seconds == 0 || elapsed() < static_cast<double>(seconds));
       ++i) {
    RunSeed(SeedOfRun(first, i), verbose, &figures);
  }
  std::printf(
      "soak: %ld runs in %.0f s (first seed 0x%016llx), %ld faults injected, %ld runs held, "
      "%ld completed, %zu bytes lost\n",
      figures.runs, elapsed(), static_cast<unsigned long long>(first), figures.faults, figures.held,
      figures.completed, figures.bytesLost);
  if (report != nullptr) {
    if (FILE* f = std::fopen(report, "w")) {
      std::fprintf(f, "runs %ld\nseconds %.0f\nfaults %ld\nheld %ld\ncompleted %ld\nlost %zu\n", figures.runs,
                   elapsed(), figures.faults, figures.held, figures.completed, figures.bytesLost);
      std::fclose(f);
    }
  }
  return figures.held == figures.runs ? 0 : 1;
}
