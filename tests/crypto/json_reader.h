// A small JSON reader for the test vectors: objects, arrays, strings,
// integers, true, false and null. Enough for the published vector files;
// throws std::runtime_error, with the offset, on anything else.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::crypto::json {

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t number = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value, std::less<>> members;

    // The member `name` of an object; throws when there is none.
    const Value& operator[](std::string_view name) const;
    bool has(std::string_view name) const { return members.find(name) != members.end(); }
};

Value Parse(std::string_view text);
// The whole file parsed; throws when it cannot be read.
Value ParseFile(const std::string& path);

}  // namespace tavrin::crypto::json
