// The command-line tools' flag parser: the spellings the age tools accept,
// repeated flags kept in order, where the flags end, and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/flag_parser.h"

namespace tavrin::cli {
namespace {

// Runs argument lists through ParseFlags against one fixed set of flags, two that take a value and
// one boolean, and checks what comes back. Each test goes through Parsed, which bundles the return
// value, the flags and the error text, so a case can check whichever part it is about. Results are
// looked up by a flag's first name, whichever spelling the argument used. Cases share no results,
// as each call fills a new Parse.
const FlagSpec kSpecs[] = {
    {{"o", "output"}, true},
    {{"r", "recipient"}, true},
    {{"a", "armor"}, false},
};

struct Parse {
    bool ok = false;
    ParsedFlags flags;
    std::string error;
};

Parse Parsed(const std::vector<const char*>& args) {
    Parse p;
    p.ok = ParseFlags(kSpecs, args, p.flags, p.error);
    return p;
}

TEST(FlagParser, TakesEverySpellingOfAFlagAndItsValue) {
    // The last row gives -o twice: last() must return the later "out", not "x".
    for (const auto& args : std::vector<std::vector<const char*>>{{"-o", "out"},
                                                                  {"--o", "out"},
                                                                  {"-output", "out"},
                                                                  {"--output", "out"},
                                                                  {"-o=out"},
                                                                  {"--output=out"},
                                                                  {"-o", "x", "-o", "out"}}) {
        const Parse p = Parsed(args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.flags.last("o"), "out") << args.front();
        // The value in "-o", "out" has to be consumed with its flag, not left over as an argument.
        EXPECT_TRUE(p.flags.arguments.empty());
    }
}

TEST(FlagParser, KeepsRepeatedValuesInOrderAndBooleanSettings) {
    // "in" ends the flags, so the second "-a" stays an argument and enabled("a") rests on the
    // first one alone.
    const Parse p = Parsed({"-r", "age1a", "--recipient=age1b", "-a", "-r", "age1c", "in", "-a"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.flags.values.at("r"), (std::vector<std::string>{"age1a", "age1b", "age1c"}));
    EXPECT_TRUE(p.flags.enabled("a"));
    EXPECT_EQ(p.flags.arguments, (std::vector<std::string>{"in", "-a"}));
    EXPECT_FALSE(Parsed({"-a=false"}).flags.enabled("a"));
    EXPECT_FALSE(Parsed({}).flags.has("o"));
}

TEST(FlagParser, TakesABooleanInEverySpellingOfGosParseBool) {
    struct Case {
        const char* arg;
        bool enabled;
    };
    const Case cases[] = {
        {"-a=1", true},    {"-a=t", true},         {"-a=T", true},      {"-a=TRUE", true},
        {"-a=true", true}, {"--armor=True", true}, {"-a=0", false},     {"-a=f", false},
        {"-a=F", false},   {"-a=FALSE", false},    {"-a=false", false}, {"--armor=False", false},
    };
    for (const Case& c : cases) {
        // The bare -a turns the flag on first, so a false row such as "-a=0" passes only if the
        // later setting replaces the earlier one.
        const Parse p = Parsed({"-a", c.arg});
        ASSERT_TRUE(p.ok) << c.arg << ": " << p.error;
        EXPECT_EQ(p.flags.enabled("a"), c.enabled) << c.arg;
    }
    // Case matters: "TRUE", "True" and "true" pass above, but "tRUE" is refused. An empty value
    // after "=" is an error, not the same as a bare -a.
    for (const char* refused : {"-a=yes", "-a=tRUE", "-a=2", "-a="}) {
        EXPECT_FALSE(Parsed({refused}).ok) << refused;
    }
}

TEST(FlagParser, FlagsEndAtTheFirstArgumentDashOrDoubleDash) {
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> arguments;
    };
    // "-" is itself kept as an argument, while "--" is dropped: the first row leaves three
    // arguments, the second two.
    const Case cases[] = {
        {{"-a", "-", "-o", "x"}, {"-", "-o", "x"}},
        {{"-a", "--", "-o", "x"}, {"-o", "x"}},
        {{"file", "-a"}, {"file", "-a"}},
    };
    for (const Case& c : cases) {
        const Parse p = Parsed(c.args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.flags.arguments, c.arguments);
        EXPECT_FALSE(p.flags.has("o"));
    }
}

TEST(FlagParser, ReportsHelpAndMistakes) {
    // No help flag is in kSpecs, yet the parser must recognise these spellings.
    for (const char* help : {"-h", "--help", "-help"})
        EXPECT_TRUE(Parsed({help}).flags.help) << help;
    struct Case {
        std::vector<const char*> args;
        std::string error;
    };
    // Messages about a flag name it with a single dash, so "--armour" is reported as "-armour";
    // syntax errors quote the argument as typed, as in "---o".
    const Case cases[] = {
        {{"-x"}, "flag provided but not defined: -x"},
        {{"--armour"}, "flag provided but not defined: -armour"},
        {{"-a", "-o"}, "flag needs an argument: -o"},
        {{"-a=yes"}, "invalid boolean value \"yes\" for -a: parse error"},
        {{"---o", "x"}, "bad flag syntax: ---o"},
        {{"-=x"}, "bad flag syntax: -=x"},
    };
    for (const Case& c : cases) {
        const Parse p = Parsed(c.args);
        EXPECT_FALSE(p.ok) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

}  // namespace
}  // namespace tavrin::cli
