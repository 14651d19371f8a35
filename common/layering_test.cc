// The library's layers, read from its sources. A module is a header and every file
// that implements it, its variants for other systems included: a .cc file belongs to
// the module of the first header it includes with quotes (its own, by the tree's
// style), a .def file to the module that includes it. A module's #include "..."
// lines are what it calls, and each module has a declared rank (kRanks): whatever
// it calls ranks below it. The two hooks of tool_hooks.h count too: a module that
// calls one reaches, through the programs at the top, whatever the programs'
// definitions of that hook call (tools/*/), and that must rank below the caller as
// well. Each header opens with its "Owns:" and its "Calls:", and the modules that
// "Calls:" names are the ones the module includes. None but the tools may include
// the umbrella linkcommon.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// From the bottom up. Modules of one rank call none of each other.
const std::map<std::string, int> kRanks = {
    // Data and declarations that call nothing.
    {"line_settings", 0},
    {"wait_result", 0},
    {"protocol_bytes", 0},
    {"printf_conversions", 0},
    {"messages", 0},
    {"listing", 0},
    {"encoding", 0},
    {"tool_hooks", 0},
    {"tool_description", 0},
    // The platform layer, by job.
    {"port_latency", 1},
    {"port_queues", 1},
    {"port_lock", 1},
    {"signal_poll", 1},
    {"ending_signals", 1},
    {"platform_files_os", 1},
    {"platform_folder", 1},
    {"platform_home", 1},
    {"platform_keyboard", 2},
    {"platform_wait", 3},
    {"platform_port", 4},
    {"platform_signals", 5},
    {"platform_files", 6},
    {"platform", 7},
    // Pure work on bytes and texts.
    {"pattern", 8},
    {"reply_decoder", 8},
    {"block_encoder", 8},
    {"texts", 8},
    {"run_state", 8},
    // The console, the trace, the ways a run ends.
    {"wire_trace", 9},
    {"console", 10},
    {"run_end", 11},
    {"usage", 11},
    {"refusal", 12},
    // The link, the names and the PC files.
    {"serial_port", 12},
    {"transfer_list", 13},
    {"progress", 13},
    {"pc_copy", 14},
    {"block_protocol", 15},
    {"arguments", 16},
    {"expansion", 16},
    {"front_end", 17},
    {"linkcommon", 18},
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text without comments and without what string and character literals hold.
std::string Code(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
      out += '\n';
    } else if (text[i] == '"' || text[i] == '\'') {
      char quote = text[i];
      out += quote;
      for (++i; i < text.size() && text[i] != quote; ++i) {
        if (text[i] == '\\') ++i;
      }
      out += quote;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Stem(const std::string& file) { return file.substr(0, file.rfind('.')); }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Module {
  Names files;
  Names includes;       // modules, itself left out
  Names hooksCalled;    // of tool_hooks.h
  Names declared;       // the names its headers declare
  std::string opening;  // the header's opening comment
};
using Modules = std::map<std::string, Module>;

const std::regex kInclude("^#include \"([A-Za-z0-9_]+\\.(h|def))\"");

// The library's files: tests, their hooks and the programs built beside it left out.
std::vector<std::string> LibraryFiles(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    bool source = EndsWith(name, ".cc") || EndsWith(name, ".h") || EndsWith(name, ".def");
    if (!source || EndsWith(name, "_test.cc") || name.rfind("test_hooks", 0) == 0) continue;
    if (EndsWith(name, ".cc") && ReadAll(dir + "/" + name).find("\nint main(") != std::string::npos) continue;
    files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> QuotedIncludes(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, kInclude)) found.push_back(m[1]);
  }
  return found;
}

// The names a header (or .def) declares for others to call or use: functions,
// extern objects, constants, enumerators, the rows of a table.
void AddDeclared(const std::string& code, Names* declared) {
  static const std::regex kPatterns[] = {
      std::regex("\\b([A-Z][A-Za-z0-9]*[a-z][A-Za-z0-9]*)\\s*\\("),  // a function (a macro is all capitals)
      std::regex("^extern [^;()]*\\b([A-Za-z_]\\w*)\\s*;"),
      std::regex("^\\s*(k[A-Z]\\w*)\\s*(=|,|$)"),  // an enumerator
      std::regex("^(?:inline )?constexpr [^=]*\\b(k[A-Z]\\w*)\\s*="),
      std::regex("^[A-Z_]+\\((k[A-Z]\\w*),"),  // a row of a table
  };
  std::istringstream lines(code);
  for (std::string line; std::getline(lines, line);) {
    for (const std::regex& pattern : kPatterns) {
      for (std::sregex_iterator it(line.begin(), line.end(), pattern), end; it != end; ++it) {
        declared->insert((*it)[1]);
      }
    }
  }
}

