// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The history in one SQLite file: one station's, or several processes' on one machine.
#include "history/SqliteHistory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include <sqlite3.h>

#include "support/TextBytes.h"

namespace CamTools {

/* SQLite's words in the schema. */
const History::SchemaWords SqliteHistory::kWords = { "INTEGER PRIMARY KEY", "TEXT", "", " WITHOUT ROWID" };

/* One prepared statement, its parameters bound in order and finalized at the end of its scope. */
class SqliteHistory::Statement {
public:
    Statement(SqliteHistory &history, const std::string &sql) : history_(history)
    {
        if (sqlite3_prepare_v2(history.db_, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
            history.Failed("cannot prepare a query");
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    /*
     * Binds the parameters in order; an empty text of a nullable column is
     * NULL. A named string is bound where it lies, so it must outlive the
     * next Reset(); a temporary one is copied.
     */
    Statement &Text(const std::string &text, bool nullWhenEmpty = false)
    {
        return Bind(text, nullWhenEmpty, SQLITE_STATIC);
    }
    Statement &Text(std::string &&text, bool nullWhenEmpty = false)
    {
        return Bind(text, nullWhenEmpty, SQLITE_TRANSIENT);
    }
    Statement &Integer(int64_t value)
    {
        if (sqlite3_bind_int64(statement_, ++bound_, value) != SQLITE_OK)
            history_.Failed("cannot bind a value");
        return *this;
    }
    /* Runs one step: true while there is a row. */
    bool Step()
    {
        int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            history_.Failed("cannot run a query");
        return false;
    }
    /*
     * Binds a row's fields in order where they lie, without a copy: the row
     * (and the read it views) must live until the statement's next step, as
     * in statement.Row(ReadRow(read)).Step().
     */
    Statement &Row(const std::vector<Field> &row)
    {
        for (const Field &field : row) {
            const std::string_view text = field.Text();
            const int rc = field.Null() ? sqlite3_bind_null(statement_, ++bound_)
                                        : sqlite3_bind_text(statement_, ++bound_, text.data(),
                                                            static_cast<int>(text.size()), SQLITE_STATIC);
            if (rc != SQLITE_OK)
                history_.Failed("cannot bind a value");
        }
        return *this;
    }
    /* Ready to run again: every parameter is bound anew before the next step. */
    void Reset()
    {
        sqlite3_reset(statement_);
        bound_ = 0;
    }
    std::string Column(int column) const
    {
        const unsigned char *text = sqlite3_column_text(statement_, column);
        return text ? std::string(reinterpret_cast<const char *>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                    : std::string();
    }
    int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    Statement &Bind(const std::string &text, bool nullWhenEmpty, sqlite3_destructor_type lifetime)
    {
        int rc = nullWhenEmpty && text.empty()
                     ? sqlite3_bind_null(statement_, ++bound_)
                     : sqlite3_bind_text(statement_, ++bound_, text.data(), static_cast<int>(text.size()), lifetime);
        if (rc != SQLITE_OK)
            history_.Failed("cannot bind a value");
        return *this;
    }

    SqliteHistory &history_;
    sqlite3_stmt *statement_ = nullptr;
    int bound_ = 0;
};

/*
 * \brief Opens (or, when \a create, makes) the SQLite history at \a path
 *
 * Every commit is synced to the disk, through a rollback journal that lives
 * only while a transaction writes: a process killed at any moment leaves its
 * last whole transaction, and between transactions no file but the database
 * stands beside it, so a file put in its place meets nothing of this one's.
 * Another process's transaction is waited for up to \a timeoutSeconds. A file
 * that is not a database, cannot be written or holds a newer schema is a
 * station fault. Opened for asking, the file is only read (see OpenToAsk).
 */
SqliteHistory::SqliteHistory(const HistoryLocation &location, bool create, OpenFor use, double timeoutSeconds)
    : path_(location.Text()), name_(location.Name()), timeout_(timeoutSeconds)
{
    const std::string &path = path_;
    const bool asking = use == OpenFor::Asking;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT || !create || asking)
            Fault(std::strerror(errno));
    } else if (!S_ISREG(status.st_mode)) {
        Fault("not a file");
    } else if (access(path.c_str(), asking ? R_OK : R_OK | W_OK) != 0) {
        Fault(std::string(asking ? "cannot be read: " : "cannot be written: ") + std::strerror(errno));
    }
    if (asking) {
        OpenToAsk();
        return;
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int opened = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    connection_.reset(db_);
    if (opened != SQLITE_OK)
        Failed("cannot open");
    if (sqlite3_db_readonly(db_, "main") == 1)
        Fault("cannot be written: read-only");
    if (stat(path.c_str(), &status) != 0)
        Fault(std::string("is gone: ") + std::strerror(errno));
    device_ = status.st_dev;
    inode_ = status.st_ino;
    sqlite3_extended_result_codes(db_, 1);
    const int busyMilliseconds = static_cast<int>(std::ceil(timeoutSeconds * 1000));
    sqlite3_busy_timeout(db_, busyMilliseconds);
    /* Pages of 16 KiB for a new file: a read's row and its record take fewer page splits. */
    Execute("PRAGMA page_size = 16384", "cannot set its page size");
    sqlite3_busy_timeout(db_, 0);
    /*
     * A file that an older camhost left in WAL mode leaves it as soon as no
     * other process has it open; until then it is used as it is, without
     * waiting for them.
     */
    if (sqlite3_exec(db_, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) != SQLITE_OK &&
        (sqlite3_extended_errcode(db_) & 0xff) != SQLITE_BUSY)
        Failed("cannot set its journal");
    sqlite3_busy_timeout(db_, busyMilliseconds);
    Execute("PRAGMA synchronous = FULL", "cannot set its syncing");
    MakeOrUpgradeSchema(kWords);
}

/*
 * \brief Opens the file read-only, to be asked: no byte of it, and no file
 * beside it, is written
 *
 * A file in WAL mode (left by an older camhost) would need its shared-memory
 * file made or written to be read, and a rollback journal left by a
 * transaction cut short would need to be played back into it: both are
 * refused, for a station that may write the file to mend as it opens it.
 */
void SqliteHistory::OpenToAsk()
{
    {
        unsigned char header[20] = {};
        std::FILE *file = std::fopen(path_.c_str(), "rbe");
        if (file == nullptr)
            Fault(std::string("cannot be read: ") + std::strerror(errno));
        const size_t got = std::fread(header, 1, sizeof header, file);
        std::fclose(file);
        /* The header's file format versions: 2 of a database in WAL mode. */
        if (got == sizeof header && (header[18] == 2 || header[19] == 2))
            Fault("is in WAL mode, left so by an older camhost: a station of this camhost opens it once to end "
                  "that, then it can be asked");
    }
    const int opened = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    connection_.reset(db_);
    if (opened != SQLITE_OK)
        Failed("cannot open");
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(std::ceil(timeout_ * 1000)));
    CheckSchemaToAsk();
}

SqliteHistory::~SqliteHistory() = default;

void SqliteHistory::Close::operator()(sqlite3 *db) const
{
    sqlite3_close_v2(db);
}

/* \brief Fails with SQLite's own words for the last error, after \a what was tried */
void SqliteHistory::Failed(const char *what)
{
    if (db_ && (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_BUSY)
        TimedOut(timeout_, std::string(what) + ": another process holds it locked");
    if (db_ && sqlite3_extended_errcode(db_) == SQLITE_READONLY_ROLLBACK)
        Fault(std::string(what) + ": it holds a transaction cut short (its " + name_ +
              "-journal file), which only a station that may write it rolls back as it opens it");
    Fault(std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
}

void SqliteHistory::Execute(const char *sql, const char *what)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Failed(what);
}

/* \brief The schema's version, none of an empty file; a file of other tables is refused */
std::optional<int64_t> SqliteHistory::SchemaVersion()
{
    Statement table(*this, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    table.Step();
    if (table.Number(0) == 0) {
        Statement any(*this, "SELECT count(*) FROM sqlite_master");
        any.Step();
        if (any.Number(0) != 0)
            Fault("holds tables of something else, not a camhost history");
        return std::nullopt;
    }
    Statement read(*this, "SELECT version, typeof(version) FROM schema_version");
    if (!read.Step())
        Fault("has no schema version");
    const int64_t version = read.Number(0);
    if (read.Column(1) != "integer" || read.Step())
        Fault("holds a schema version that is not one integer: the history was altered outside camhost");
    return version;
}

namespace {

/* A schema object's SQL with its whitespace made plain: one space between words, none inside brackets. */
std::string PlainSql(const std::string &sql)
{
    std::string plain;
    bool space = false;
    for (char c : sql) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space && !plain.empty() && plain.back() != '(' && c != ')' && c != ',')
            plain += ' ';
        space = false;
        plain += c;
    }
    return plain;
}

/* The schema objects of \a db, by their type and name: their table and plain SQL. */
bool ReadObjects(sqlite3 *db, std::map<std::pair<std::string, std::string>, std::string> &objects)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_master", -1, &statement, nullptr) !=
        SQLITE_OK)
        return false;
    int rc;
    auto text = [&](int column) {
        const unsigned char *value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char *>(value),
                                   static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                     : std::string();
    };
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        /* SQLite's own statistics (of an ANALYZE) change no answer. */
        if (text(0) == "table" && text(1).rfind("sqlite_stat", 0) == 0)
            continue;
        objects[{ text(0), text(1) }] = text(2) + ": " + PlainSql(text(3));
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

} /* namespace */

/*
 * \brief Refuses a file whose tables, indexes, triggers and views are not
 * exactly those that camhost's steps make up to \a version
 *
 * The steps are run in a database of memory, and its objects compared with
 * the file's, by name and by SQL: a trigger, view, table or index added, or
 * one changed (a key dropped), would change what the history answers.
 */
void SqliteHistory::CheckObjects(int version)
{
    sqlite3 *made = nullptr;
    const int opened = sqlite3_open_v2(":memory:", &made, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    const std::unique_ptr<sqlite3, Close> owned(made);
    std::map<std::pair<std::string, std::string>, std::string> expected, held;
    if (opened != SQLITE_OK ||
        sqlite3_exec(made, SchemaUpTo(version, kWords).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        !ReadObjects(made, expected))
        Fault(std::string("cannot make camhost's schema to compare: ") +
              (made ? sqlite3_errmsg(made) : "out of memory"));
    if (!ReadObjects(db_, held))
        Failed("cannot read its schema");
    for (const auto &[object, sql] : held) {
        const auto found = expected.find(object);
        const std::string named = object.first + " " + Printable(object.second);
        if (found == expected.end())
            Fault("holds a " + named + " that camhost did not make: the history was altered outside camhost");
        if (found->second != sql)
            Fault("holds its " + named + " changed from camhost's: the history was altered outside camhost");
    }
    for (const auto &[object, sql] : expected) {
        if (held.count(object) == 0)
            Fault("lacks its " + object.first + " " + object.second + ": the history was altered outside camhost");
    }
}

void SqliteHistory::ExecuteSchema(const std::string &sql)
{
    Execute(sql.c_str(), "cannot make or upgrade its schema");
}

/*
 * \brief Starts a transaction that takes the file's write lock at once, so
 * that no other process claims a serial number between this one's look-up
 * and its write
 */
void SqliteHistory::Begin()
{
    /* A history only asked takes no write lock: it reads, as other processes write. */
    Execute(askOnly_ ? "BEGIN" : "BEGIN IMMEDIATE", "cannot start a transaction");
}

void SqliteHistory::Commit()
{
    Execute("COMMIT", "cannot commit");
}

void SqliteHistory::Rollback() noexcept
{
    if (db_ && sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

/*
 * \brief The file at the path is still the one opened: one deleted, moved or
 * replaced during a batch is a fault, before anything is written to it
 */
void SqliteHistory::StillTheFileOpened()
{
    struct stat status {};
    if (stat(path_.c_str(), &status) != 0)
        Fault(std::string("was deleted or moved since it was opened: ") + std::strerror(errno));
    if (status.st_dev != device_ || status.st_ino != inode_ || status.st_nlink == 0)
        Fault("was replaced by another file since it was opened");
}

/* \brief The batch's places in the history's order, and its time: this machine's, never before the last kept */
History::Stamp SqliteHistory::Advance(int64_t reads)
{
    StillTheFileOpened();
    Statement clock(*this, "UPDATE clock SET seq = seq + ?1, at = max(?2, at) RETURNING seq - ?1 + 1, at");
    clock.Integer(reads).Text(Now());
    if (!clock.Step())
        Fault("has no clock row: not a whole camhost history");
    return Stamp{ clock.Column(1), clock.Number(0) };
}

std::vector<History::Holder> SqliteHistory::ClaimSerials(const std::vector<const HistoryRead *> &claims)
{
    Statement claim(*this, "INSERT INTO serials (serial, content_hash, station, batch, input, kept_at, seq) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
    Statement holder(*this, "SELECT seq, content_hash, station, batch, input, kept_at FROM serials WHERE serial = ?");
    std::vector<Holder> holders;
    holders.reserve(claims.size());
    for (const HistoryRead *read : claims) {
        claim.Text(read->serial).Text(read->contentHash).Text(read->station).Text(read->batch).Text(read->input);
        claim.Text(read->keptAt).Integer(read->sequence).Step();
        claim.Reset();
        if (sqlite3_changes(db_) == 1) {
            /* The number was free: this read holds it. */
            holders.push_back(
                Holder{ read->sequence, read->contentHash, { read->station, read->batch, read->input, read->keptAt } });
            continue;
        }
        holder.Text(read->serial);
        if (!holder.Step())
            Fault("lost a serial number it had just kept");
        holders.push_back(Holder{ holder.Number(0),
                                  holder.Column(1),
                                  { holder.Column(2), holder.Column(3), holder.Column(4), holder.Column(5) } });
        holder.Reset();
    }
    return holders;
}

void SqliteHistory::AddModules(std::vector<ModuleChange> &changes)
{
    Statement module(*this, Insert("modules", kModuleColumns) + " ON CONFLICT DO NOTHING");
    Statement held(*this, "SELECT first_at, first_station, first_batch, first_folder, first_passed, last_passed "
                          "FROM modules WHERE module = ?");
    for (ModuleChange &change : changes) {
        module.Row(ModuleRow(change)).Step();
        module.Reset();
        change.existed = sqlite3_changes(db_) == 0;
        if (!change.existed)
            continue;
        held.Text(change.module);
        if (!held.Step())
            Fault("lost a module it holds");
        change.before = ModuleState{ held.Column(0), held.Column(1),      held.Column(2),
                                     held.Column(3), held.Number(4) != 0, held.Number(5) != 0 };
        held.Reset();
    }
}

void SqliteHistory::UpdateModules(const std::vector<const ModuleChange *> &held)
{
    Statement update(*this, Insert("modules", kModuleColumns) + " " + kAddToModule);
    for (const ModuleChange *change : held) {
        update.Row(ModuleRow(*change)).Step();
        update.Reset();
    }
}

void SqliteHistory::AddYields(const std::vector<YieldDelta> &deltas)
{
    Statement yield(*this, Insert("yields", kYieldColumns) + " " + kAddToYield);
    for (const YieldDelta &delta : deltas) {
        yield.Row(DeltaRow(delta)).Step();
        yield.Reset();
    }
}

void SqliteHistory::AddReads(const std::vector<HistoryRead> &reads)
{
    Statement insert(*this, Insert("reads", kReadColumns));
    for (const HistoryRead &read : reads) {
        insert.Row(ReadRow(read)).Step();
        insert.Reset();
    }
}

/* \brief An INSERT of one row into \a table, a parameter for each of its \a columns */
std::string SqliteHistory::Insert(const char *table, const char *columns)
{
    std::string sql = std::string("INSERT INTO ") + table + " (" + columns + ") VALUES (?";
    for (const char *at = columns; *at != '\0'; ++at) {
        if (*at == ',')
            sql += ", ?";
    }
    return sql + ")";
}

/* \brief Every read of the module(s) of \a serial (its hex or its text), in the history's order, one at a time */
void SqliteHistory::SerialReads(const std::string &serial, const std::function<void(const HistoryRead &)> &row)
{
    const char *placeholders[2] = { "?1", "?2" };
    Statement reads(*this, SerialReadsQuery(placeholders));
    reads.Text(HexKey(serial)).Text(TextKey(serial));
    while (reads.Step())
        row(ReadFrom([&](int column) { return reads.Column(column); }));
}

/* \brief The yield of each group, in the order of the groups, one row at a time */
void SqliteHistory::Yield(YieldBy by, const TimeRange &range, const std::function<void(const YieldRow &)> &row)
{
    const char *placeholders[2] = { "?1", "?2" };
    Statement query(*this, YieldQuery(by, range, placeholders));
    query.Text(range.since).Text(range.until);
    while (query.Step()) {
        const YieldRow read{ query.Column(0), query.Number(1), query.Number(2),
                             query.Number(3), query.Number(4), query.Number(5) };
        CheckYieldRow(read);
        row(read);
    }
}

} /* namespace CamTools */
