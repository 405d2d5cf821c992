// No folder of the tree includes from a folder that includes from it, and no
// file (a header with its source) from a file that includes it back: each
// layer and each file sits on what is below it. Also that the check sees a
// cycle where there is one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "include_graph.h"
#include "support/temp_dir.h"

namespace tavrin::test {
namespace {

// Puts each cycle on an indented line of its own for the failure message; an empty list gives an
// empty text.
std::string Listed(const std::vector<std::string>& cycles) {
    std::string text;
    for (const std::string& cycle : cycles) text += "\n  " + cycle;
    return text;
}

TEST(IncludeCyclesTest, NoFolderOfTheTreeIncludesFromOneThatIncludesIt) {
    const IncludeGraph graph = ReadIncludeGraph(TAVRIN_SOURCE_DIR);
    // An empty graph has no cycles either, so without this check a tree from which nothing was
    // read would pass.
    ASSERT_TRUE(graph.folders.count("console")) << "the tree was not read";
    const std::vector<std::string> cycles = IncludeCycles(graph.folders);
    EXPECT_TRUE(cycles.empty()) << "include cycles between folders:" << Listed(cycles);
}

// Sees what the folder test cannot: two files of the same folder that include each other.
TEST(IncludeCyclesTest, NoFileOfTheTreeIncludesFromOneThatIncludesIt) {
    const IncludeGraph graph = ReadIncludeGraph(TAVRIN_SOURCE_DIR);
    // File nodes carry no extension, so this key stands for the header and its source together.
    ASSERT_TRUE(graph.files.count("console/main_window")) << "the tree was not read";
    const std::vector<std::string> cycles = IncludeCycles(graph.files);
    EXPECT_TRUE(cycles.empty()) << "include cycles between files:" << Listed(cycles);
}

// Makes the missing parent folders first, since an ofstream creates only the file itself.
void WriteSource(const TempDir& tree, const std::string& name, const std::string& text) {
    std::filesystem::create_directories((tree.path() / name).parent_path());
    std::ofstream(tree.path() / name) << text;
}

// A small source tree and the cycles it must give, spelled as IncludeCycles writes them: from the
// alphabetically first member back to it, the list sorted. An empty list means that no cycle may
// be found.
struct PlantedTree {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    std::vector<std::string> folderCycles;
    std::vector<std::string> fileCycles;
};

TEST(IncludeCyclesTest, FindsTheCyclesPlantedInASmallTree) {
    // In the first tree the vector header and generated/version.h match no file and give no edge,
    // and b.h shares the node of high/b.cpp. In the last, component/y.h is found as
    // engine/component/y.h by its last folder and file name, and the cycle is written from app,
    // the first name in order.
    const std::vector<PlantedTree> trees = {
        {"layered, with system and unknown includes",
         {{"low/a.h", "#include <vector>\n"},
          {"low/a.cpp", "#include \"low/a.h\"\n#include \"generated/version.h\"\n"},
          {"high/b.cpp", "#include \"low/a.h\"\n#include \"b.h\"\n"},
          {"high/b.h", "#include \"low/a.h\"\n"}},
         {},
         {}},
        {"two folders through a header and a source",
         {{"one/a.h", "#include \"two/b.h\"\n"},
          {"two/b.h", ""},
          {"two/b.cpp", "#include \"two/b.h\"\n  #  include \"one/a.h\"\n"}},
         {"one -> two -> one"},
         {"one/a -> two/b -> one/a"}},
        {"two files of one folder through their sources",
         {{"ui/look.h", ""},
          {"ui/look.cpp", "#include \"ui/look.h\"\n#include \"ui/reader.h\"\n"},
          {"ui/reader.h", ""},
          {"ui/reader.cpp", "#include \"ui/reader.h\"\n#include \"look.h\"\n"}},
         {},
         {"ui/look -> ui/reader -> ui/look"}},
        {"three folders, the layer root naming the deeper folder",
         {{"engine/age/x.h", "#include \"component/y.h\"\n"},
          {"engine/component/y.h", "#include \"app/z.h\"\n"},
          {"app/z.h", ""},
          {"app/z.cpp", "#include \"app/z.h\"\n#include \"age/x.h\"\n"}},
         {"app -> engine/age -> engine/component -> app"},
         {"app/z -> engine/age/x -> engine/component/y -> app/z"}},
    };
    for (const PlantedTree& planted : trees) {
        SCOPED_TRACE(planted.what);
        // A new folder for each row, so that an include cannot resolve to a file of an earlier
        // tree.
        const TempDir tree;
        for (const auto& [name, text] : planted.files) WriteSource(tree, name, text);
        // A build tree inside the source is not read.
        WriteSource(tree, "build/CMakeCache.txt", "");
        WriteSource(tree, "build/one/a.h", "#include \"two/b.h\"\n#include \"one/a.h\"\n");
        const IncludeGraph graph = ReadIncludeGraph(tree.path());
        EXPECT_EQ(IncludeCycles(graph.folders), planted.folderCycles);
        EXPECT_EQ(IncludeCycles(graph.files), planted.fileCycles);
    }
}

}  // namespace
}  // namespace tavrin::test
