// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The line's history of reads, across batches and stations: what is kept and asked of it.
#include "history/History.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <tuple>
#include <iterator>
#include <optional>
#include <string_view>

#include "history/HistoryLocation.h"
#include "history/SqliteHistory.h"
#include "module/otp_image.h"
#include "support/TextBytes.h"
#include "support/UtcTime.h"
#include "support/ToolError.h"
#ifdef CAMHOST_WITH_POSTGRES
#include "history/PostgresHistory.h"
#endif

namespace CamTools {

namespace {

/* How many times a batch's transaction that lost to another station's is tried. */
constexpr int kTries = 5;

} /* namespace */

/*
 * \brief Opens the history at \a location, making its schema when it has none
 * \param location A path (a SQLite database), or a postgresql:// URL or libpq
 * connection string (a PostgreSQL database)
 * \param create Whether a SQLite file that does not exist yet is made
 * \param timeoutSeconds How long opening it, and each of its statements and
 * commits from then on, may take
 *
 * A history that cannot be used, or does not answer in time, throws a
 * ToolError of status 3 naming it.
 */
std::unique_ptr<History> History::Open(const std::string &location, bool create, double timeoutSeconds)
{
    return OpenStore(location, create, OpenFor::Keeping, timeoutSeconds);
}

/*
 * \brief Opens the history at \a location only to ask it
 *
 * A SQLite file is opened read-only and a PostgreSQL session runs read-only
 * transactions, so a user or role that may only read it can ask it. A
 * history without camhost's schema, or with an older or newer one, is a
 * station fault: it is never made or upgraded here.
 */
std::unique_ptr<History> History::OpenToAsk(const std::string &location, double timeoutSeconds)
{
    return OpenStore(location, false, OpenFor::Asking, timeoutSeconds);
}

std::unique_ptr<History> History::OpenStore(const std::string &location, bool create, OpenFor use,
                                            double timeoutSeconds)
{
    if (!(timeoutSeconds > 0) || timeoutSeconds > kMostTimeoutSeconds)
        throw ToolError(kExitUsage, "a history's time limit must be more than 0 and at most " +
                                        std::to_string(static_cast<int>(kMostTimeoutSeconds)) + " seconds");
    const HistoryLocation where(location);
    if (where.What() == HistoryLocation::Kind::Postgres) {
#ifdef CAMHOST_WITH_POSTGRES
        return std::make_unique<PostgresHistory>(where, use, timeoutSeconds);
#else
        throw ToolError(kExitUnreadable, "history " + where.Name() + ": this camhost was built without PostgreSQL");
#endif
    }
    return std::make_unique<SqliteHistory>(where, create, use, timeoutSeconds);
}

/* \brief The time of now as the history keeps times: UTC, to the millisecond, ISO 8601 */
std::string History::Now()
{
    const auto now = std::chrono::system_clock::now();
    const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    /* A batch asks many times a second: the date and time to the second are written once a second. */
    thread_local int64_t second = -1;
    thread_local std::string upToTheSecond;
    if (millis / 1000 != second) {
        second = millis / 1000;
        const auto seconds = static_cast<std::time_t>(second);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        upToTheSecond = text;
    }
    const int fraction = static_cast<int>(millis % 1000);
    std::string time = upToTheSecond;
    time += static_cast<char>('0' + fraction / 100);
    time += static_cast<char>('0' + fraction / 10 % 10);
    time += static_cast<char>('0' + fraction % 10);
    time += 'Z';
    return time;
}

/*
 * \brief A batch's own id: when it began, on which host and process, and a
 * random part, so that no two batches of a line share one
 */
std::string History::NewBatchId()
{
    std::random_device random;
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(random()));
    std::string begun = Now().substr(0, 19);
    begun.erase(std::remove(begun.begin(), begun.end(), ':'), begun.end());
    begun.erase(std::remove(begun.begin(), begun.end(), '-'), begun.end());
    return begun + "Z-" + ThisHost() + "-" + std::to_string(getpid()) + "-" + text;
}

/* \brief The name of this host: a station's name unless --station gives one */
std::string History::ThisHost()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

