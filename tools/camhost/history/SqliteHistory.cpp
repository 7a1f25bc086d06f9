// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The history in one SQLite file: one station's, or several processes' on one machine.
#include "history/SqliteHistory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <sqlite3.h>

namespace CamTools {

namespace {

/* How long a batch waits for another process's transaction on the same file. */
constexpr int kBusyMilliseconds = 60000;

} /* namespace */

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
 * The file is used in WAL mode, every commit synced to the disk: a process
 * killed at any moment leaves its last whole transaction, and another
 * process's transaction is waited for up to a minute. A file that is not a
 * database, cannot be written or holds a newer schema is a station fault.
 */
SqliteHistory::SqliteHistory(const std::string &path, bool create) : path_(path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT || !create)
            Fault(std::strerror(errno));
    } else if (!S_ISREG(status.st_mode)) {
        Fault("not a file");
    } else if (access(path.c_str(), R_OK | W_OK) != 0) {
        Fault(std::string("cannot be written: ") + std::strerror(errno));
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int opened = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    connection_.reset(db_);
    if (opened != SQLITE_OK)
        Failed("cannot open");
    if (sqlite3_db_readonly(db_, "main") == 1)
        Fault("cannot be written: read-only");
    sqlite3_busy_timeout(db_, kBusyMilliseconds);
    sqlite3_extended_result_codes(db_, 1);
    /* Pages of 16 KiB for a new file: a read's row and its record take fewer page splits. */
    Execute("PRAGMA page_size = 16384", "cannot set its page size");
    Execute("PRAGMA journal_mode = WAL", "cannot use it in WAL mode");
    Execute("PRAGMA synchronous = FULL", "cannot set its syncing");
    MakeOrUpgradeSchema();
}

SqliteHistory::~SqliteHistory() = default;

void SqliteHistory::Close::operator()(sqlite3 *db) const
{
    sqlite3_close_v2(db);
}

/* \brief Fails with SQLite's own words for the last error, after \a what was tried */
void SqliteHistory::Failed(const char *what)
{
    std::string why = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    if (db_ && sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    Fault(why);
}

void SqliteHistory::Execute(const char *sql, const char *what)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Failed(what);
}

/*
 * \brief Makes the schema of an empty file, or upgrades an older one, in one
 * transaction; refuses a newer one
 */
