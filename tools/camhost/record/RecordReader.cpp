// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Reads the JSON lines of camhost inspect --json, one record at a time.
#include "record/RecordReader.h"

#include <stdio.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/BoundedJson.h"
#include "record/FieldValues.h"
#include "record/Inspection.h"
#include "record/RecordFields.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"

namespace CamTools {

namespace {

using json = nlohmann::json;

/* A scalar as the parse gives it. */
struct Scalar {
    bool isBool = false;
    bool boolean = false;
    bool isInt = false;
    int64_t integer = 0;
    bool isNumber = false;
    std::string *text = nullptr;
    bool IsNull() const { return !isBool && !isInt && !isNumber && text == nullptr; }
};

constexpr size_t kNone = SIZE_MAX;

/*
 * Where a value goes: a field, the bytes of a name, an element of an array
 * field, a member of an object in one; or a group of fields (checksum, ...).
 */
struct Target {
    size_t field = kNone;
    bool bytes = false;
    size_t element = kNone;
    size_t member = kNone;
    std::string_view group{};
};

/* The keys of the field list, a name's bytes after it, in the order a record gives them. */
struct FieldKey {
    std::string_view parent, leaf;
    size_t field;
    bool bytes;
};

const std::vector<FieldKey> &FieldKeys()
{
    static const std::vector<FieldKey> keys = [] {
        static std::array<std::string, kRecordFieldCount> bytesKeys; /* what the views of names' bytes see */
        std::vector<FieldKey> all;
        ForEachRecordField([&](const auto &field, size_t index) {
            all.push_back({ field.Parent(), field.Leaf(), index, false });
            if (field.spelling == Spelling::Name) {
                bytesKeys[index] = std::string(field.Leaf()) + "Bytes";
                all.push_back({ field.Parent(), bytesKeys[index], index, true });
            }
        });
        return all;
    }();
    return keys;
}

template <typename T>
constexpr bool kIsList = requires(T &items)
{
    items.size();
}
&&!std::is_same_v<T, std::string>;

[[noreturn]] void Refuse(std::string_view key, const char *what)
{
    throw std::invalid_argument("\"" + std::string(key) + "\" is " + what);
}

/* What a field's value is in a record: one value, an array of values, or an array of objects (code points). */
enum class Shape { Value, List, Objects };

const std::array<Shape, kRecordFieldCount> &FieldShapes()
{
    static const std::array<Shape, kRecordFieldCount> shapes = [] {
        std::array<Shape, kRecordFieldCount> all{};
        ForEachRecordField([&](const auto &field, size_t index) {
            using Value = std::remove_cvref_t<decltype(field.of(std::declval<Inspection &>()))>;
            all[index] = !kIsList<Value>                                 ? Shape::Value
                         : std::is_same_v<Value, std::vector<CodePoint>> ? Shape::Objects
                                                                         : Shape::List;
        });
        return all;
    }();
    return shapes;
}

/* The key of a field's value, or of its name's bytes. */
std::string FieldKeyName(size_t field, bool bytes)
{
    std::string key;
    ForEachRecordField([&](const auto &each, size_t index) {
        if (index == field)
            key = std::string(each.key) + (bytes ? "Bytes" : "");
    });
    return key;
}

/* A scalar into a member of its type; null leaves it as it was (or empty, for an optional one). */
template <typename T>
void Assign(T &member, const Scalar &value, std::string_view key)
{
    if constexpr (FieldValues::kIsOptional<T>) {
        if (value.IsNull()) {
            member.reset();
            return;
        }
        typename T::value_type known{};
        Assign(known, value, key);
        member = std::move(known);
    } else if (value.IsNull()) {
        return;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (value.text == nullptr)
            Refuse(key, "neither a string nor null");
        member.assign(*value.text);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.isBool)
            Refuse(key, "neither true nor false");
        member = value.boolean;
    } else if constexpr (std::is_enum_v<T>) {
        if (value.text == nullptr)
            Refuse(key, "not a string");
        json name = std::move(*value.text);
        member = name.get<T>();
        if (json(member) != name)
            throw std::invalid_argument("\"" + std::string(key) + "\" holds an unknown value " + name.dump());
    } else {
        static_assert(std::is_integral_v<T>);
        if (!value.isInt || !std::in_range<T>(value.integer))
            Refuse(key, "not an integer of its range");
        member = static_cast<T>(value.integer);
    }
}

/* An element of an array field. */
template <typename T>
void AssignElement(std::vector<T> &items, size_t, const Scalar &value, std::string_view key)
{
    Assign(items.emplace_back(), value, key);
}
template <typename T, size_t N>
void AssignElement(std::array<T, N> &items, size_t index, const Scalar &value, std::string_view key)
{
    if (index < N)
        Assign(items[index], value, key);
}
void AssignElement(std::vector<Reason> &reasons, size_t, const Scalar &value, std::string_view)
{
    if (value.text == nullptr)
        throw std::invalid_argument("a reason that is not a string");
    auto known = std::find_if(std::begin(kReasons), std::end(kReasons),
                              [&](const ReasonText &reason) { return *value.text == reason.id; });
    if (known == std::end(kReasons))
        throw std::invalid_argument("unknown reason \"" + *value.text + "\"");
    reasons.push_back(known->reason);
}
void AssignElement(std::vector<CodePoint> &, size_t, const Scalar &, std::string_view) {}

/*
 * A streaming parse into the record's fields: a batch of 100,000 records is
 * read without building a tree of each. The position in the record is the
 * stack of open objects and arrays; each knows the field (or the group of
 * fields) its values belong to, found in the field list as its key arrives.
 */
class RecordSax : public nlohmann::json_sax<json> {
public:
    explicit RecordSax(Inspection &record) : record_(record) {}

