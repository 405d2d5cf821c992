/*
 * Reads the include directives of a source tree into two graphs, one between files and one between
 * folders, and names cycles in either. ReadIncludeGraph lists the source files first, then
 * resolves each included name against that list, so a header from outside the tree gives no edge.
 * A header and its source share one node, and includes within a node are dropped. IncludeCycles
 * splits a graph into strongly connected components and writes one shortest cycle for each
 * component of two or more nodes.
 */
#include "include_graph.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <string_view>

namespace tavrin::test {

namespace fs = std::filesystem;

namespace {

bool IsSourceFile(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".c" || extension == ".cpp";
}

// Hidden folders (.git) and build trees (any folder CMake configured) are
// not part of the source.
bool IsSkippedFolder(const fs::path& folder) {
    const std::string name = folder.filename().string();
    return (!name.empty() && name[0] == '.') || fs::exists(folder / "CMakeCache.txt");
}

// Gives paths relative to root. Only entries below root are tested for skipping, so root itself is
// read even when it holds a CMakeCache.txt.
std::vector<fs::path> SourceFiles(const fs::path& root) {
    std::vector<fs::path> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_directory() && IsSkippedFolder(it->path())) {
            // Has to happen before the iterator advances: the walk then stays out of this folder
            // and goes on with the entry after it.
            it.disable_recursion_pending();
        } else if (it->is_regular_file() && IsSourceFile(it->path())) {
            found.push_back(fs::relative(it->path(), root));
        }
    }
    // Directory order is unspecified; sorting also fixes which file Resolver picks when several
    // match.
    std::sort(found.begin(), found.end());
    return found;
}

// The name of an include directive ("#include "x.h"", "  #  include <y>"),
// or "" for any other line (no std::regex: GCC 12 warns inside it under the
// sanitizers).
std::string IncludedName(std::string_view line) {
    const auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    skipBlanks();
    if (line.empty() || line.front() != '#') return {};
    line.remove_prefix(1);
    skipBlanks();
    constexpr std::string_view kInclude = "include";
    if (line.substr(0, kInclude.size()) != kInclude) return {};
    line.remove_prefix(kInclude.size());
    skipBlanks();
    // A name given by a macro stops here, and so does include_next, as no quote or angle bracket
    // follows the word.
    if (line.empty() || (line.front() != '"' && line.front() != '<')) return {};
    const char close = line.front() == '"' ? '"' : '>';
    line.remove_prefix(1);
    const std::size_t end = line.find(close);
    return end == std::string_view::npos ? std::string() : std::string(line.substr(0, end));
}

// Goes line by line and does not evaluate #if, so an include in an inactive branch counts too. A
// file that cannot be opened gives no names.
std::vector<std::string> IncludedNames(const fs::path& file) {
    std::vector<std::string> names;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (std::string name = IncludedName(line); !name.empty()) names.push_back(std::move(name));
    }
    return names;
}

std::string WithoutExtension(const fs::path& path) {
    return (path.parent_path() / path.stem()).generic_string();
}

// A file directly in the root has an empty parent path and is counted under ".".
std::string FolderOf(const fs::path& path) {
    const std::string folder = path.parent_path().generic_string();
    return folder.empty() ? "." : folder;
}

// Resolves includes against the tree's own files.
class Resolver {
  public:
    explicit Resolver(const std::vector<fs::path>& files) {
        for (const fs::path& file : files) {
            known_.insert(file.generic_string());
            byFolderAndName_[(file.parent_path().filename() / file.filename()).generic_string()]
                .push_back(file);
        }
    }

    // The included file, or an empty path.
    fs::path Resolve(const fs::path& includer, const std::string& name) const {
        // lexically_normal folds the dots, so "../low/a.h" asked from high/b.cpp becomes low/a.h,
        // the form known_ holds.
        const fs::path beside = (includer.parent_path() / name).lexically_normal();
        if (known_.count(beside.generic_string()) != 0) return beside;
        if (known_.count(name) != 0) return name;
        // Last resort, for names relative to a folder below the root: age/x.h finds
        // engine/age/x.h. Only the last folder and the file name are compared, and of several
        // matches the first in sorted order is taken.
        const fs::path asked(name);
        const auto it = byFolderAndName_.find(
            (asked.parent_path().filename() / asked.filename()).generic_string());
        if (asked.has_parent_path() && it != byFolderAndName_.end()) return it->second.front();
        return {};
    }

