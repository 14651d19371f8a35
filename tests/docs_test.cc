// The documentation kept in step with the programs: every text of the table is in
// docs/messages.md in English and Japanese; each message a program's man page names
// is named by its English and its Japanese page alike, in both languages; every
// option of a program's --help is an option of both its pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Text {
  const char* name;
  const char* own;      // the system's own text (Japanese), as it reads
  const char* english;  // what an English locale shows
};

#define TEXT(name, own, english) {#name, own, english},
const Text kTexts[] = {
#include "texts.def"
};
#undef TEXT

const char* const kTools[] = {"MuPut", "MuGet", "MuErase", "MuList", "MuQuit"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs of blanks (line feeds and tabs too) as one blank.
std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The pieces of a text between its printf conversions, line feeds and tabs, each
// squeezed and trimmed: what any rendering of the text must hold, in this order.
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces;
  std::string piece;
  auto flush = [&] {
    std::string squeezed = Squeeze(piece);
    while (!squeezed.empty() && squeezed.front() == ' ') squeezed.erase(0, 1);
    while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    if (!squeezed.empty()) pieces.push_back(squeezed);
    piece.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 1 < text.size()) {
      flush();
      size_t j = i + 1;
      while (j < text.size() && std::string("0123456789.-l").find(text[j]) != std::string::npos) ++j;
      i = j;  // the conversion letter
    } else if (c == '\n' || c == '\t') {
      flush();
    } else {
      piece += c;
    }
  }
  flush();
  return pieces;
}

// True when the pieces stand in the text in their order, each no further than a
// placeholder's width from the one before.
bool HoldsFrom(const std::string& text, const std::vector<std::string>& pieces, size_t index, size_t from,
               bool anywhere) {
  if (index == pieces.size()) return true;
  constexpr size_t kGap = 80;
  for (size_t at = text.find(pieces[index], from); at != std::string::npos;
       at = text.find(pieces[index], at + 1)) {
    if (!anywhere && at > from + kGap) return false;
    if (HoldsFrom(text, pieces, index + 1, at + pieces[index].size(), false)) return true;
  }
  return false;
}

bool Holds(const std::string& squeezedText, const char* message) {
  std::vector<std::string> pieces = Pieces(message);
  return !pieces.empty() && HoldsFrom(squeezedText, pieces, 0, 0, true);
}

void AppendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A line of roff as the reader sees its text: escapes resolved, fonts dropped.
std::string RoffText(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    char e = line[++i];
    if (e == 'f' && i + 1 < line.size()) {
      ++i;  // \fB, \fI, \fR, \fP
    } else if (e == '[') {
      size_t end = line.find(']', i);
      std::string name = line.substr(i + 1, end - i - 1);
      if (name.size() > 1 && name[0] == 'u') AppendUtf8(out, std::stoul(name.substr(1), nullptr, 16));
      i = end;
    } else if (e == '(' && i + 2 < line.size()) {
      std::string name = line.substr(i + 1, 2);
      out += name == "dq" ? "\"" : name == "aq" ? "'" : name == "lq" ? "\"" : name == "rq" ? "\"" : "";
      i += 2;
    } else if (e == '-' || e == '\\') {
      out += e;
    } else if (e == 'e') {
      out += '\\';
    } else if (e == ' ') {
      out += ' ';
    }  // \& and \: stand for nothing
  }
  return out;
}

// A man page's sections by heading, each as its text; and each section's tags (the
// line after .TP), first word only.
struct ManPage {
  std::vector<std::pair<std::string, std::string>> sections;
  std::vector<std::pair<std::string, std::vector<std::string>>> tags;

  std::string Section(const std::string& heading) const {
    for (const auto& [name, text] : sections)
      if (name == heading) return text;
    return "";
  }
  std::vector<std::string> Tags(const std::string& heading) const {
    for (const auto& [name, list] : tags)
      if (name == heading) return list;
    return {};
  }
};

ManPage ReadManPage(const std::string& path) {
  ManPage page;
  std::istringstream in(ReadFile(path));
  std::string line;
  std::string text;
  std::vector<std::string> tags;
  bool tagNext = false;
  std::string heading;
  auto close = [&] {
    if (!heading.empty()) {
      page.sections.emplace_back(heading, Squeeze(text));
      page.tags.emplace_back(heading, tags);
    }
    text.clear();
    tags.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind(".\\\"", 0) == 0) continue;
    if (line.rfind(".SH ", 0) == 0) {
      close();
      heading = RoffText(line.substr(4));
      continue;
    }
    std::string shown = line;
    if (!line.empty() && line[0] == '.') {
      size_t blank = line.find(' ');
      shown = blank == std::string::npos ? "" : line.substr(blank + 1);
      shown.erase(std::remove(shown.begin(), shown.end(), '"'), shown.end());  // the arguments' quotes
      if (line.rfind(".TP", 0) == 0) {
        tagNext = true;
        text += '\n';
        continue;
      }
    }
    std::string plain = RoffText(shown);
    if (tagNext) {
      std::string first = plain.substr(0, plain.find(' '));
      tags.push_back(first);
      tagNext = false;
    }
    text += plain + '\n';
  }
  close();
  return page;
}