Modules ReadModules(const std::string& dir) {
  std::vector<std::string> files = LibraryFiles(dir);
  Modules modules;
  std::map<std::string, std::string> moduleOf;
  for (const std::string& file : files) {
    if (EndsWith(file, ".h")) moduleOf[file] = Stem(file);
  }
  for (const std::string& file : files) {
    if (!EndsWith(file, ".h")) continue;
    for (const std::string& included : QuotedIncludes(ReadAll(dir + "/" + file))) {
      if (EndsWith(included, ".def")) moduleOf[included] = Stem(file);
    }
  }
  for (const std::string& file : files) {
    if (!EndsWith(file, ".cc")) continue;
    for (const std::string& included : QuotedIncludes(ReadAll(dir + "/" + file))) {
      if (moduleOf.count(included) != 0) {
        moduleOf[file] = moduleOf[included];
        break;
      }
    }
  }
  for (const std::string& file : files) {
    if (moduleOf.count(file) == 0) continue;  // a .cc that includes no header of the library
    Module& module = modules[moduleOf[file]];
    module.files.insert(file);
    std::string text = ReadAll(dir + "/" + file);
    std::string code = Code(text);
    for (const std::string& included : QuotedIncludes(text)) {
      auto to = moduleOf.find(included);
      if (to != moduleOf.end() && to->second != moduleOf[file]) module.includes.insert(to->second);
    }
    for (const char* hook : {"ShowToolUsage", "ReplySink"}) {
      if (file != "tool_hooks.h" && std::regex_search(code, std::regex(std::string("\\b") + hook + "\\b"))) {
        module.hooksCalled.insert(hook);
      }
    }
    if (!EndsWith(file, ".cc")) AddDeclared(code, &module.declared);
    if (EndsWith(file, ".h")) {
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line) && line.rfind("//", 0) == 0;) {
        module.opening += line.substr(line.size() > 2 && line[2] == ' ' ? 3 : 2) + "\n";
      }
    }
  }
  return modules;
}

// The functions a program's file defines (at the left margin, as the tree's style
// has them), each with its body.
std::map<std::string, std::string> Definitions(const std::string& code) {
  std::map<std::string, std::string> bodies;
  static const std::regex kHead("\\b([A-Za-z_]\\w*)\\s*\\(");
  for (size_t at = 0; at < code.size(); at = code.find('\n', at) + 1) {
    if (std::isalpha(static_cast<unsigned char>(code[at])) != 0) {
      size_t stop = code.find_first_of(";{=", at);
      std::smatch m;
      std::string head = code.substr(at, stop == std::string::npos ? 0 : stop - at);
      if (stop != std::string::npos && code[stop] == '{' && head.rfind("namespace", 0) != 0 &&
          std::regex_search(head, m, kHead)) {
        int depth = 0;
        size_t end = stop;
        for (; end < code.size(); ++end) {
          if (code[end] == '{') ++depth;
          if (code[end] == '}' && --depth == 0) break;
        }
        bodies[m[1]] += code.substr(stop, end - stop + 1);
      }
    }
    if (code.find('\n', at) == std::string::npos) break;
  }
  return bodies;
}

// For each hook, the library's modules that the programs' definitions of it call,
// through the programs' own functions too.
std::map<std::string, Names> HookReach(const std::string& toolsDir, const Modules& modules) {
  std::map<std::string, Names> reach;
  if (!fs::exists(toolsDir)) return reach;
  static const std::regex kName("\\b[A-Za-z_]\\w*\\b");
  for (const auto& entry : fs::recursive_directory_iterator(toolsDir)) {
    if (entry.path().extension() != ".cc") continue;
    std::map<std::string, std::string> bodies = Definitions(Code(ReadAll(entry.path().string())));
    for (const char* hook : {"ShowToolUsage", "ReplySink"}) {
      std::vector<std::string> todo = {hook};
      Names seen = {hook};
      while (!todo.empty()) {
        std::string body = bodies[todo.back()];
        todo.pop_back();
        for (std::sregex_iterator it(body.begin(), body.end(), kName), end; it != end; ++it) {
          std::string name = it->str();
          if (bodies.count(name) != 0) {
            if (seen.insert(name).second) todo.push_back(name);
            continue;
          }
          for (const auto& [module, facts] : modules) {
            if (facts.declared.count(name) != 0 && module != "tool_hooks") reach[hook].insert(module);
          }
        }
      }
    }
  }
  return reach;
}

