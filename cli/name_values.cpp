/*
 * Turns each value into its text and its JSON form as it is added, so the outputs only join
 * strings already made. The adders all end in Add, which appends an entry and returns the object
 * for chaining. Object and Array leave the text empty and drop out of Lines and Row through
 * InJsonOnly, while Json writes the entries in the order added.
 */
#include "name_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace thermoreg {

std::string LoopNumber(const std::optional<double>& value) {
    if (!value) return "n/a";
    if (std::isinf(*value)) return *value > 0 ? "inf" : "-inf";
    if (*value == 0) return "0";  // -0 too
    char text[32];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the conversion's error code is not looked at.
    return {text, std::to_chars(text, text + sizeof text, *value).ptr};
}

std::string LoopJsonNumber(const std::optional<double>& value) {
    // JSON has no NaN, and LoopNumber would write one as a bare word.
    if (!value || std::isnan(*value)) return "null";
    if (std::isinf(*value)) return *value > 0 ? "\"inf\"" : "\"-inf\"";
    return LoopNumber(value);
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\', out += ch;
        } else if (static_cast<unsigned char>(ch) < 0x20) {
            // Backslash, u, four digits and the terminating zero take 7 bytes. The unsigned casts
            // keep UTF-8 bytes from 0x80 up from counting as negative and being escaped.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(ch)));
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

NameValues& NameValues::Add(std::string_view name, std::string text, std::string json) {
    entries_.push_back({std::string(name), std::move(text), std::move(json)});
    return *this;
}

NameValues& NameValues::Number(std::string_view name, const std::optional<double>& value) {
    return Add(name, LoopNumber(value), LoopJsonNumber(value));
}

NameValues& NameValues::Flag(std::string_view name, const std::optional<bool>& value) {
    if (!value) return Add(name, "n/a", "null");
    return Add(name, *value ? "yes" : "no", *value ? "true" : "false");
}

NameValues& NameValues::Word(std::string_view name, std::string_view text) {
    return Add(name, std::string(text), JsonString(text));
}

NameValues& NameValues::Object(std::string_view name, const std::optional<NameValues>& object) {
    return Add(name, {}, object ? object->Json() : "null").InJsonOnly();
}

NameValues& NameValues::Array(std::string_view name, const std::vector<NameValues>& objects) {
    std::string json = "[";
    for (std::size_t i = 0; i < objects.size(); ++i) json += (i ? "," : "") + objects[i].Json();
    return Add(name, {}, json + "]").InJsonOnly();
}

NameValues& NameValues::InJsonOnly() {
    // Works on the last entry, so it must directly follow the adder it is meant for; with no
    // entries it does nothing.
    if (!entries_.empty()) entries_.back().inText = false;
    return *this;
}

std::string NameValues::Lines() const {
    std::string out;
    for (const Entry& e : entries_)
        if (e.inText) out += e.name + " " + e.text + "\n";
    return out;
}

std::string NameValues::Row() const {
    std::string out;
    for (const Entry& e : entries_)
        if (e.inText) out += (out.empty() ? "" : " ") + e.text;
    return out + "\n";
}

std::string NameValues::Json() const {
    std::string out = "{";
    // A length above 1 means that an entry already follows the brace, so a comma is due. Names are
    // written unescaped and must need no escaping.
    for (const Entry& e : entries_) out += (out.size() > 1 ? ",\"" : "\"") + e.name + "\":" + e.json;
    return out + "}";
}

}  // namespace thermoreg
