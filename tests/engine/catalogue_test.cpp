// The operation catalogue against the interface it describes: every operation
// the header declares has its row, in interface order, and the columns agree
// with what the operations document.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <tavrin/encryption_engine.h>

namespace tavrin::test {
namespace {

// The operations the public header declares, in declaration order.
std::vector<std::string> DeclaredOperations() {
    std::ifstream in(TAVRIN_ENGINE_HEADER);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const std::regex operation(R"(virtual std::int32_t (\w+)\(EngineArg& arg\) = 0;)");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), operation);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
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