  private:
    std::set<std::string> known_;
    std::map<std::string, std::vector<fs::path>> byFolderAndName_;
};

// Tarjan's strongly connected components of the graph.
std::vector<std::vector<std::string>> Components(
    const std::map<std::string, std::set<std::string>>& graph) {
    // index is the order of the first visit; low is the smallest index a node is found to lead
    // back to on the stack.
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::vector<std::string>> components;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        index[node] = low[node] = next++;
        stack.push_back(node);
        onStack.insert(node);
        if (const auto edges = graph.find(node); edges != graph.end()) {
            for (const std::string& to : edges->second) {
                if (index.count(to) == 0) {
                    visit(to);
                    low[node] = std::min(low[node], low[to]);
                } else if (onStack.count(to) != 0) {
                    // A visited node that is off the stack belongs to a finished component and
                    // must not lower this one.
                    low[node] = std::min(low[node], index[to]);
                }
            }
        }
        // Only the first visited node of a component keeps low equal to index. For one -> two ->
        // one, two gets low 0 with index 1 and returns; one has 0 and 0, and pops both.
        if (low[node] != index[node]) return;
        std::vector<std::string> component;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            component.push_back(member);
        } while (member != node);
        components.push_back(std::move(component));
    };
    for (const auto& [node, edges] : graph) {
        if (index.count(node) == 0) visit(node);
    }
    return components;
}

// The shortest way from `start` back to itself inside one component.
std::string CycleThrough(const std::string& start, const std::set<std::string>& component,
                         const std::map<std::string, std::set<std::string>>& graph) {
    // Holds the node from which each one was first reached, and also marks it as seen. The search
    // is breadth first, so the first edge back to start closes a shortest cycle.
    std::map<std::string, std::string> cameFrom;
    std::deque<std::string> queue{start};
    while (!queue.empty()) {
        const std::string node = queue.front();
        queue.pop_front();
        const auto edges = graph.find(node);
        if (edges == graph.end()) continue;
        for (const std::string& to : edges->second) {
            if (component.count(to) == 0) continue;
            if (to == start) {
                // Built backwards: with start one and node two, the way is one, two, then one from
                // cameFrom, and is reversed for printing.
                std::vector<std::string> way{start, node};
                for (std::string at = node; at != start; at = cameFrom[at])
                    way.push_back(cameFrom[at]);
                std::reverse(way.begin(), way.end());
                std::string text;
                for (const std::string& step : way) text += (text.empty() ? "" : " -> ") + step;
                return text;
            }
            if (cameFrom.emplace(to, node).second) queue.push_back(to);
        }
    }
    return start;
}

}  // namespace

IncludeGraph ReadIncludeGraph(const fs::path& root) {
    const std::vector<fs::path> files = SourceFiles(root);
    const Resolver resolver(files);
    IncludeGraph graph;
    for (const fs::path& file : files) {
        const std::string from = WithoutExtension(file);
        // Adds the node even if it gets no edges, so callers can tell that the file was read.
        graph.files[from];
        graph.folders[FolderOf(file)];
        for (const std::string& name : IncludedNames(root / file)) {
            const fs::path included = resolver.Resolve(file, name);
            if (included.empty()) continue;
            if (WithoutExtension(included) != from)
                graph.files[from].insert(WithoutExtension(included));
            if (FolderOf(included) != FolderOf(file)) {
                graph.folders[FolderOf(file)].insert(FolderOf(included));
            }
        }
    }
    return graph;
}

std::vector<std::string> IncludeCycles(const std::map<std::string, std::set<std::string>>& graph) {
    std::vector<std::string> cycles;
    for (const std::vector<std::string>& component : Components(graph)) {
        // A single node is no cycle here, since ReadIncludeGraph adds no edge from a node to
        // itself.
        if (component.size() < 2) continue;
        const std::set<std::string> members(component.begin(), component.end());
        // Starting at the smallest name makes the text independent of where the search entered the
        // component. Further cycles in the same component are not listed, so another may show once
        // this one is broken.
        cycles.push_back(CycleThrough(*members.begin(), members, graph));
    }
    std::sort(cycles.begin(), cycles.end());
    return cycles;
}

}  // namespace tavrin::test
