#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

// Writes one JSON object on one line with ", " and ": " between items, the form
// our line-oriented output promises, straight into a string: with thousands of
// songs, building a JSON tree per line cost as much as reading the files.
// Strings are escaped by the JSON library; invalid UTF-8 becomes U+FFFD.
class JsonLineWriter {
  public:
    explicit JsonLineWriter(std::string& out) : out_(out) { out_ += '{'; }
    void Close() { out_ += '}'; }

    // Keys are plain identifiers: nothing in them needs escaping.
    void Key(std::string_view name);
    void Value(std::string_view s);
    void Value(const char* s) { Value(std::string_view(s)); }  // not the bool overload
    void Value(bool b) { out_ += b ? "true" : "false"; }
    void Value(std::int64_t n) { out_ += std::to_string(n); }
    void Value(std::int32_t n) { out_ += std::to_string(n); }
    template <typename T>
    void Field(std::string_view name, const T& value) {
        Key(name);
        Value(value);
    }
    // An object as the value of name; close it before writing on here.
    JsonLineWriter Object(std::string_view name) {
        Key(name);
        return JsonLineWriter(out_);
    }

    class Array;
    // An array of objects as the value of name; close it before writing on here.
    Array ObjectArray(std::string_view name);

  private:
    std::string& out_;
    bool first_ = true;
};

// The elements of an array of objects, one after the other.
class JsonLineWriter::Array {
  public:
    explicit Array(std::string& out) : out_(out) { out_ += '['; }
    // The next element; close it before asking for another.
    JsonLineWriter Object() {
        if (!first_) out_ += ", ";
        first_ = false;
        return JsonLineWriter(out_);
    }
    void Close() { out_ += ']'; }

  private:
    std::string& out_;
    bool first_ = true;
};

inline JsonLineWriter::Array JsonLineWriter::ObjectArray(std::string_view name) {
    Key(name);
    return Array(out_);
}

}  // namespace tavrin
