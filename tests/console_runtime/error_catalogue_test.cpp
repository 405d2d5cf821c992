// docs/errors.md against the program's own tables: every error number of the
// console's catalogue and every engine status, each once, with the engine's
// own name for the status and the number the console reports for it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <tavrin/engine_status.h>
#include "console_runtime/failure.h"

namespace tavrin::console_runtime {
namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string FileText(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cells of each table row ("| a | b |") in the part of the page that
// starts at `heading` and ends at the next heading.
std::vector<std::vector<std::string>> TableRows(const std::string& page,
                                                const std::string& heading) {
    std::vector<std::vector<std::string>> rows;
    const auto start = page.find("\n## " + heading + "\n");
    if (start == std::string::npos) return rows;
    std::istringstream lines(page.substr(start + 1));
    std::string line;
    std::getline(lines, line);  // the heading itself
    while (std::getline(lines, line) && line.rfind("## ", 0) != 0) {
        if (line.rfind("| ", 0) != 0 || line.rfind("|---", 0) == 0) continue;
        std::vector<std::string> cells;
        std::istringstream parts(line.substr(1));
        for (std::string cell; std::getline(parts, cell, '|');) {
            cells.push_back(Trimmed(cell));
        }
        if (!cells.empty() && IsNumber(cells[0])) {
            rows.push_back(cells);
        }
    }
    return rows;
}

// The values of the ErrorNumber enum, as its header defines them: its lines
// "    Name = number,".
std::map<int, std::string> CatalogueNumbers() {
    const std::string header = FileText(TAVRIN_FAILURE_HEADER);
    const auto start = header.find("enum class ErrorNumber");
    std::istringstream lines(header.substr(start, header.find("};", start) - start));
    std::map<int, std::string> numbers;
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find(" = ");
        const auto comma = line.find(',', equals);
        if (equals == std::string::npos || comma == std::string::npos) continue;
        const std::string value = line.substr(equals + 3, comma - equals - 3);
        if (IsNumber(value)) numbers[std::stoi(value)] = Trimmed(line.substr(0, equals));
    }
    return numbers;
}

TEST(ErrorCatalogueTest, PageListsEveryErrorNumberOnce) {
    std::map<int, std::string> expected = CatalogueNumbers();
    // The base of the engine statuses' numbers is not an error of its own.
    ASSERT_EQ(expected.erase(static_cast<int>(ErrorNumber::EngineStatusBase)), 1u);
    ASSERT_TRUE(expected.count(static_cast<int>(ErrorNumber::DriveInUse)));

    std::set<int> listed;
    for (const auto& cells :
         TableRows(FileText(TAVRIN_ERRORS_PAGE), "Files, drive C: and settings")) {
        const int number = std::stoi(cells[0]);
        EXPECT_TRUE(listed.insert(number).second) << "listed twice: " << number;
        EXPECT_TRUE(expected.count(number)) << "not in the catalogue: " << number;
    }
    for (const auto& [number, name] : expected) {
        EXPECT_TRUE(listed.count(number)) << "missing from the page: " << number << " " << name;
    }
}

TEST(ErrorCatalogueTest, PageListsEveryEngineStatusWithItsNameAndNumber) {
    // Every status has a name; the numbers between have none.
    const std::string unknown = EngineStatusName(std::int32_t{-1000});
    std::map<int, std::string> statuses;
    for (std::int32_t status = -1; status >= -999; --status) {
        const std::string name = EngineStatusName(status);
        if (name != unknown) statuses[status] = name;
    }
    ASSERT_TRUE(statuses.count(ToInt(EngineStatus::PayloadAltered)));

    std::set<int> listed;
    for (const auto& cells : TableRows(FileText(TAVRIN_ERRORS_PAGE), "Engine statuses")) {
        ASSERT_GE(cells.size(), 3u) << cells[0];
        const int status = std::stoi(cells[1]);
        SCOPED_TRACE(cells[1]);
        EXPECT_TRUE(listed.insert(status).second) << "listed twice";
        ASSERT_TRUE(statuses.count(status)) << "not a status of the engine";
        EXPECT_EQ(cells[2], statuses[status]);
        EXPECT_EQ(std::stoi(cells[0]), EngineFailureNumber(status));
    }
    for (const auto& [status, name] : statuses) {
        EXPECT_TRUE(listed.count(status)) << "missing from the page: " << status << " " << name;
    }
}

}  // namespace
}  // namespace tavrin::console_runtime