/*
 * \brief --since and --until as bounds of the kept times
 *
 * A time is a date or a date and time in UTC ("2026-12-25", "2026-12-25T08",
 * "2026-12-25T08:30:00Z"). --since includes its moment; --until includes the
 * whole of what it names: all of that day, hour or second. The kept times sort
 * as text, so the bounds are text too; an open bound is one that every time
 * passes.
 */
TimeRange History::Range(const std::string &since, const std::string &until)
{
    /* The longest time there is ("2026-12-25T08:30:00.000Z"); a longer one is named by its length alone. */
    constexpr size_t kLongestTime = 24;
    TimeRange range;
    for (auto [given, bound] : { std::pair{ &since, &range.since }, std::pair{ &until, &range.until } }) {
        if (given->empty())
            continue;
        std::optional<std::string> time = UtcTime(*given);
        if (!time)
            throw ToolError(kExitUsage, (given->size() <= kLongestTime
                                             ? "time " + *given
                                             : "a time of " + std::to_string(given->size()) + " characters") +
                                            " is not a UTC date or time such as 2026-12-25 or "
                                            "2026-12-25T08:30:00Z");
        *bound = *time;
    }
    /* '~' sorts after every character of a time: the bound takes in the whole of what it names. */
    range.until += '~';
    return range;
}

/* \brief The folder that an input lies in, as `history yield --by folder` groups it */
std::string History::Folder(const std::string &input)
{
    const size_t slash = input.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : input.substr(0, slash);
}

/* \brief Whether a serial number (hex) is one: programmed, not all 0x00 or all 0xFF */
bool History::Programmed(const std::string &serial)
{
    return !serial.empty() && serial.find_first_not_of('0') != std::string::npos &&
           serial.find_first_not_of("fF") != std::string::npos;
}

