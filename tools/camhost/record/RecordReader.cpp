// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Reads the JSON lines of camhost inspect --json, one record at a time.
#include "record/RecordReader.h"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ToolError.h"

namespace CamTools {

namespace {

using json = nlohmann::json;

/*
 * A streaming parse that keeps only the keys the report needs: a batch of
 * 100,000 records is read without building a tree of each. The position in
 * the record is the stack of open objects and arrays; a value is matched by
 * the keys (and array indices) that lead to it.
 */
class RecordFields : public nlohmann::json_sax<json> {
public:
    explicit RecordFields(BatchRecord &record) : record_(record) {}

    /* What the record had of the keys that every record carries. */
    bool sawVersion = false;
    int64_t version = 0;
    bool sawFile = false;
    std::optional<std::string> outcome;
    bool sawReasons = false;
    std::string error;

    bool null() override { return Scalar(Value{}); }
    bool boolean(bool value) override { return Scalar(Value{ .isBool = true, .boolean = value }); }
    bool number_integer(number_integer_t value) override { return Scalar(Value{ .isInt = true, .integer = value }); }
    bool number_unsigned(number_unsigned_t value) override
    {
        Value v;
        v.isInt = value <= static_cast<uint64_t>(INT64_MAX);
        v.integer = static_cast<int64_t>(value);
        v.isNumber = true;
        return Scalar(v);
    }
    bool number_float(number_float_t, const string_t &) override { return Scalar(Value{ .isNumber = true }); }
    bool string(string_t &value) override { return Scalar(Value{ .text = &value }); }
    bool binary(binary_t &) override { return Scalar(Value{}); }
    bool start_object(std::size_t) override
    {
        if (frames_.empty())
            topIsObject_ = true;
        Open(false);
        return true;
    }
    bool key(string_t &value) override
    {
        frames_.back().key = std::move(value);
        return true;
    }
    bool end_object() override
    {
        Close();
        return true;
    }
    bool start_array(std::size_t) override
    {
        Open(true);
        return true;
    }
    bool end_array() override
    {
        Close();
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &failure) override
    {
        error = failure.what();
        /* "[json.exception.parse_error.101] parse error at line 1, column 3: ..." without its tag. */
        if (size_t tag = error.find("] "); error.rfind("[json.exception.", 0) == 0 && tag != std::string::npos)
            error.erase(0, tag + 2);
        return false;
    }

    bool TopIsObject() const { return topIsObject_; }

private:
    struct Value {
        bool isBool = false;
        bool boolean = false;
        bool isInt = false;
        int64_t integer = 0;
        bool isNumber = false;
        std::string *text = nullptr;
        bool IsNull() const { return !isBool && !isInt && !isNumber && text == nullptr; }
    };
    struct Frame {
        bool isArray;
        std::string key;  /* in an object: the key of the value being read */
        size_t index = 0; /* in an array: the index of the value being read */
    };

    void Open(bool isArray)
    {
        if (!frames_.empty())
            Opened();
        frames_.push_back(Frame{ isArray, {} });
    }
    void Close()
    {
        frames_.pop_back();
        if (!frames_.empty())
            Advance();
    }
    /* A container begins where a value would: the reasons array is one. */
    void Opened()
    {
        if (frames_.size() == 1 && frames_[0].key == "reasons")
            sawReasons = true;
    }
    void Advance()
    {
        if (frames_.back().isArray)
            ++frames_.back().index;
    }

    static std::optional<std::string> Text(const Value &value, const char *key)
    {
        if (value.IsNull())
            return std::nullopt;
        if (value.text == nullptr)
            throw std::invalid_argument(std::string("\"") + key + "\" is neither a string nor null");
        return std::move(*value.text);
    }
    static std::optional<int64_t> Integer(const Value &value, const char *key)
    {
        if (value.IsNull())
            return std::nullopt;
        if (!value.isInt)
            throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
        return value.integer;
    }

    bool Scalar(const Value &value)
    {
        if (frames_.empty())
            return true; /* a bare value: refused once the parse is over */
        Take(value);
        Advance();
        return true;
    }