// The modules that a header's "Calls:" names, up to the full stop that ends it;
// what stands in brackets is a remark. Words that are no module are returned in
// unknown, but for the OS and nothing at all.
Names CallsNamed(const std::string& opening, Names* unknown, bool* found) {
  Names named;
  size_t at = opening.find("Calls:");
  *found = at != std::string::npos;
  if (!*found) return named;
  std::string text = opening.substr(at + 6);
  text = text.substr(0, text.find(".\n"));
  std::string plain;
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    if (depth == 0) plain += c == '\n' ? ' ' : c;
    if (c == ')') --depth;
  }
  plain = std::regex_replace(plain, std::regex(" and "), ",");
  std::istringstream items(plain);
  for (std::string item; std::getline(items, item, ',');) {
    item = std::regex_replace(item, std::regex("^\\s+|\\s+$"), "");
    if (item.empty() || item == "the OS" || item == "nothing") continue;
    if (std::regex_match(item, std::regex("[a-z0-9_]+"))) {
      named.insert(item);
    } else {
      unknown->insert(item);
    }
  }
  return named;
}

std::string Joined(const Names& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// Every breach of the layers in the tree, one line each.
std::vector<std::string> Findings(const std::string& commonDir, const std::string& toolsDir,
                                  const std::map<std::string, int>& ranks) {
  std::vector<std::string> findings;
  Modules modules = ReadModules(commonDir);
  std::map<std::string, Names> reach = HookReach(toolsDir, modules);
  auto rank = [&](const std::string& module) { return ranks.count(module) ? ranks.at(module) : -1; };
  for (const auto& [name, module] : modules) {
    if (ranks.count(name) == 0) {
      findings.push_back(name + " has no declared rank");
      continue;
    }
    for (const std::string& callee : module.includes) {
      if (callee == "linkcommon") findings.push_back(name + " includes the umbrella linkcommon.h");
      if (ranks.count(callee) != 0 && rank(callee) >= rank(name) && callee != "tool_hooks") {
        findings.push_back(name + " calls " + callee + ", which is not below it");
      }
    }
    for (const std::string& hook : module.hooksCalled) {
      for (const std::string& callee : reach[hook]) {
        // A module may be called back by the hook it calls: that stays in the module.
        if (callee == name || (ranks.count(callee) != 0 && rank(callee) < rank(name))) continue;
        findings.push_back(name + " calls " + hook + ", which the programs define with a call to " + callee +
                           ", which is not below it");
      }
    }
    if (module.files.count(name + ".h") == 0) continue;
    Names unknown;
    bool hasCalls = false;
    Names named = CallsNamed(module.opening, &unknown, &hasCalls);
    if (module.opening.find("Owns:") == std::string::npos)
      findings.push_back(name + ".h says nothing it owns");
    if (!hasCalls) {
      findings.push_back(name + ".h says nothing it calls");
      continue;
    }
    Names missing, extra;
    std::set_difference(module.includes.begin(), module.includes.end(), named.begin(), named.end(),
                        std::inserter(missing, missing.end()));
    std::set_difference(named.begin(), named.end(), module.includes.begin(), module.includes.end(),
                        std::inserter(extra, extra.end()));
    if (!missing.empty()) findings.push_back(name + ".h does not say that it calls " + Joined(missing));
    if (!extra.empty())
      findings.push_back(name + ".h says that it calls " + Joined(extra) + ", which it does not include");
    if (!unknown.empty())
      findings.push_back(name + ".h names what is no module in Calls: " + Joined(unknown));
  }
  return findings;
}

std::string Shown(const std::vector<std::string>& findings) {
  std::string text;
  for (const std::string& finding : findings) text += "\n  " + finding;
  return text;
}

TEST(Layering, EveryModuleCallsOnlyModulesBelowItHooksCountedAndItsHeaderSaysWhich) {
  Modules modules = ReadModules(COMMON_DIR);
  ASSERT_GT(modules.size(), 10u) << "the library's sources were not found in " << COMMON_DIR;
  ASSERT_FALSE(HookReach(COMMON_DIR "/../tools", modules).empty()) << "the programs' hooks were not found";
  std::vector<std::string> findings = Findings(COMMON_DIR, COMMON_DIR "/../tools", kRanks);
  EXPECT_TRUE(findings.empty()) << Shown(findings);
}

// The same reading over a small tree of its own, each case one change to it.
TEST(Layering, ASmallTreeShowsEachBreach) {
  const std::map<std::string, std::string> kTree = {
      {"common/platform.h", "// The OS.\n// Owns: nothing.\n// Calls: the OS.\n#ifndef P\nint OsCall();\n"},
      {"common/platform_posix.cc", "#include \"platform.h\"\n\nint OsCall() { return 0; }\n"},
      {"common/platform_linux.cc", "#include \"platform.h\"\n"},
      {"common/console.h",
       "// Writes.\n// Owns: the streams.\n// Calls: platform.\n#ifndef C\nvoid ConsoleText(const char*);\n"},
      {"common/console.cc", "#include \"console.h\"\n\n#include \"platform.h\"\n"},
      {"common/tool_hooks.h", "// Hooks.\n// Owns: nothing.\n// Calls: nothing.\nvoid ShowToolUsage();\n"},
      {"common/front_end.h", "// Top.\n// Owns: nothing.\n// Calls: console and tool_hooks (usage).\n"},
      {"common/front_end.cc",
       "#include \"front_end.h\"\n#include \"console.h\"\n#include \"tool_hooks.h\"\nvoid F() { "
       "ShowToolUsage(); }\n"},
      {"tools/put/put.cc",
       "#include \"linkcommon.h\"\nnamespace {\nvoid Usage() {\n  ConsoleText(\"x\");\n}\n}  // namespace\n"
       "void ShowToolUsage() { Usage(); }\n"},
  };
  const std::map<std::string, int> kSmallRanks = {
      {"platform", 0}, {"tool_hooks", 0}, {"tool_description", 0}, {"console", 1}, {"front_end", 2}};
  struct Case {
    const char* what;
    std::map<std::string, std::string> changed;  // file, its new text (empty: gone)
    std::vector<std::string> findings;
  } cases[] = {
      {"as it is", {}, {}},
      {"a variant file that includes and calls the console",
       {{"common/platform_linux.cc",
         "#include \"platform.h\"\n\n#include \"console.h\"\nvoid G() { ConsoleText(\"\"); }\n"}},
       {"platform calls console, which is not below it", "platform.h does not say that it calls console"}},
      {"a hook called from below what its definition calls",
       {{"common/platform_posix.cc",
         "#include \"platform.h\"\n#include \"tool_hooks.h\"\nint OsCall() { "
         "ShowToolUsage(); }\n"}},
       {"platform calls ShowToolUsage, which the programs define with a call to console, which is not below "
        "it",
        "platform.h does not say that it calls tool_hooks"}},
      {"a module without a rank",
       {{"common/pattern.h", "// Owns: nothing.\n// Calls: nothing.\n"}},
       {"pattern has no declared rank"}},
      {"a header that names a module it does not include, and no module",
       {{"common/console.h", "// Owns: the streams.\n// Calls: platform, front_end and the disk.\n"}},
       {"console.h says that it calls front_end, which it does not include",
        "console.h names what is no module in Calls: the disk"}},
      {"a header without its lines",
       {{"common/console.h", "// Writes.\n"}},
       {"console.h says nothing it owns", "console.h says nothing it calls"}},
      {"the umbrella included below the tools",
       {{"common/linkcommon.h", "// Owns: nothing.\n// Calls: console.\n#include \"console.h\"\n"},
        {"common/front_end.cc",
         "#include \"front_end.h\"\n#include \"console.h\"\n#include \"linkcommon.h\"\n"
         "#include \"tool_hooks.h\"\n"}},
       {"front_end includes the umbrella linkcommon.h", "front_end.h does not say that it calls linkcommon",
        "linkcommon has no declared rank"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    std::map<std::string, std::string> tree = kTree;
    for (const auto& [file, text] : c.changed) tree[file] = text;
    for (const auto& [file, text] : tree) {
      fs::create_directories(fs::path(dir.File(file)).parent_path());
      ASSERT_TRUE(testsupport::WriteFile(dir.File(file), text));
    }
    std::vector<std::string> findings = Findings(dir.File("common"), dir.File("tools"), kSmallRanks);
    std::sort(findings.begin(), findings.end());
    std::vector<std::string> expected = c.findings;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(findings, expected) << Shown(findings);
  }
}

}  // namespace