/* \brief A serial number given as hex in the form it is kept in: lower case */
std::string History::HexKey(const std::string &serial)
{
    std::string hex = serial;
    for (char &c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

/*
 * \brief The serial number, as kept, whose text is \a text
 *
 * A serial number's text is its bytes up to the NULs that pad it, when all
 * of them are printable: the text's bytes padded with NULs to the number's
 * size are the number. A text too long for a number is none.
 */
std::string History::TextKey(const std::string &text)
{
    if (text.empty() || text.size() > HalCamera::kOtpModuleSnSize)
        return "";
    return ToHex(text) + std::string(2 * (HalCamera::kOtpModuleSnSize - text.size()), '0');
}

/*
 * \brief What an accepted read learns of its serial number from the read that holds it
 *
 * Other bytes are another module with the same number; the same bytes are the
 * same module, read again, unless the holder is this very read.
 */
SerialAnswer History::Answer(const HistoryRead &read, const Holder &holder)
{
    SerialAnswer answer;
    answer.first = holder.first;
    if (holder.contentHash != read.contentHash)
        answer.claim = SerialAnswer::Claim::OtherModule;
    else if (holder.sequence == read.sequence)
        answer.claim = SerialAnswer::Claim::Holds;
    else
        answer.claim = SerialAnswer::Claim::SameModule;
    return answer;
}

/*
 * \brief The modules that a batch of decided reads adds to or starts, in the
 * order of their keys (the order in which every station locks them)
 *
 * A module is its serial number; the other module of a repeated number is the
 * number and its bytes. A read without a programmed number (none, or one
 * all 0x00 or all 0xFF) is a module of its own.
 */
std::vector<History::ModuleChange> History::Modules(const std::vector<HistoryRead> &reads,
                                                    const std::vector<SerialAnswer> &answers)
{
    std::map<std::string, ModuleChange> modules;
    for (size_t i = 0; i < reads.size(); ++i) {
        const HistoryRead &read = reads[i];
        std::string key = read.serial;
        if (!Programmed(read.serial))
            key = "read " + std::to_string(read.sequence);
        else if (answers[i].claim == SerialAnswer::Claim::OtherModule)
            key += "/" + read.contentHash;
        auto [entry, added] = modules.try_emplace(key);
        ModuleChange &module = entry->second;
        const bool passed = read.outcome == "passed";
        if (added) {
            module.module = key;
            module.first = &read;
            module.firstPassed = passed;
        }
        module.last = &read;
        module.lastPassed = passed;
        module.lastAt = read.keptAt;
        ++module.reads;
    }
    std::vector<ModuleChange> changes;
    changes.reserve(modules.size());
    for (auto &[key, module] : modules)
        changes.push_back(std::move(module));
    return changes;
}

/*
 * The steps of the schema: step N takes a history of version N to N + 1, and
 * version 0 is an empty database. The words in braces are the database's
 * own: "{key}" the type of a generated row key, "{text}" text, "{ordered}"
 * the kind of an index of a column kept mostly in order (the times), and
 * "{rowless}" what makes a table one that is stored by its primary key alone.
 *
 * serials holds each serial number's first accepted read; its key decides
 * which of two stations holding one number at once holds it. modules holds
 * each module's first read and last outcome. yields holds the counts of each
 * group by the hour, kept with every batch, so that a yield is a sum of a few
 * rows however long the history; a bound within an hour is counted from the
 * reads and modules of its time.
 *
 * Version 2 keeps serials, modules and yields by their keys alone (one index
 * fewer to write for each), and finds a serial number given as text by its
 * bytes, so reads need no index of their text.
 *
 * Version 3 orders the reads by the history, not by the stations' clocks:
 * clock's one row holds the last sequence number given and the last time
 * kept, each read its sequence number (seq) and the history's time of its
 * transaction (kept_at) beside the station's (judged_at), and each serial
 * number its holder's. Every other time (modules', yields' hours, days) is the
 * history's. Reads kept before take their station's time as the history's
 * and their row key as their sequence number.
 */
const char *const kSchemaSteps[] = {
    R"(CREATE TABLE serials (
    serial {text} PRIMARY KEY,
    content_hash {text} NOT NULL,
    station {text} NOT NULL,
    batch {text} NOT NULL,
    input {text} NOT NULL,
    judged_at {text} NOT NULL);
CREATE TABLE modules (
    module {text} PRIMARY KEY,
    serial {text} NOT NULL,
    first_at {text} NOT NULL,
    first_day {text} NOT NULL,
    first_station {text} NOT NULL,
    first_batch {text} NOT NULL,
    first_folder {text} NOT NULL,
    first_passed INTEGER NOT NULL,
    last_at {text} NOT NULL,
    last_passed INTEGER NOT NULL,
    reads BIGINT NOT NULL);
CREATE TABLE reads (
    id {key},
    station {text} NOT NULL,
    batch {text} NOT NULL,
    judged_at {text} NOT NULL,
    day {text} NOT NULL,
    input {text} NOT NULL,
    folder {text} NOT NULL,
    file_time {text},
    serial {text},
    serial_text {text},
    content_hash {text},
    outcome {text} NOT NULL,
    passed INTEGER NOT NULL,
    reasons {text} NOT NULL,
    plugin_build_id {text},
    camhost_build_id {text},
    record {text} NOT NULL);
CREATE TABLE yields (
    kind {text} NOT NULL,
    grp {text} NOT NULL,
    hour {text} NOT NULL,
    reads BIGINT NOT NULL,
    passed BIGINT NOT NULL,
    modules BIGINT NOT NULL,
    first_pass BIGINT NOT NULL,
    final_pass BIGINT NOT NULL,
    PRIMARY KEY (kind, grp, hour));
CREATE INDEX reads_serial ON reads (serial);
CREATE INDEX reads_serial_text ON reads (serial_text);
CREATE INDEX reads_time ON reads {ordered}(judged_at);
CREATE INDEX modules_time ON modules {ordered}(first_at);
)",
    R"(DROP INDEX reads_serial_text;
CREATE TABLE serials_by_key (
    serial {text} PRIMARY KEY,
    content_hash {text} NOT NULL,
    station {text} NOT NULL,
    batch {text} NOT NULL,
    input {text} NOT NULL,
    judged_at {text} NOT NULL){rowless};
INSERT INTO serials_by_key SELECT serial, content_hash, station, batch, input, judged_at FROM serials;
DROP TABLE serials;
ALTER TABLE serials_by_key RENAME TO serials;
CREATE TABLE modules_by_key (
    module {text} PRIMARY KEY,
    serial {text} NOT NULL,
    first_at {text} NOT NULL,
    first_day {text} NOT NULL,
    first_station {text} NOT NULL,
    first_batch {text} NOT NULL,
    first_folder {text} NOT NULL,
    first_passed INTEGER NOT NULL,
    last_at {text} NOT NULL,
    last_passed INTEGER NOT NULL,
    reads BIGINT NOT NULL){rowless};
INSERT INTO modules_by_key SELECT module, serial, first_at, first_day, first_station, first_batch, first_folder,
    first_passed, last_at, last_passed, reads FROM modules;
DROP TABLE modules;
ALTER TABLE modules_by_key RENAME TO modules;
CREATE INDEX modules_time ON modules {ordered}(first_at);
CREATE TABLE yields_by_key (
    kind {text} NOT NULL,
    grp {text} NOT NULL,
    hour {text} NOT NULL,
    reads BIGINT NOT NULL,
    passed BIGINT NOT NULL,
    modules BIGINT NOT NULL,
    first_pass BIGINT NOT NULL,
    final_pass BIGINT NOT NULL,
    PRIMARY KEY (kind, grp, hour)){rowless};
INSERT INTO yields_by_key SELECT kind, grp, hour, reads, passed, modules, first_pass, final_pass FROM yields;
DROP TABLE yields;
ALTER TABLE yields_by_key RENAME TO yields;
)",
    R"(ALTER TABLE reads ADD COLUMN kept_at {text} NOT NULL DEFAULT '';