    void Take(const Value &value)
    {
        const size_t depth = frames_.size();
        const std::string &top = frames_[0].key;
        if (depth == 1) {
            if (top == "reportVersion") {
                sawVersion = true;
                if (!value.isInt)
                    throw std::invalid_argument("\"reportVersion\" is not an integer");
                version = value.integer;
            } else if (top == "file") {
                sawFile = value.text != nullptr;
                if (sawFile)
                    record_.file = std::move(*value.text);
            } else if (top == "outcome") {
                outcome = Text(value, "outcome");
            } else if (top == "notJudged") {
                record_.notJudged = Text(value, "notJudged");
            } else if (top == "fileTime") {
                record_.fileTime = Text(value, "fileTime");
            } else if (top == "pluginBuildId") {
                record_.pluginBuildId = Text(value, "pluginBuildId");
            } else if (top == "camhostBuildId") {
                record_.camhostBuildId = Text(value, "camhostBuildId");
            } else if (top == "fileBytes") {
                record_.fileBytes = Text(value, "fileBytes");
            } else if (top == "duplicateOf") {
                record_.duplicateOf = Text(value, "duplicateOf");
            } else if (top == "duplicateOfBytes") {
                record_.duplicateOfBytes = Text(value, "duplicateOfBytes");
            } else if (top == "reasons" && value.IsNull()) {
                sawReasons = true;
            }
            return;
        }
        if (depth == 2) {
            const Frame &inner = frames_[1];
            if (top == "reasons") {
                if (value.text == nullptr)
                    throw std::invalid_argument("a reason that is not a string");
                auto known = std::find_if(std::begin(kReasons), std::end(kReasons),
                                          [&](const ReasonText &reason) { return *value.text == reason.id; });
                if (known == std::end(kReasons))
                    throw std::invalid_argument("unknown reason \"" + *value.text + "\"");
                record_.reasons.push_back(static_cast<size_t>(known - std::begin(kReasons)));
            } else if (top == "sameFileAs") {
                ++record_.sameFileAs;
            } else if (top == "serialNumber" && inner.key == "text") {
                record_.serialText = Text(value, "serialNumber.text");
            } else if (top == "serialNumber" && inner.key == "hex") {
                record_.serialHex = Text(value, "serialNumber.hex");
            } else if (top == "checksum" && inner.key == "tested") {
                record_.checksumTested = value.isBool && value.boolean;
            } else if (top == "checksum" && inner.key == "offBy") {
                record_.offBy = Integer(value, "checksum.offBy");
            }
            return;
        }
        if (depth == 3 && top == "awb" && frames_[1].key == "values" && frames_[2].index < BatchRecord::kAwbWords) {
            record_.awb[frames_[2].index] = Integer(value, "awb.values");
            return;
        }
        if (depth == 4 && top == "codeTable" && frames_[1].key == "points" &&
            frames_[2].index < BatchRecord::kCodePoints) {
            if (frames_[3].key == "code")
                record_.codes[frames_[2].index] = Integer(value, "codeTable.points.code");
            else if (frames_[3].key == "reference")
                record_.references[frames_[2].index] = Integer(value, "codeTable.points.reference");
        }
    }

    BatchRecord &record_;
    std::vector<Frame> frames_;
    bool topIsObject_ = false;
};

} /* namespace */

RecordReader::RecordReader(std::FILE *stream, std::string name) : stream_(stream), name_(std::move(name)) {}

RecordReader::~RecordReader()
{
    std::free(line_);
}

/*
 * \brief Reads the record of one JSON line into \a record
 *
 * A record must be an object of the current version with its file, its
 * outcome and its reasons; the outcome must agree with the reasons.
 */
void RecordReader::Parse(std::string_view line, BatchRecord &record)
{
    record = BatchRecord{};
    RecordFields fields(record);
    bool parsed = json::sax_parse(line.begin(), line.end(), &fields);
    if (!parsed)
        throw std::invalid_argument(fields.error);
    if (!fields.TopIsObject())
        throw std::invalid_argument("not a JSON object");
    if (!fields.sawVersion)
        throw std::invalid_argument("a record without \"reportVersion\", written by an older camhost: judge the "
                                    "batch again with this one");
    if (fields.version != kReportVersion)
        throw std::invalid_argument("a record of report version " + std::to_string(fields.version) +
                                    ", but this camhost reads version " + std::to_string(kReportVersion));
    if (!fields.sawFile)
        throw std::invalid_argument("a record without \"file\"");
    if (!fields.outcome || (*fields.outcome != "passed" && *fields.outcome != "failed"))
        throw std::invalid_argument("a record whose \"outcome\" is neither \"passed\" nor \"failed\"");
    if (!fields.sawReasons)
        throw std::invalid_argument("a record without \"reasons\"");
    record.passed = *fields.outcome == "passed";
    if (record.passed != record.reasons.empty())
        throw std::invalid_argument("a record whose \"outcome\" disagrees with its \"reasons\"");
    if (record.notJudged.has_value() !=
        (std::find(record.reasons.begin(), record.reasons.end(), kNotJudgedReason) != record.reasons.end()))
        throw std::invalid_argument("a record whose \"notJudged\" disagrees with its \"reasons\"");
}

bool RecordReader::Next(BatchRecord &record)
{
    for (;;) {
        errno = 0;
        ssize_t length = getline(&line_, &capacity_, stream_);
        if (length < 0) {
            if (std::ferror(stream_))
                throw ToolError(kExitUnreadable, name_ + ": cannot read: " + std::strerror(errno));
            return false;
        }
        ++lineNumber_;
        std::string_view line(line_, static_cast<size_t>(length));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        /* The stream's last line sums the batch up: kept for the page, never a record. */
        if (line.find("\"batchEnd\":") != std::string_view::npos) {
            json end = json::parse(line, nullptr, false);
            if (end.is_object() && end.contains("batchEnd") && end["batchEnd"].is_object()) {
                end_ = std::move(end["batchEnd"]);
                continue;
            }
        }
        try {
            Parse(line, record);
        } catch (const std::invalid_argument &why) {
            throw ToolError(kExitUnreadable, name_ + ":" + std::to_string(lineNumber_) +
                                                 ": not a record of camhost inspect --json: " + why.what());
        }
        return true;
    }
}

} /* namespace CamTools */
