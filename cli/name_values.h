// The runner's one writer of named values: what --analyze, --tune, the relay
// test and --identify print, built once and put out as text or as JSON.
//
//   NameValues v;
//   v.Number("kc", 2.5).Number("ti", std::nullopt).Flag("settled", true);
//   v.Lines()  ->  "kc 2.5\nti n/a\nsettled yes\n"
//   v.Row()    ->  "2.5 n/a yes\n"            (a table's row: values only)
//   v.Json()   ->  {"kc":2.5,"ti":null,"settled":true}
//
// Numbers as LoopNumber and LoopJsonNumber write them. A value added with
// InJsonOnly() shows in Json() only (a row's reason, a nested object).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thermoreg {

// A value as the regulator's outputs print it: shortest round-trip form
// with ".", "inf" for an infinite one, "0" for -0, "n/a" for none.
std::string LoopNumber(const std::optional<double>& value);
// In JSON: null for none (and NaN), the strings "inf" and "-inf".
std::string LoopJsonNumber(const std::optional<double>& value);
// A text as a JSON string, '"', '\\' and the C0 controls escaped.
std::string JsonString(std::string_view text);

class NameValues {
public:
    NameValues& Number(std::string_view name, const std::optional<double>& value);
    // yes/no, true/false; none: n/a, null.
    NameValues& Flag(std::string_view name, const std::optional<bool>& value);
    // As given; a JSON string.
    NameValues& Word(std::string_view name, std::string_view text);
    // An object (none: null) or an array of objects; JSON only.
    NameValues& Object(std::string_view name, const std::optional<NameValues>& object);
    NameValues& Array(std::string_view name, const std::vector<NameValues>& objects);
    // The value added last shows in Json() only.
    NameValues& InJsonOnly();

    std::string Lines() const;  // "name value\n" each
    std::string Row() const;    // the values, ' ' between, '\n' after
    std::string Json() const;   // one object, no line end
    // Json() and a line end, or Lines().
    std::string Text(bool json) const { return json ? Json() + "\n" : Lines(); }

private:
    struct Entry {
        std::string name, text, json;
        bool inText = true;
    };
    NameValues& Add(std::string_view name, std::string text, std::string json);
    std::vector<Entry> entries_;
};

}  // namespace thermoreg