ALTER TABLE reads ADD COLUMN seq BIGINT NOT NULL DEFAULT 0;
UPDATE reads SET kept_at = judged_at, seq = id;
DROP INDEX reads_time;
CREATE INDEX reads_time ON reads {ordered}(kept_at);
ALTER TABLE serials RENAME COLUMN judged_at TO kept_at;
ALTER TABLE serials ADD COLUMN seq BIGINT NOT NULL DEFAULT 0;
CREATE TABLE clock (
    seq BIGINT NOT NULL,
    at {text} NOT NULL);
INSERT INTO clock SELECT COALESCE(MAX(id), 0), COALESCE(MAX(judged_at), '') FROM reads;
)",
};
static_assert(std::size(kSchemaSteps) == History::kSchemaVersion, "a schema step for every version");

/* The table of the schema's version: made, with version 0, before the first step. */
constexpr const char *kVersionTable =
    "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (0)";

/* \brief The SQL of the schema step from version \a from, in the words of a database */
std::string History::SchemaStep(int from, const SchemaWords &words)
{
    std::string sql = kSchemaSteps[from];
    for (auto [word, replacement] :
         { std::pair{ "{key}", &words.key }, std::pair{ "{text}", &words.text },
           std::pair{ "{ordered}", &words.ordered }, std::pair{ "{rowless}", &words.rowless } }) {
        const size_t length = std::strlen(word);
        for (size_t at = sql.find(word); at != std::string::npos; at = sql.find(word, at + replacement->size()))
            sql.replace(at, length, *replacement);
    }
    return sql;
}

std::string History::SchemaUpTo(int version, const SchemaWords &words)
{
    std::string sql = std::string(kVersionTable) + ";\n";
    for (int from = 0; from < version; ++from)
        sql += SchemaStep(from, words) + ";\n";
    return sql;
}

/*
 * \brief The schema's version as a step's index: one that camhost's steps
 * make (a committed history is never at 0), at most this camhost's
 */
int History::CheckedVersion(int64_t version) const
{
    if (version <= 0)
        Fault("schema version " + std::to_string(version) +
              " is not one that camhost makes: the history was altered outside camhost");
    if (version > kSchemaVersion)
        Fault("schema version " + std::to_string(version) + " is newer than this camhost's (" +
              std::to_string(kSchemaVersion) + "): use a newer camhost");
    return static_cast<int>(version);
}

/*
 * \brief Makes the schema of an empty history, or upgrades an older one, in
 * one transaction; refuses a newer one, and one whose objects are not those
 * that camhost made
 */
