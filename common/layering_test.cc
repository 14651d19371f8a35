// The library's layers, read from its sources: a module is its .cc and .h (and the
// platform files that stand in for one header); its #include "..." lines are what it
// calls. No module may reach itself through what it includes, and none but the
// tools may include the umbrella linkcommon.h.
#include <dirent.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Graph = std::map<std::string, std::set<std::string>>;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The library's own files, tests and their hooks left out.
std::vector<std::string> LibraryFiles() {
  std::vector<std::string> files;
  if (DIR* d = opendir(COMMON_DIR)) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      bool source = EndsWith(name, ".cc") || EndsWith(name, ".h");
      if (source && !EndsWith(name, "_test.cc") && name.rfind("test_hooks", 0) != 0) files.push_back(name);
    }
    closedir(d);
  }
  return files;
}

std::string ModuleOf(const std::string& file) { return file.substr(0, file.rfind('.')); }

Graph Includes() {
  Graph graph;
  const std::regex include("^#include \"([a-z0-9_]+)\\.h\"");
  for (const std::string& file : LibraryFiles()) {
    std::ifstream in(std::string(COMMON_DIR) + "/" + file);
    std::string line;
    std::set<std::string>& calls = graph[ModuleOf(file)];
    for (std::smatch m; std::getline(in, line);) {
      if (std::regex_search(line, m, include) && m[1] != ModuleOf(file)) calls.insert(m[1]);
    }
  }
  return graph;
}

// A path from start back to itself, or empty.
std::vector<std::string> CircleFrom(const Graph& graph, const std::string& start) {
  std::vector<std::vector<std::string>> paths = {{start}};
  std::set<std::string> seen;
  while (!paths.empty()) {
    std::vector<std::string> path = paths.back();
    paths.pop_back();
    auto calls = graph.find(path.back());
    if (calls == graph.end()) continue;
    for (const std::string& next : calls->second) {
      std::vector<std::string> longer = path;
      longer.push_back(next);
      if (next == start) return longer;
      if (seen.insert(next).second) paths.push_back(longer);
    }
  }
  return {};
}

TEST(Layering, NoModuleReachesItselfAndOnlyTheToolsIncludeTheUmbrella) {
  Graph graph = Includes();
  ASSERT_GT(graph.size(), 10u) << "the library's sources were not found in " << COMMON_DIR;
  for (const auto& [module, calls] : graph) {
    std::vector<std::string> circle = CircleFrom(graph, module);
    std::ostringstream shown;
    for (const std::string& step : circle) shown << step << " ";
    EXPECT_TRUE(circle.empty()) << "a circle: " << shown.str();
    if (module != "linkcommon") {
      EXPECT_EQ(calls.count("linkcommon"), 0u) << module << " includes linkcommon.h";
    }
  }
}

}  // namespace
