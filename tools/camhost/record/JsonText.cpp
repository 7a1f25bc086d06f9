// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// JSON text written as it goes, in the bytes nlohmann's dump() gives the same value.
#include "record/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace CamTools {

namespace {

/* How nlohmann writes a control character it has no short escape for. */
std::string EscapeControl(unsigned char c)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    return { '\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 0xF] };
}

} /* namespace */

void JsonText::Put(std::string_view text)
{
    if (text_.size() - used_ < text.size())
        text_.resize(std::max({ 2 * text_.size(), used_ + text.size(), kUsualSize }));
    text.copy(text_.data() + used_, text.size());
    used_ += text.size();
}

std::string JsonText::Take()
{
    text_.resize(used_);
    used_ = 0;
    first_ = true;
    return std::move(text_);
}

JsonText &JsonText::Open(char bracket)
{
    Separate();
    Put(bracket);
    first_ = true;
    return *this;
}

JsonText &JsonText::Close(char bracket)
{
    Put(bracket);
    first_ = false;
    return *this;
}

JsonText &JsonText::BeginObject()
{
    return Open('{');
}

JsonText &JsonText::EndObject()
{
    return Close('}');
}

JsonText &JsonText::BeginArray()
{
    return Open('[');
}

JsonText &JsonText::EndArray()
{
    return Close(']');
}

JsonText &JsonText::Key(std::string_view key)
{
    String(key);
    Put(':');
    /* The value that follows takes no comma. */
    first_ = true;
    return *this;
}

JsonText &JsonText::String(std::string_view text)
{
    Separate();
    /* Beyond ASCII, the library itself says what is valid UTF-8 and how the rest is replaced. */
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            Put(nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            return *this;
        }
    }
    Put('"');
    size_t plain = 0; /* where the characters not escaped yet begin */
    for (size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        Put(text.substr(plain, at - plain));
        plain = at + 1;
        switch (c) {
            case '"':
                Put("\\\"");
                break;
            case '\\':
                Put("\\\\");
                break;
            case '\b':
                Put("\\b");
                break;
            case '\f':
                Put("\\f");
                break;
            case '\n':
                Put("\\n");
                break;
            case '\r':
                Put("\\r");
                break;
            case '\t':
                Put("\\t");
                break;
            default:
                Put(EscapeControl(c));
        }
    }
    Put(text.substr(plain));
    Put('"');
    return *this;
}

JsonText &JsonText::Integer(int64_t value)
{
    Separate();
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
    (void)error; /* 24 characters hold every int64_t */
    Put(std::string_view(digits, static_cast<size_t>(end - digits)));
    return *this;
}

JsonText &JsonText::Bool(bool value)
{
    Separate();
    Put(value ? "true" : "false");
    return *this;
}

JsonText &JsonText::Null()
{
    Separate();
    Put("null");
    return *this;
}

JsonText &JsonText::Strings(const std::vector<std::string> &texts)
{
    BeginArray();
    for (const std::string &text : texts)
        String(text);
    return EndArray();
}

} /* namespace CamTools */