void History::MakeOrUpgradeSchema(const SchemaWords &words)
{
    Transaction transaction(*this);
    const std::optional<int64_t> held = SchemaVersion();
    int version = 0;
    if (held) {
        version = CheckedVersion(*held);
        CheckObjects(version);
    } else {
        ExecuteSchema(kVersionTable);
    }
    for (; version < kSchemaVersion; ++version)
        ExecuteSchema(SchemaStep(version, words) +
                      ";\nUPDATE schema_version SET version = " + std::to_string(version + 1));
    transaction.Commit();
}

/*
 * \brief Refuses, for a history opened only to be asked, one without
 * camhost's schema or with another version of it: asking never makes or
 * upgrades one
 */
void History::CheckSchemaToAsk()
{
    askOnly_ = true;
    Transaction transaction(*this);
    const std::optional<int64_t> held = SchemaVersion();
    if (!held)
        Fault("holds no camhost history: a station makes one as it keeps its first batch");
    const int version = CheckedVersion(*held);
    CheckObjects(version);
    if (version < kSchemaVersion)
        Fault("schema version " + std::to_string(version) + " is older than this camhost's (" +
              std::to_string(kSchemaVersion) + "): upgrade it with a station of this camhost first");
    transaction.Commit();
}

/* \brief Refuses a yield row of counts that no history kept by camhost holds */
void History::CheckYieldRow(const YieldRow &row) const
{
    if (row.reads < 0 || row.readsPassed < 0 || row.readsPassed > row.reads || row.modules < 0 || row.firstPass < 0 ||
        row.firstPass > row.modules || row.finalPass < 0 || row.finalPass > row.modules)
        Fault("holds counts that cannot be, for group " + Printable(row.group) + " (reads " +
              std::to_string(row.reads) + ", passed " + std::to_string(row.readsPassed) + ", modules " +
              std::to_string(row.modules) + ", first-pass " + std::to_string(row.firstPass) + ", final " +
              std::to_string(row.finalPass) + "): the history was altered outside camhost");
}

/* \brief The name of a kind of group, in yields' rows and on the command line */
const char *History::YieldKind(YieldBy by)
{
    static const char *const kNames[] = { "day", "station", "batch", "folder" };
    static_assert(std::size(kNames) == std::size(kYieldKinds), "a name for every kind of group");
    return kNames[static_cast<int>(by)];
}

/*
 * \brief The query of a yield, whose parameters are the bounds of \a range
 * \param placeholders The database's words for the parameters since and until
 *
 * Bounds on the hour (a date, a date and hour, or a time at :00:00) are sums
 * of the yield table; others are counted from the reads and modules kept in
 * the range, through the indexes of their times.
 */
std::string History::YieldQuery(YieldBy by, const TimeRange &range, const char *const placeholders[2])
{
    const std::string minutes = range.since.size() > 13 ? range.since.substr(13) : "";
    const bool sinceOnTheHour = minutes.empty() || minutes == ":00" || minutes == ":00:00" ||
                                (minutes.starts_with(":00:00.") &&
                                 minutes.find_first_not_of('0', 7) == std::string::npos);
    const bool untilOnTheHour = range.until.size() <= 14; /* the bound and its '~' */
    const std::string since = placeholders[0], until = placeholders[1];
    if (sinceOnTheHour && untilOnTheHour)
        return std::string("SELECT grp, SUM(reads), SUM(passed), SUM(modules), SUM(first_pass), SUM(final_pass) "
                           "FROM yields WHERE kind = '") +
               YieldKind(by) + "' AND hour >= substr(" + since + ", 1, 13) AND hour < " + until +
               " GROUP BY grp ORDER BY grp";
    static const char *const kReadColumns[] = { "day", "station", "batch", "folder" };
    static const char *const kModuleColumns[] = { "first_day", "first_station", "first_batch", "first_folder" };
    const std::string readColumn = kReadColumns[static_cast<int>(by)];
    const std::string moduleColumn = kModuleColumns[static_cast<int>(by)];
    auto where = [&](const char *time) {
        return std::string(" WHERE ") + time + " >= " + since + " AND " + time + " < " + until;
    };
    return "SELECT r.g, r.n, r.p, COALESCE(m.n, 0), COALESCE(m.fp, 0), COALESCE(m.lp, 0) FROM "
           "(SELECT " +
           readColumn + " AS g, COUNT(*) AS n, SUM(passed) AS p FROM reads" + where("kept_at") + " GROUP BY " +
           readColumn +
           ") AS r LEFT JOIN "
           "(SELECT " +
           moduleColumn +
           " AS g, COUNT(*) AS n, SUM(first_passed) AS fp, SUM(last_passed) AS lp "
           "FROM modules" +
           where("first_at") + " GROUP BY " + moduleColumn + ") AS m ON m.g = r.g ORDER BY r.g";
}