std::string ManPath(const std::string& tool, bool japanese) {
  return std::string(SOURCE_DIR) + (japanese ? "/man/ja/" : "/man/") + tool + ".1";
}

TEST(Docs, EveryTextOfTheTableIsInTheMessagesInBothLanguages) {
  std::string messages = Squeeze(ReadFile(std::string(SOURCE_DIR) + "/docs/messages.md"));
  ASSERT_FALSE(messages.empty());
  for (const Text& text : kTexts) {
    EXPECT_TRUE(Holds(messages, text.english)) << text.name << ": English missing from docs/messages.md";
    EXPECT_TRUE(Holds(messages, text.own)) << text.name << ": Japanese missing from docs/messages.md";
  }
}

TEST(Docs, EachMessageOfAManPageIsInItsEnglishAndJapanesePagesInBothLanguages) {
  std::set<std::string> named;
  for (const char* tool : kTools) {
    ManPage english = ReadManPage(ManPath(tool, false));
    ManPage japanese = ReadManPage(ManPath(tool, true));
    std::string en = english.Section("DIAGNOSTICS");
    std::string ja = japanese.Section("診断メッセージ");
    ASSERT_FALSE(en.empty()) << tool << ": no DIAGNOSTICS";
    ASSERT_FALSE(ja.empty()) << tool << ": no 診断メッセージ";
    for (const Text& text : kTexts) {
      if (std::string(text.name).rfind("kMsg", 0) != 0) continue;
      // A page names a message by its English: two Japanese texts may begin alike
      // (kMsgListingRefused and kMsgListRefused), their English do not.
      bool inEnglishPage = Holds(en, text.english);
      bool inJapanesePage = Holds(ja, text.english);
      EXPECT_EQ(inEnglishPage, inJapanesePage)
          << text.name << " is in " << (inEnglishPage ? "" : "ja/") << tool << ".1 alone";
      if (!inEnglishPage && !inJapanesePage) continue;
      named.insert(text.name);
      EXPECT_TRUE(!inEnglishPage || Holds(en, text.own))
          << tool << ".1 lacks " << text.name << " in Japanese";
      EXPECT_TRUE(!inJapanesePage || Holds(ja, text.own))
          << "ja/" << tool << ".1 lacks " << text.name << " in Japanese";
    }
  }
  for (const Text& text : kTexts) {
    if (std::string(text.name).rfind("kMsg", 0) == 0) {
      EXPECT_TRUE(named.count(text.name)) << text.name << " is in no program's man page";
    }
  }
}

// The options a program's --help lists: the first word of each line that begins,
// after blanks, with "-", as far as its letters go ("-s<Speed>" is "-s").
std::vector<std::string> HelpOptions(const std::string& program) {
  std::string command = "LC_ALL=C '" + std::string(TOOL_DIR) + "/" + program + "' --help 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string help;
  char buffer[4096];
  size_t n = 0;
  while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) help.append(buffer, n);
  if (pipe != nullptr) pclose(pipe);
  std::vector<std::string> options;
  std::istringstream in(help);
  std::string line;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || start == 0 || line[start] != '-') continue;
    size_t end = start + 1;
    while (end < line.size() && (line[end] == '-' || isalnum(static_cast<unsigned char>(line[end])))) ++end;
    std::string option = line.substr(start, end - start);
    // A one-letter option's value ("-sSpeed", "-pPort") is not part of its name.
    if (option.size() > 2 && option[1] != '-') option.resize(2);
    options.push_back(option);
  }
  return options;
}

bool HasOption(const std::vector<std::string>& tags, const std::string& option) {
  for (const std::string& tag : tags) {
    if (tag == option) return true;
    if (option.size() == 2 && option[1] != '-' && tag.rfind(option, 0) == 0 && tag.size() > 2 &&
        tag[2] != '-')
      return true;
  }
  return false;
}

TEST(Docs, EveryOptionOfTheHelpIsAnOptionOfBothManPages) {
  std::vector<std::string> programs(std::begin(kTools), std::end(kTools));
  programs.emplace_back("zaurus-sim");
  for (const std::string& program : programs) {
    std::vector<std::string> options = HelpOptions(program);
    ASSERT_GE(options.size(), 3U) << program << " --help lists no options";
    std::vector<std::string> english = ReadManPage(ManPath(program, false)).Tags("OPTIONS");
    std::vector<std::string> japanese = ReadManPage(ManPath(program, true)).Tags("オプション");
    for (const std::string& option : options) {
      EXPECT_TRUE(HasOption(english, option)) << program << ".1 has no " << option << " under OPTIONS";
      EXPECT_TRUE(HasOption(japanese, option))
          << "ja/" << program << ".1 has no " << option << " under オプション";
    }
  }
}

}  // namespace
