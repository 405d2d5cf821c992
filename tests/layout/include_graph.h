// The include graph of a source tree, for finding cycles: between folders
// (a folder whose files include a second folder's, which includes the
// first's) and between files, where a header and the source of the same
// name count as one file (window_look.h/.cpp include each other's partner
// when window_look.cpp includes a header whose source includes
// window_look.h).
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavrin::test {

struct IncludeGraph {
    // Each file by its path under the root without extension
    // ("console/window_look"), with the files it includes.
    std::map<std::string, std::set<std::string>> files;
    // Each folder ("console", "engine/age") with the other folders it includes from.
    std::map<std::string, std::set<std::string>> folders;
};

// Reads every .h, .c and .cpp file under `root`, leaving out hidden folders
// and build trees. An include resolves beside the including file first, then
// as "FOLDER/NAME" against every folder of that name in the tree (the way the
// layers' include roots name them: "age/age_file.h", "tavrin/engine.h"); an
// include found nowhere (the system's, a generated one) is not an edge.
IncludeGraph ReadIncludeGraph(const std::filesystem::path& root);

// Every cycle of the graph, each as the nodes it passes through in order
// with the first repeated at the end ("a -> b -> a"); empty when there is none.
std::vector<std::string> IncludeCycles(const std::map<std::string, std::set<std::string>>& graph);

}  // namespace tavrin::test