/*
 * \brief The query of the reads of a serial number in the history's order
 * \param placeholders The database's words for the parameters: the number's
 * hex, and the hex of the number whose text it is
 */
std::string History::SerialReadsQuery(const char *const placeholders[2])
{
    return std::string("SELECT station, batch, judged_at, input, COALESCE(file_time, ''), COALESCE(serial, ''), "
                       "COALESCE(serial_text, ''), COALESCE(content_hash, ''), outcome, reasons, "
                       "COALESCE(plugin_build_id, ''), COALESCE(camhost_build_id, ''), record, kept_at, seq "
                       "FROM reads WHERE serial IN (") +
           placeholders[0] + ", " + placeholders[1] + ") ORDER BY seq";
}

/* \brief A read from a row of SerialReadsQuery, \a column giving the text of each of its columns */
HistoryRead History::ReadFrom(const std::function<std::string(int column)> &column)
{
    HistoryRead read;
    int c = 0;
    for (std::string *field : { &read.station, &read.batch, &read.judgedAt, &read.input, &read.fileTime, &read.serial,
                                &read.serialText, &read.contentHash, &read.outcome, &read.reasons, &read.pluginBuildId,
                                &read.camhostBuildId, &read.record, &read.keptAt })
        *field = column(c++);
    read.sequence = std::strtoll(column(c).c_str(), nullptr, 10);
    return read;
}

/*
 * \brief What a batch adds to the yield table, once the store has said which
 * of its modules it held before
 *
 * A read counts in its own hour and groups; a new module in those of its
 * first read; a module held before changes only its final outcome, in the
 * hour and groups of its first read, when its last read's outcome differs
 * from the one held. The batch's reads come after every read kept before, in
 * the history's order: a module's last read is the batch's.
 */
std::vector<History::YieldDelta> History::Deltas(const std::vector<HistoryRead> &reads,
                                                 std::vector<ModuleChange> &changes)
{
    std::map<std::tuple<std::string, std::string, std::string>, YieldDelta> deltas;
    /* The rows of the last groups added to: a batch's reads mostly share their hour, station and folder. */
    struct Groups {
        std::string hour, station, batch, folder;
        YieldDelta *rows[std::size(kYieldKinds)] = {};
    } last;
    auto add = [&](const std::string &at, const std::string &station, const std::string &batch,
                   const std::string &folder, const auto &change) {
        if (last.rows[0] == nullptr || at.compare(0, 13, last.hour) != 0 || station != last.station ||
            batch != last.batch || folder != last.folder) {
            last.hour = Hour(at);
            last.station = station;
            last.batch = batch;
            last.folder = folder;
            for (YieldBy by : kYieldKinds) {
                const std::string group = by == YieldBy::Day       ? at.substr(0, 10)
                                          : by == YieldBy::Station ? station
                                          : by == YieldBy::Batch   ? batch
                                                                   : folder;
                YieldDelta &delta = deltas[{ YieldKind(by), group, last.hour }];
                delta.kind = YieldKind(by);
                delta.group = group;
                delta.hour = last.hour;
                last.rows[static_cast<int>(by)] = &delta;
            }
        }
        for (YieldDelta *delta : last.rows)
            change(*delta);
    };
    for (const HistoryRead &read : reads) {
        const bool passed = read.outcome == "passed";
        add(read.keptAt, read.station, read.batch, Folder(read.input), [&](YieldDelta &delta) {
            ++delta.reads;
            delta.passed += passed;
        });
    }
    for (ModuleChange &change : changes) {
        if (!change.existed) {
            add(change.first->keptAt, change.first->station, change.first->batch, Folder(change.first->input),
                [&](YieldDelta &delta) {
                    ++delta.modules;
                    delta.firstPass += change.firstPassed;
                    delta.finalPass += change.lastPassed;
                });
            continue;
        }
        const ModuleState &before = change.before;
        if (change.lastPassed != before.lastPassed)
            add(before.firstAt, before.firstStation, before.firstBatch, before.firstFolder,
                [&](YieldDelta &delta) { delta.finalPass += change.lastPassed ? 1 : -1; });
    }
    std::vector<YieldDelta> rows;
    rows.reserve(deltas.size());
    for (auto &[key, delta] : deltas)
        rows.push_back(std::move(delta));
    return rows;
}

