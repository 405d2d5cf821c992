/*
 * Turns JSON text into a tree of Value by recursive descent over one string with a single read
 * offset. ParseFile loads a file and hands it to Parse, which runs a Reader once. There parse()
 * chooses by the next character, and object() and array() call back into parse() for what they
 * hold. Bad input leaves by exception, so a caller gets a whole tree or none.
 */
#include "json_reader.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrin::crypto::json {
namespace {

// Views the text without owning it, so the text must outlive the Reader. at_ never passes
// text_.size(), which substr in word() relies on.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    Value document() {
        Value value = parse();
        skipSpace();
        if (at_ != text_.size()) fail("text after the document");
        return value;
    }

  private:
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error(std::string("JSON: ") + what + " at offset " +
                                 std::to_string(at_));
    }
    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }
    // Skips white space first, so at_ stands on the returned character and one ++at_ steps over
    // it.
    char peek() {
        skipSpace();
        if (at_ >= text_.size()) fail("unexpected end");
        return text_[at_];
    }
    void expect(char c) {
        if (peek() != c) fail("unexpected character");
        ++at_;
    }
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    Value parse() {
        Value v;
        const char c = peek();
        if (c == '{') return object();
        if (c == '[') return array();
        if (c == '"') {
            v.kind = Value::Kind::String;
            v.text = string();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = Value::Kind::Number;
            v.number = integer();
        } else if (word("true")) {
            v.kind = Value::Kind::Bool;
            v.boolean = true;
        } else if (word("false")) {
            v.kind = Value::Kind::Bool;
        } else if (!word("null")) {
            fail("unknown value");
        }
        return v;
    }

    Value object() {
        Value v;
        v.kind = Value::Kind::Object;
        expect('{');
        if (peek() == '}') return ++at_, v;
        // ++at_ is nonzero here, so in the loop condition it only steps over the comma. In
        // {"a":1,} the next name then meets '}' and fails.
        do {
            std::string name = (peek(), string());
            expect(':');
            // emplace leaves an existing entry alone, so of two members with one name the first
            // stays.
            v.members.emplace(std::move(name), parse());
        } while (peek() == ',' && ++at_);
        expect('}');
        return v;
    }

    Value array() {
        Value v;
        v.kind = Value::Kind::Array;
        expect('[');
        if (peek() == ']') return ++at_, v;
        do {
            v.items.push_back(parse());
        } while (peek() == ',' && ++at_);
        expect(']');
        return v;
    }

    std::string string() {
        expect('"');
        std::string out;
        // Reads text_ directly, not through peek(), to keep white space inside the string. If the
        // text ends first, the expect after the loop fails.
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\') {
                if (at_ >= text_.size()) fail("unfinished escape");
                c = text_[at_++];
                switch (c) {
                    case '"':
                    case '\\':
                    case '/':
                        break;
                    case 'n':
                        c = '\n';
                        break;
                    case 't':
                        c = '\t';
                        break;
                    case 'r':
                        c = '\r';
                        break;
                    default:
                        fail("unsupported escape");
                }
            }
            out += c;
        }
        expect('"');
        return out;
    }

    std::int64_t integer() {
        // parse() has left at_ on the '-' or first digit. For "-12," at_ stops at the comma and
        // "-12" goes to stoll.
        const std::size_t start = at_;
        if (text_[at_] == '-') ++at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) {
            fail("only integers are read");
        }
        return std::stoll(std::string(text_.substr(start, at_ - start)));
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

const Value& Value::operator[](std::string_view name) const {
    const auto found = members.find(name);
    if (found == members.end()) throw std::runtime_error("JSON: no member " + std::string(name));
    return found->second;
}

Value Parse(std::string_view text) {
    return Reader(text).document();
}

Value ParseFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream all;
    all << in.rdbuf();
    // The temporary string lives until Parse returns, and the Value holds its own strings, so
    // nothing points into it afterwards.
    return Parse(all.str());
}

}  // namespace tavrin::crypto::json