void SqliteHistory::MakeOrUpgradeSchema()
{
    Execute("BEGIN IMMEDIATE", "cannot start a transaction");
    int version = 0;
    {
        Statement table(*this, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
        table.Step();
        if (table.Number(0) == 0) {
            Statement any(*this, "SELECT count(*) FROM sqlite_master");
            any.Step();
            if (any.Number(0) != 0)
                Failed("holds tables of something else, not a camhost history");
            Execute("CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (0)",
                    "cannot make its schema");
        } else {
            Statement read(*this, "SELECT version FROM schema_version");
            if (!read.Step())
                Failed("has no schema version");
            version = static_cast<int>(read.Number(0));
        }
    }
    if (version > kSchemaVersion) {
        Execute("ROLLBACK", "cannot end a transaction");
        Fault("schema version " + std::to_string(version) + " is newer than this camhost's (" +
              std::to_string(kSchemaVersion) + "): use a newer camhost");
    }
    if (version == kSchemaVersion) {
        Execute("COMMIT", "cannot end a transaction");
        return;
    }
    for (; version < kSchemaVersion; ++version)
        Execute(SchemaStep(version, { "INTEGER PRIMARY KEY", "TEXT", "", " WITHOUT ROWID" }).c_str(),
                "cannot make or upgrade its schema");
    Statement set(*this, "UPDATE schema_version SET version = ?");
    set.Integer(kSchemaVersion).Step();
    Execute("COMMIT", "cannot commit its schema");
}

/*
 * \brief Keeps one batch of reads in one transaction
 *
 * The transaction takes the file's write lock first, so that no other
 * process claims a serial number between this one's look-up and its write:
 * each accepted read claims its serial number (the first claim of a number
 * holds it), \a decide sets each read's outcome from the answers, and the
 * modules, the yield table's counts and the reads are written. Nothing is
 * kept unless all is.
 */
std::vector<ModuleOutcome> SqliteHistory::Keep(std::vector<HistoryRead> &reads, const Decide &decide)
{
    try {
        return KeepOnce(reads, decide);
    } catch (...) {
        /* Whatever ended the batch's transaction early (the caller's decision too) leaves nothing of it. */
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<ModuleOutcome> SqliteHistory::KeepOnce(std::vector<HistoryRead> &reads, const Decide &decide)
{
    Execute("BEGIN IMMEDIATE", "cannot start a transaction");
    std::vector<SerialAnswer> answers(reads.size());
    {
        Statement claim(*this, "INSERT INTO serials (serial, content_hash, station, batch, input, judged_at) "
                               "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        Statement holder(*this, "SELECT content_hash, station, batch, input, judged_at FROM serials WHERE serial = ?");
        for (size_t i = 0; i < reads.size(); ++i) {
            const HistoryRead &read = reads[i];
            if (!read.accepted || !Programmed(read.serial))
                continue;
            claim.Text(read.serial).Text(read.contentHash).Text(read.station).Text(read.batch).Text(read.input);
            claim.Text(read.judgedAt).Step();
            claim.Reset();
            if (sqlite3_changes(db_) == 1) {
                /* The number was free: this read holds it. */
                answers[i].claim = SerialAnswer::Claim::Holds;
                answers[i].first = FirstRead{ read.station, read.batch, read.input, read.judgedAt };
                continue;
            }
            holder.Text(read.serial);
            if (!holder.Step())
                Failed("lost a serial number it had just kept");
            answers[i] = Answer(read, holder.Column(0),
                                FirstRead{ holder.Column(1), holder.Column(2), holder.Column(3), holder.Column(4) });
            holder.Reset();
        }
    }
    decide(reads, answers);
    std::vector<ModuleOutcome> outcomes;
    {
        Statement module(*this, "INSERT INTO modules (module, serial, first_at, first_day, first_station, "
                                "first_batch, first_folder, first_passed, last_at, last_passed, reads) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        Statement held(*this, "SELECT first_at, first_station, first_batch, first_folder, last_at, last_passed, "
                              "first_passed FROM modules WHERE module = ?");
        std::vector<ModuleChange> changes = Modules(reads, answers);
        for (ModuleChange &change : changes) {
            const HistoryRead &first = *change.first;
            module.Text(change.module).Text(first.serial).Text(first.judgedAt).Text(first.judgedAt.substr(0, 10));
            module.Text(first.station).Text(first.batch).Text(Folder(first.input)).Integer(change.firstPassed);
            module.Text(change.last->judgedAt).Integer(change.lastPassed).Integer(change.reads).Step();
            module.Reset();
            change.existed = sqlite3_changes(db_) == 0;
            if (!change.existed)
                continue;
            held.Text(change.module);
            if (!held.Step())
                Failed("lost a module it holds");
            change.before = ModuleState{ held.Column(0), held.Column(1), held.Column(2),
                                         held.Column(3), held.Column(4), held.Number(5) != 0 };
            change.before.firstPassed = held.Number(6) != 0;
            held.Reset();
        }
        const std::vector<YieldDelta> deltas = Deltas(reads, changes);
        outcomes = Outcomes(changes);
        Statement update(*this, "UPDATE modules SET last_at = ?, last_passed = ?, reads = reads + ? WHERE module = ?");
        for (const ModuleChange &change : changes) {
            if (!change.existed)
                continue;
            update.Text(change.lastAt).Integer(change.lastPassed).Integer(change.reads).Text(change.module).Step();
            update.Reset();
        }
        Statement yield(*this, "INSERT INTO yields (kind, grp, hour, reads, passed, modules, first_pass, final_pass) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (kind, grp, hour) DO UPDATE SET "
                               "reads = yields.reads + excluded.reads, passed = yields.passed + excluded.passed, "
                               "modules = yields.modules + excluded.modules, "
                               "first_pass = yields.first_pass + excluded.first_pass, "
                               "final_pass = yields.final_pass + excluded.final_pass");
        for (const YieldDelta &delta : deltas) {
            yield.Text(delta.kind).Text(delta.group).Text(delta.hour).Integer(delta.reads).Integer(delta.passed);
            yield.Integer(delta.modules).Integer(delta.firstPass).Integer(delta.finalPass).Step();
            yield.Reset();
        }
        Statement insert(*this, "INSERT INTO reads (station, batch, judged_at, day, input, folder, file_time, serial, "
                                "serial_text, content_hash, outcome, passed, reasons, plugin_build_id, "
                                "camhost_build_id, record) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const HistoryRead &read : reads) {
            insert.Text(read.station).Text(read.batch).Text(read.judgedAt).Text(read.judgedAt.substr(0, 10));
            insert.Text(read.input).Text(Folder(read.input)).Text(read.fileTime, true).Text(read.serial, true);
            insert.Text(read.serialText, true).Text(read.contentHash, true).Text(read.outcome);
            insert.Integer(read.outcome == "passed").Text(read.reasons).Text(read.pluginBuildId, true);
            insert.Text(read.camhostBuildId, true).Text(read.record).Step();
            insert.Reset();
        }
    }
    Execute("COMMIT", "cannot commit a batch's reads");
    return outcomes;
}

/* The columns of a read as `history serial` gives them, in HistoryRead's order. */
#define CAMHOST_READ_COLUMNS                                                                                        \
    "station, batch, judged_at, input, COALESCE(file_time, ''), COALESCE(serial, ''), COALESCE(serial_text, ''), "  \
    "COALESCE(content_hash, ''), outcome, reasons, COALESCE(plugin_build_id, ''), COALESCE(camhost_build_id, ''), " \
    "record"

/* \brief Every read of the module(s) of \a serial (its hex or its text), oldest first, one at a time */
void SqliteHistory::SerialReads(const std::string &serial, const std::function<void(const HistoryRead &)> &row)
{
    Statement reads(*this, "SELECT " CAMHOST_READ_COLUMNS " FROM reads WHERE serial IN (?, ?) "
                           "ORDER BY judged_at, id");
    reads.Text(HexKey(serial)).Text(TextKey(serial));
    while (reads.Step()) {
        HistoryRead read;
        int c = 0;
        for (std::string *field : { &read.station, &read.batch, &read.judgedAt, &read.input, &read.fileTime,
                                    &read.serial, &read.serialText, &read.contentHash, &read.outcome, &read.reasons,
                                    &read.pluginBuildId, &read.camhostBuildId, &read.record })
            *field = reads.Column(c++);
        row(read);
    }
}

/* \brief The yield of each group, in the order of the groups, one row at a time */
void SqliteHistory::Yield(YieldBy by, const TimeRange &range, const std::function<void(const YieldRow &)> &row)
{
    const char *placeholders[2] = { "?1", "?2" };
    Statement query(*this, YieldQuery(by, range, placeholders));
    query.Text(range.since).Text(range.until);
    while (query.Step())
        row(YieldRow{ query.Column(0), query.Number(1), query.Number(2), query.Number(3), query.Number(4),
                      query.Number(5) });
}

} /* namespace CamTools */