/*
 * \brief The batch's modules as the history holds them once \a changes,
 * settled by Deltas, are kept: a module held before keeps the outcome of its
 * first read, whichever station made it
 */
std::vector<ModuleOutcome> History::Outcomes(const std::vector<ModuleChange> &changes)
{
    std::vector<ModuleOutcome> outcomes;
    outcomes.reserve(changes.size());
    for (const ModuleChange &change : changes)
        outcomes.push_back(ModuleOutcome{
            change.module, change.existed ? change.before.firstPassed : change.firstPassed, change.lastPassed });
    return outcomes;
}

/* \brief \a row as `history yield --json` and the report page give it */
nlohmann::json History::YieldJson(const YieldRow &row, const std::string &groupKey)
{
    auto share = [&](int64_t part) {
        return row.modules == 0 ? nlohmann::json(nullptr)
                                : nlohmann::json(static_cast<double>(part) / static_cast<double>(row.modules));
    };
    return { { groupKey, row.group },
             { "reads", row.reads },
             { "readsPassed", row.readsPassed },
             { "modules", row.modules },
             { "firstPass", row.firstPass },
             { "finalPass", row.finalPass },
             { "firstPassYield", share(row.firstPass) },
             { "finalYield", share(row.finalPass) } };
}

/* \brief Ends the command as a station fault: the history cannot be used, and why */
void History::Fault(const std::string &why) const
{
    throw ToolError(kExitUnreadable, "history " + Name() + ": " + why);
}

/* \brief Ends the command as a station fault: the history did not answer within \a seconds */
void History::TimedOut(double seconds, const std::string &detail) const
{
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", seconds);
    Fault(std::string("did not answer within ") + limit + " s" + (detail.empty() ? "" : ": " + detail));
}

/*
 * \brief Keeps one batch of reads in one transaction
 *
 * The transaction first takes the batch's places in the history's order
 * (which waits for any other station's keeping transaction to end) and its
 * time, so that no other station claims a serial number between this one's
 * look-up and its write: each accepted read claims its serial number (the
 * first claim of a number holds it), \a decide sets each read's outcome from
 * the answers, and the modules, the yield table's counts and the reads are
 * written. Nothing is kept unless all is. A transaction that lost to another
 * station's is tried again whole.
 */
std::vector<ModuleOutcome> History::Keep(std::vector<HistoryRead> &reads, const Decide &decide)
{
    if (askOnly_)
        Fault("was opened only to be asked: it keeps no reads");
    try {
        for (int tried = 1;; ++tried) {
            try {
                return KeepOnce(reads, decide);
            } catch (const TryAgain &) {
                if (tried == kTries)
                    Fault("lost " + std::to_string(kTries) + " times to other stations' transactions");
            }
        }
    } catch (...) {
        /* Reads not kept have no place in the history: none is left with one that was rolled back. */
        for (HistoryRead &read : reads) {
            read.keptAt.clear();
            read.sequence = 0;
        }
        throw;
    }
}

