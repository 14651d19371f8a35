// Build step: turns the texts table (texts.def, UTF-8) into the CP932 bytes the
// programs write and the English they show, as a C++ source of octal escapes, and
// into the English catalogue's source (a .po file whose msgids are the system's
// texts as they read). It refuses a row whose English is not plain ASCII or does not
// take the same printf arguments, so the English can never make a program print the
// wrong argument (the run checks a catalogue's rows by the same rule).
//
// usage: texts_gen <out.cc> <out.po> <package version>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "printf_conversions.h"

namespace {

struct Row {
  const char* name;
  const char* system;
  const char* english;
};

const Row kRows[] = {
#define TEXT(name, system, english) {#name, system, english},
#include "texts.def"
#undef TEXT
};

bool ToCp932(const char* utf8, std::string* out) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = utf8;
  char* inPtr = &in[0];
  size_t inLeft = in.size();
  char buffer[4096];
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  out->assign(buffer, sizeof buffer - outLeft);
  return ok;
}

// A C string literal of the bytes: ASCII text as it is, every other byte octal.
std::string CLiteral(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {  // '?' could start a trigraph
      out += static_cast<char>(c);
    } else {
      char octal[8];
      (void)snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    }
  }
  return out + "\"";
}

// A .po string: the text is UTF-8 and stays so; only what the format escapes.
std::string PoString(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      out += "\\n";
      if (p[1] != '\0') out += "\"\n\"";  // one line of the file per line of the text
    } else if (*p == '\t') {
      out += "\\t";
    } else if (*p == '"' || *p == '\\') {
      out += '\\';
      out += *p;
    } else {
      out += *p;
    }
  }
  return out + "\"";
}

bool IsPlainAscii(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    if (*p >= 0x7F || (*p < 0x20 && *p != '\n' && *p != '\t')) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)fprintf(stderr, "usage: texts_gen <out.cc> <out.po> <version>\n");
    return 2;
  }
  std::string code =
      "// Made at build time from texts.def by texts_gen: the system's texts as the CP932\n"
      "// bytes the programs write, each one's form as it reads for the catalogue, and\n"
      "// its English.\n"
      "#include \"messages.h\"\n#include \"texts.h\"\n\n";
  std::string rows = "const TextRow kTextRows[] = {\n";
  std::string po = std::string("# English texts of the ZAURUS PC-link tools. Made from common/texts.def.\n") +
                   "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: zaurus-link " + argv[3] +
                   "\\n\"\n\"PO-Revision-Date: 2026-12-20 00:00+0000\\n\"\n"
                   "\"Last-Translator: ZaurusLink maintainers\\n\"\n\"Language-Team: English\\n\"\n"
                   "\"Language: en\\n\"\n\"MIME-Version: 1.0\\n\"\n"
                   "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n";
  // Without a CP932 converter every row would fail alike; say what is missing once.
  iconv_t probe = iconv_open("CP932", "UTF-8");
  if (probe == reinterpret_cast<iconv_t>(-1)) {
    (void)fprintf(stderr,
                  "texts_gen: this system's iconv cannot convert UTF-8 to CP932 (Shift-JIS), which the "
                  "programs' texts are made of: build on a system whose iconv has CP932 (glibc's gconv "
                  "modules, or GNU libiconv)\n");
    return 1;
  }
  iconv_close(probe);
  bool good = true;
  for (const Row& row : kRows) {
    std::string cp932;
    if (!ToCp932(row.system, &cp932)) {
      (void)fprintf(stderr, "texts.def: %s has a character CP932 cannot hold\n", row.name);
      good = false;
    }
    if (!IsPlainAscii(row.english)) {
      (void)fprintf(stderr, "texts.def: the English of %s is not plain ASCII\n", row.name);
      good = false;
    }
    std::string conversions = PrintfConversions(row.system);
    if (PrintfConversions(row.english) != conversions) {
      (void)fprintf(stderr, "texts.def: the English of %s takes other printf arguments\n", row.name);
      good = false;
    }
    code += std::string("extern const char ") + row.name + "[] = " + CLiteral(cp932) + ";\n";
    rows += std::string("    {") + row.name + ", " + CLiteral(row.system) + ", " + CLiteral(row.english) +
            "},\n";
    // Every row is marked c-format, as every one may be used as a format: msgfmt --check
    // then refuses a translation whose conversions differ.
    po += std::string("\n#. ") + row.name + "\n#, c-format\nmsgid " + PoString(row.system) + "\nmsgstr " +
          PoString(row.english) + "\n";
  }
  if (!good) return 1;
  code += "\n" + rows + "};\nconst size_t kTextRowCount = sizeof kTextRows / sizeof kTextRows[0];\n";
  for (int i = 1; i <= 2; ++i) {
    FILE* out = fopen(argv[i], "w");
    const std::string& text = i == 1 ? code : po;
    if (out == nullptr || fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) {
      (void)fprintf(stderr, "texts_gen: %s: %s\n", argv[i], strerror(errno));
      return 1;
    }
  }
  return 0;
}