    /* What the record said of the fields it derives from its others. */
    std::optional<int64_t> version;
    std::optional<std::string> outcome;
    std::bitset<kRecordFieldCount> seen; /* the fields with a value other than null */
    std::string error;

    bool null() override { return Value(Scalar{}); }
    bool boolean(bool value) override { return Value(Scalar{ .isBool = true, .boolean = value }); }
    bool number_integer(number_integer_t value) override { return Value(Scalar{ .isInt = true, .integer = value }); }
    bool number_unsigned(number_unsigned_t value) override
    {
        Scalar v;
        v.isInt = value <= static_cast<uint64_t>(INT64_MAX);
        v.integer = static_cast<int64_t>(value);
        v.isNumber = true;
        return Value(v);
    }
    bool number_float(number_float_t, const string_t &) override { return Value(Scalar{ .isNumber = true }); }
    bool string(string_t &value) override { return Value(Scalar{ .text = &value }); }
    bool binary(binary_t &) override { return Value(Scalar{}); }
    bool start_object(std::size_t) override
    {
        if (frames_.empty())
            topIsObject_ = true;
        Open(false);
        return true;
    }
    bool key(string_t &value) override
    {
        frames_.back().key.assign(value); /* the parse keeps its buffer for the next token */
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
    enum class Role : uint8_t {
        Record,  /* the record itself */
        Group,   /* an object of fields */
        Array,   /* the value of an array field */
        Element, /* an object in an array field */
        Ignored, /* no field's */
    };
    struct Frame {
        Role role;
        Target target;   /* Group: its key; Array, Element: the field */
        std::string key; /* in an object: the key of the value being read */
        size_t index;    /* in an array: the index of the value being read */
    };

    /* Takes a scalar (or, none, the start of an object in the array) for field I. */
    template <size_t I>
    void Take(const Target &target, const Scalar *value);
    using Taker = void (RecordSax::*)(const Target &, const Scalar *);
    template <size_t... I>
    static constexpr std::array<Taker, sizeof...(I)> Takers(std::index_sequence<I...>)
    {
        return { &RecordSax::Take<I>... };
    }
    void Dispatch(const Target &target, const Scalar *value)
    {
        static constexpr std::array<Taker, kRecordFieldCount> takers = Takers(
            std::make_index_sequence<kRecordFieldCount>());
        (this->*takers[target.field])(target, value);
    }

    /* The field (or group of fields) of the value that now begins. */
    Target Locate();

    void Open(bool isArray)
    {
        /* The frames are a stack of their own, but nothing needs a record deeper than this. */
        if (frames_.size() >= kMostJsonDepth)
            throw std::invalid_argument("a record " + TooDeepText());
        Frame frame{ Role::Ignored, {}, {}, 0 };
        if (frames_.empty()) {
            frame.role = isArray ? Role::Ignored : Role::Record;
        } else {
            const Target target = Locate();
            /* An array or an object where the field holds none is refused, never read as a value or as none. */
            if (target.field != kNone) {
                const Shape shape = target.bytes ? Shape::Value : FieldShapes()[target.field];
                const char *misfit = nullptr;
                if (target.member != kNone)
                    misfit = "a code point whose member is not one value";
                else if (target.element != kNone && (isArray || shape != Shape::Objects))
                    misfit = isArray ? "an array holding an array" : "an array holding an object";
                else if (target.element == kNone && shape == Shape::Value)
                    misfit = isArray ? "an array, not one value" : "an object, not one value";
                else if (target.element == kNone && !isArray)
                    misfit = "an object, not an array";
                if (misfit != nullptr)
                    Refuse(FieldKeyName(target.field, target.bytes), misfit);
            }
            if (!target.group.empty() && !isArray) {
                frame = Frame{ Role::Group, target, {}, 0 };
            } else if (target.field != kNone && target.element == kNone && target.member == kNone && !target.bytes &&
                       isArray) {
                frame = Frame{ Role::Array, target, {}, 0 };
                seen.set(target.field);
            } else if (target.field != kNone && target.element != kNone && !isArray) {
                frame = Frame{ Role::Element, target, {}, 0 };
                Dispatch(target, nullptr);
            }
        }
        frames_.push_back(std::move(frame));
    }
    void Close()
    {
        frames_.pop_back();
        Advance();
    }
    void Advance()
    {
        if (!frames_.empty() && frames_.back().role == Role::Array)
            ++frames_.back().index;
    }

    bool Value(const Scalar &value)
    {
        if (frames_.empty())
            return true; /* a bare value: refused once the parse is over */
        const Target target = Locate();
        if (target.field != kNone)
            Dispatch(target, &value);
        Advance();
        return true;
    }

    Inspection &record_;
    std::vector<Frame> frames_;
    size_t next_ = 0; /* the key a record most likely gives next: it gives them in order */
    bool topIsObject_ = false;
};

/*
 * An end line leads with its own key, which no record has (a record's keys
 * are sorted, and none sorts before it). Keys inside batchEnd that this
 * camhost does not know are left alone.
 */
std::optional<RecordReader::BatchEndLine> EndLine(std::string_view line)
{
    constexpr std::string_view kLead = "{\"batchEnd\":";
    if (line.substr(0, kLead.size()) != kLead)
        return std::nullopt;
    JsonFault malformed;
    const json parsed = ParseBounded(line, malformed);
    if (malformed.tooDeep)
        throw std::invalid_argument("a batchEnd line " + TooDeepText());
    const auto end = parsed.find("batchEnd");
    if (end == parsed.end() || !end->is_object())
        throw std::invalid_argument("a batchEnd line that is not a JSON object of one");
    if (const json version = parsed.value("reportVersion", json()); version != kReportVersion)
        throw std::invalid_argument("a batchEnd line of report version " + version.dump() +
                                    ", but this camhost reads version " + std::to_string(kReportVersion));
    const auto complete = end->find("complete");
    const auto records = end->find("records");
    const auto inputs = end->find("inputs");
    const auto interruptedBy = end->find("interruptedBy");
    if (complete == end->end() || !complete->is_boolean() || records == end->end() || !records->is_number_unsigned() ||
        inputs == end->end() || !inputs->is_number_unsigned())
        throw std::invalid_argument("a batchEnd line without \"complete\", \"records\" and \"inputs\"");
    RecordReader::BatchEndLine ending;
    ending.complete = complete->get<bool>();
    ending.records = records->get<size_t>();
    ending.inputs = inputs->get<size_t>();
    if (interruptedBy != end->end() && interruptedBy->is_string())
        ending.interruptedBy = interruptedBy->get<std::string>();
    if (const auto options = end->find("options"); options != end->end() && options->is_object())
        ending.options = options->dump();
    if (const auto station = end->find("station"); station != end->end() && station->is_string())
        ending.station = station->get<std::string>();
    if (const auto batchId = end->find("batchId"); batchId != end->end() && batchId->is_string())
        ending.batchId = batchId->get<std::string>();
    if (const auto history = end->find("history"); history != end->end() && history->is_string())
        ending.history = history->get<std::string>();
    if (const auto fault = end->find("historyFault"); fault != end->end() && fault->is_string())
        ending.historyFault = fault->get<std::string>();
    ModuleCounts modules;
    bool counted = true;
    for (auto [key, figure] :
         { std::pair{ "modules", &modules.modules }, std::pair{ "firstPassPassed", &modules.firstPassPassed },
           std::pair{ "finalPassed", &modules.finalPassed }, std::pair{ "retests", &modules.retests } }) {
        const auto value = end->find(key);
        counted = counted && value != end->end() && value->is_number_unsigned();
        if (counted)
            *figure = value->get<size_t>();
    }
    /* Figures that cannot be a batch's (more passed than modules) are no figures. */
    if (counted && std::max({ modules.firstPassPassed, modules.finalPassed, modules.retests }) <= modules.modules)
        ending.modules = modules;
    return ending;
}

Target RecordSax::Locate()
{
    const Frame &in = frames_.back();
    Target target;
    switch (in.role) {
        case Role::Record:
        case Role::Group: {
            const std::string_view parent = in.target.group;
            const std::vector<FieldKey> &keys = FieldKeys();
            for (size_t tried = 0; tried < keys.size(); ++tried) {
                const size_t at = (next_ + tried) % keys.size();
                const FieldKey &key = keys[at];
                if (key.parent == parent && key.leaf == in.key) {
                    next_ = at + 1;
                    target.field = key.field;
                    target.bytes = key.bytes;
                    return target;
                }
                if (in.role == Role::Record && key.parent == in.key) {
                    next_ = at;
                    target.group = key.parent;
                    return target;
                }
            }
            return target;
        }
        case Role::Array:
            target.field = in.target.field;
            target.element = in.index;
            return target;
        case Role::Element: {
            size_t member = 0;
            ForEachField(kCodePointFields, [&](const auto &field) {
                if (field.key == in.key)
                    target.member = member;
                ++member;
            });
            if (target.member != kNone)
                target.field = in.target.field;
            return target;
        }
        case Role::Ignored:
            break;
    }
    return target;
}

template <size_t I>
void RecordSax::Take(const Target &target, const Scalar *value)
{
    const auto &field = std::get<I>(kRecordFields);
    using Result = decltype(field.of(record_));
    if (value == nullptr) {
        /* An object begins in the array: a code point. */
        if constexpr (std::is_same_v<Result, std::vector<CodePoint> &>)
            field.of(record_).emplace_back();
        return;
    }
    if constexpr (std::is_same_v<Result, FormatVersion>) {
        if (!value->isInt)
            Refuse(field.key, "not an integer");
        version = value->integer;
        seen.set(I);
    } else if constexpr (!std::is_lvalue_reference_v<Result>) {
        /* The outcome: what it must be is known once the record is read. */
        if (!value->IsNull() && value->text == nullptr)
            Refuse(field.key, "neither a string nor null");
        if (value->text != nullptr) {
            outcome = *value->text;
            seen.set(I);
        }
    } else {
        using Member = std::remove_cvref_t<Result>;
        Member &member = field.of(record_);
        if (target.member != kNone) {
            if constexpr (std::is_same_v<Member, std::vector<CodePoint>>) {
                size_t at = 0;
                ForEachField(kCodePointFields, [&](const auto &part) {
                    if (at++ == target.member && !member.empty())
                        Assign(part.of(member.back()), *value, part.key);
                });
            }
        } else if (target.element != kNone) {
            if constexpr (kIsList<Member>)
                AssignElement(member, target.element, *value, field.key);
        } else if (target.bytes) {
            if constexpr (std::is_assignable_v<Member &, std::string>) {
                if (value->text != nullptr)
                    member = FromHex(*value->text);
            }
        } else if constexpr (kIsList<Member>) {
            if (!value->IsNull())
                Refuse(field.key, "not an array");
        } else {
            Assign(member, *value, field.key);
            if (!value->IsNull())
                seen.set(I);
        }
    }
}

/* Empties \a record as a new one is, but keeping the room its texts and lists had. */
void Clear(Inspection &record)
{
    static const Inspection empty;
    ForEachRecordField([&](const auto &field, size_t) {
        if constexpr (std::is_lvalue_reference_v<decltype(field.of(record))>) {
            auto &member = field.of(record);
            if constexpr (requires { member.clear(); })
                member.clear();
            else
                member = field.of(empty);
        }
    });
}

/* The key of the field that holds \a member of the record. */
template <typename Member>
std::string_view KeyOf(Member Inspection::*member)
{
    static const Inspection probe;
    std::string_view key;
    ForEachRecordField([&](const auto &field, size_t) {
        if constexpr (std::is_same_v<decltype(field.of(probe)), const Member &>) {
            if (&field.of(probe) == &(probe.*member))
                key = field.key;
        }
    });
    return key;
}

/* What the page takes of a record: names as the record's JSON shows them. */
void Summarise(const Inspection &full, BatchRecord &record)
{
    const bool judged = full.Judged();
    record.file = FieldValues::Readable(full.file);
    record.fileExact = full.file;
    record.passed = full.GetOutcome() == Outcome::Passed;
    for (Reason reason : full.reasons)
        record.reasons.push_back(static_cast<size_t>(reason));
    if (full.notJudged)
        record.notJudged = FieldValues::Name(*full.notJudged);
    record.fileTime = full.fileTime;
    record.pluginBuildId = full.pluginBuildId;
    record.camhostBuildId = full.camhostBuildId;
    if (full.duplicateOf) {
        record.duplicateOf = FieldValues::Readable(*full.duplicateOf);
        record.duplicateOfExact = *full.duplicateOf;
        record.repeatOfAnotherBatch = full.duplicateBatch.has_value();
    }
    record.sameFileAs = full.sameFileAs.size();
    record.contentHash = full.contentHash;
    if (!judged)
        return;
    record.serialText = full.serialNumber.text;
    record.serialHex = full.serialNumber.hex;
    record.serialResult = full.serialNumber.result;
    const std::vector<CodePoint> &points = full.codeTable.points;
    for (size_t point = 0; point < std::min(points.size(), BatchRecord::kCodePoints); ++point) {
        record.codes[point] = points[point].code;
        record.references[point] = points[point].reference;
    }
    for (size_t word = 0; word < std::min(full.awb.values.size(), BatchRecord::kAwbWords); ++word)
        record.awb[word] = full.awb.values[word];
    record.checksumTested = full.checksum.tested;
    record.offBy = full.checksum.offBy;
}

} /* namespace */

RecordReader::RecordReader(std::FILE *stream, std::string name) : stream_(stream), name_(std::move(name)) {}

RecordReader::~RecordReader()
{
    std::free(line_);
}

/*
 * \brief Reads the record of one JSON line into \a record
 *
 * A record must be an object of the current version with its core fields
 * (its file, outcome and reasons), and what it derives from its fields must
 * agree with them. A field it lacks is left empty: a reader of a batch takes
 * what is there.
 */
void RecordReader::Read(std::string_view line, Inspection &record)
{
    Clear(record);
    RecordSax fields(record);
    bool parsed = json::sax_parse(line.begin(), line.end(), &fields);
    if (!parsed)
        throw std::invalid_argument(fields.error);
    if (!fields.TopIsObject())
        throw std::invalid_argument("not a JSON object");
    ForEachRecordField([&](const auto &field, size_t index) {
        auto without = [&] { return "a record without \"" + std::string(field.key) + "\""; };
        using Value = decltype(field.of(record));
        if constexpr (std::is_same_v<Value, FormatVersion>) {
            const int known = field.of(record).value;
            if (!fields.version)
                throw std::invalid_argument(without() +
                                            ", written by an older camhost: judge the batch again with this one");
            if (*fields.version != known)
                throw std::invalid_argument("a record of report version " + std::to_string(*fields.version) +
                                            ", but this camhost reads version " + std::to_string(known));
        }
        if (field.core && !fields.seen.test(index))
            throw std::invalid_argument(without());
    });
    ForEachRecordField([&](const auto &field, size_t) {
        using Value = decltype(field.of(record));
        if constexpr (std::is_same_v<Value, Outcome>) {
            const json given = *fields.outcome;
            const Outcome outcome = given.get<Outcome>();
            if (json(outcome) != given)
                throw std::invalid_argument("a record whose \"" + std::string(field.key) + "\" is neither \"" +
                                            FieldValues::Name(Outcome::Passed) + "\" nor \"" +
                                            FieldValues::Name(Outcome::Failed) + "\"");
            if (outcome != field.of(record))
                throw std::invalid_argument("a record whose \"" + std::string(field.key) + "\" disagrees with its \"" +
                                            std::string(KeyOf(&Inspection::reasons)) + "\"");
        }
    });
    if (record.notJudged.has_value() != record.Has(Reason::NotJudged))
        throw std::invalid_argument("a record whose \"" + std::string(KeyOf(&Inspection::notJudged)) +
                                    "\" disagrees with its \"" + std::string(KeyOf(&Inspection::reasons)) + "\"");
}

/*
 * \brief Reads what the page takes of the record of one JSON line into \a record
 */
void RecordReader::Parse(std::string_view line, BatchRecord &record)
{
    /* The same record each time: reading one allocates little. */
    static thread_local Inspection full;
    Read(line, full);
    record = BatchRecord{};
    Summarise(full, record);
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
        /* Only the stream's last line can lack its newline. */
        const bool lastWithoutNewline = line.back() != '\n';
        if (lastWithoutNewline && std::ferror(stream_))
            throw ToolError(kExitUnreadable, name_ + ": cannot read: " + std::strerror(errno));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        try {
            if (std::optional<BatchEndLine> end = EndLine(line)) {
                endLines_.push_back(std::move(*end));
                ended_ = true;
                continue;
            }
            Parse(line, record);
            ended_ = false;
        } catch (const std::invalid_argument &why) {
            /*
             * A writer that was killed, or whose disk filled, leaves its last
             * line unfinished: that is where the stream was cut, not a bad
             * record. The records before it stand; no end line follows them.
             */
            if (lastWithoutNewline) {
                partialLine_ = lineNumber_;
                ended_ = false;
                return false;
            }
            throw ToolError(kExitUnreadable, name_ + ":" + std::to_string(lineNumber_) +
                                                 ": not a record of camhost inspect --json: " + why.what());
        }
        return true;
    }
}

} /* namespace CamTools */