std::vector<ModuleOutcome> History::KeepOnce(std::vector<HistoryRead> &reads, const Decide &decide)
{
    Transaction transaction(*this);
    const Stamp stamp = Advance(static_cast<int64_t>(reads.size()));
    std::vector<const HistoryRead *> claims;
    for (size_t i = 0; i < reads.size(); ++i) {
        HistoryRead &read = reads[i];
        read.keptAt = stamp.at;
        read.sequence = stamp.sequence + static_cast<int64_t>(i);
        if (read.accepted && Programmed(read.serial))
            claims.push_back(&read);
    }
    std::vector<SerialAnswer> answers(reads.size());
    if (!claims.empty()) {
        const std::vector<Holder> holders = ClaimSerials(claims);
        if (holders.size() != claims.size())
            Fault("lost a serial number it had just kept");
        for (size_t c = 0; c < claims.size(); ++c)
            answers[static_cast<size_t>(claims[c] - reads.data())] = Answer(*claims[c], holders[c]);
    }
    decide(reads, answers);

    std::vector<ModuleChange> changes = Modules(reads, answers);
    if (!changes.empty())
        AddModules(changes);
    const std::vector<YieldDelta> deltas = Deltas(reads, changes);
    std::vector<const ModuleChange *> held;
    for (const ModuleChange &change : changes) {
        if (change.existed)
            held.push_back(&change);
    }
    if (!held.empty())
        UpdateModules(held);
    if (!deltas.empty())
        AddYields(deltas);
    if (!reads.empty())
        AddReads(reads);
    transaction.Commit();
    return Outcomes(changes);
}

/* The columns of the rows that the stores write, in the order of ReadRow, ModuleRow and DeltaRow. */
const char *const History::kReadColumns =
    "station, batch, judged_at, day, input, folder, file_time, serial, serial_text, content_hash, outcome, passed, "
    "reasons, plugin_build_id, camhost_build_id, record, kept_at, seq";
const char *const History::kModuleColumns = "module, serial, first_at, first_day, first_station, first_batch, "
                                            "first_folder, first_passed, last_at, last_passed, reads";
const char *const History::kYieldColumns = "kind, grp, hour, reads, passed, modules, first_pass, final_pass";
/* What a row written again adds to the one held: the end of an INSERT of the table's rows. */
const char *const History::kAddToModule = "ON CONFLICT (module) DO UPDATE SET last_at = excluded.last_at, last_passed "
                                          "= excluded.last_passed, reads = modules.reads + excluded.reads";
const char *const History::kAddToYield =
    "ON CONFLICT (kind, grp, hour) DO UPDATE SET reads = yields.reads + excluded.reads, passed = yields.passed + "
    "excluded.passed, "
    "modules = yields.modules + excluded.modules, first_pass = yields.first_pass + excluded.first_pass, "
    "final_pass = yields.final_pass + excluded.final_pass";

std::vector<History::Field> History::ReadRow(const HistoryRead &read)
{
    auto nullable = [](const std::string &text) { return Field{ text, text.empty() }; };
    return { read.station,
             read.batch,
             read.judgedAt,
             Field::Made(read.keptAt.substr(0, 10)),
             read.input,
             Field::Made(Folder(read.input)),
             nullable(read.fileTime),
             nullable(read.serial),
             nullable(read.serialText),
             nullable(read.contentHash),
             read.outcome,
             read.outcome == "passed" ? "1" : "0",
             read.reasons,
             nullable(read.pluginBuildId),
             nullable(read.camhostBuildId),
             read.record,
             read.keptAt,
             Field::Made(std::to_string(read.sequence)) };
}

std::vector<History::Field> History::ModuleRow(const ModuleChange &change)
{
    const HistoryRead &first = *change.first;
    return { change.module,
             first.serial,
             first.keptAt,
             Field::Made(first.keptAt.substr(0, 10)),
             first.station,
             first.batch,
             Field::Made(Folder(first.input)),
             change.firstPassed ? "1" : "0",
             change.lastAt,
             change.lastPassed ? "1" : "0",
             Field::Made(std::to_string(change.reads)) };
}

std::vector<History::Field> History::DeltaRow(const YieldDelta &delta)
{
    std::vector<Field> row = { delta.kind, delta.group, delta.hour };
    for (int64_t count : { delta.reads, delta.passed, delta.modules, delta.firstPass, delta.finalPass })
        row.push_back(Field::Made(std::to_string(count)));
    return row;
}

} /* namespace CamTools */
