// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// JSON text written as it goes, in the bytes nlohmann's dump() gives the same value.
#ifndef TOOLS_CAMHOST_RECORD_JSONTEXT_H
#define TOOLS_CAMHOST_RECORD_JSONTEXT_H

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CamTools {

/*
 * A writer of compact JSON that builds no tree: a batch writes one record
 * an image, and the tree cost more than the exchange. Its text is byte for
 * byte what nlohmann::json's dump(-1, ' ', false, replace) gives the same
 * value, provided the members of each object come in the order of their
 * keys (nlohmann keeps them sorted): strings unescaped but for what must
 * be, invalid UTF-8 replaced by U+FFFD.
 */
class JsonText {
public:
    JsonText() { text_.resize(kUsualSize); }

    JsonText &BeginObject();
    JsonText &EndObject();
    JsonText &BeginArray();
    JsonText &EndArray();
    /* The next member's key, in an object. */
    JsonText &Key(std::string_view key);

    JsonText &String(std::string_view text);
    JsonText &Integer(int64_t value);
    JsonText &Bool(bool value);
    JsonText &Null();

    /* null when absent */
    JsonText &OptionalString(const std::optional<std::string> &text) { return text ? String(*text) : Null(); }
    JsonText &Strings(const std::vector<std::string> &texts);
    template <typename Number>
    JsonText &Integers(const std::vector<Number> &values)
    {
        BeginArray();
        for (Number value : values)
            Integer(static_cast<int64_t>(value));
        return EndArray();
    }

    /* The text so far, taken out of the writer. */
    std::string Take();

private:
    /* A comma before every value but the first of an object or array. */
    void Separate()
    {
        if (!first_)
            Put(',');
        first_ = false;
    }
    void Put(char c)
    {
        if (used_ == text_.size())
            text_.resize(std::max(2 * text_.size(), kUsualSize));
        text_[used_++] = c;
    }
    void Put(std::string_view text);
    /* An object or array begun, or ended. */
    JsonText &Open(char bracket);
    JsonText &Close(char bracket);

    /* Room for a record of one image, so that it grows seldom. */
    static constexpr size_t kUsualSize = 2048;

    std::string text_; /* its first used_ characters */
    size_t used_ = 0;
    bool first_ = true; /* nothing yet in the innermost object or array */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_RECORD_JSONTEXT_H */
