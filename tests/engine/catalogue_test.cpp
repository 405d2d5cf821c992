// The operation catalogue against the interface it describes: every operation
// the header declares has its row, in interface order, and the columns agree
// with what the operations document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "component/operation_catalogue.h"

namespace tavrin::test {
namespace {

// The operations the public header declares, in declaration order.
std::vector<std::string> DeclaredOperations() {
    std::ifstream in(TAVRIN_ENGINE_HEADER);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // Each declaration reads "std::int32_t NAME(EngineArg& arg) {" (no
    // std::regex: GCC 12 warns inside it under the sanitizers).
    const std::string before = "std::int32_t ";
    const std::string after = "(EngineArg& arg) {";
    std::vector<std::string> names;
    for (auto at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        const auto name = at + before.size();
        const auto end = text.find(after, name);
        if (end == std::string::npos) break;
        const std::string candidate = text.substr(name, end - name);
        const bool word = !candidate.empty() &&
                          std::all_of(candidate.begin(), candidate.end(),
                                      [](unsigned char c) { return std::isalnum(c) || c == '_'; });
        if (word) names.push_back(candidate);
    }
    return names;
}

TEST(CatalogueTest, EveryDeclaredOperationHasItsRowInInterfaceOrder) {
    const std::vector<std::string> declared = DeclaredOperations();
    ASSERT_FALSE(declared.empty()) << "no operation found in " << TAVRIN_ENGINE_HEADER;
    std::vector<std::string> rows;
    for (const EngineOperationEntry& row : kEngineOperations) rows.push_back(row.name);
    EXPECT_EQ(rows, declared);
}

TEST(CatalogueTest, RowsAreDistinctAndTheirColumnsAgree) {
    std::set<std::string> names;
    for (const EngineOperationEntry& row : kEngineOperations) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_EQ(&EngineOperation(row.op), &row);
        // Keying, tokens and Shutdown take no path; every file operation does.
        const bool files = row.form != ArgumentForm::None;
        EXPECT_EQ(files, std::string(row.name).find("File") != std::string::npos ||
                             std::string(row.name).find("Expand") != std::string::npos ||
                             row.work == EngineWork::Scramble);
        // Only scrambling and Shutdown need no key of either side.
        EXPECT_EQ(row.side == EngineSide::None,
                  row.work == EngineWork::Scramble || row.work == EngineWork::ShutDown);
    }
}

}  // namespace
}  // namespace tavrin::test
