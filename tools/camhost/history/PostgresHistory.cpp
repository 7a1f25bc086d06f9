// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The history in a PostgreSQL database that the stations of a line share.
#include "history/PostgresHistory.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include <libpq-fe.h>

#include "support/TextBytes.h"

namespace CamTools {

namespace {

/* Transactions that lost a deadlock or a serialization conflict to another station's are tried again. */
constexpr int kTries = 5;

/* The key of the advisory lock under which one station at a time makes or upgrades the schema. */
constexpr const char *kSchemaLock = "SELECT pg_advisory_xact_lock(5829301)";

struct TryAgain {};

/*
 * The reads' key orders them, and nothing looks a read up by it: no index.
 * Times come mostly in order, so a block range index finds a range of them at
 * a fraction of a B-tree's cost to keep.
 */
constexpr const char *kKeyColumn = "BIGINT GENERATED ALWAYS AS IDENTITY";

/* The first line of libpq's message, without its trailing newline. */
std::string FirstLine(const char *message)
{
    std::string line = message ? message : "";
    const size_t end = line.find('\n');
    if (end != std::string::npos)
        line.erase(end);
    return line.empty() ? "unknown error" : line;
}

/*
 * The database as messages name it: its name and server, never the user or
 * a password the connection string may hold.
 */
std::string DatabaseName(const std::string &connection)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(connection.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return "(a PostgreSQL connection string that cannot be read)";
    }
    std::map<std::string, std::string> values;
    for (PQconninfoOption *option = options; option->keyword != nullptr; ++option) {
        if (option->val != nullptr)
            values[option->keyword] = option->val;
    }
    PQconninfoFree(options);
    auto value = [&](const char *keyword, const char *variable, const char *otherwise) {
        if (!values[keyword].empty())
            return values[keyword];
        const char *set = std::getenv(variable);
        return std::string(set && *set ? set : otherwise);
    };
    return "PostgreSQL database " + value("dbname", "PGDATABASE", "(the user's)") + " on " +
           value("host", "PGHOST", "the local socket") + " port " + value("port", "PGPORT", "5432");
}

/*
 * One field of COPY's text format: its escapes, or \N for NULL. The
 * database's text is UTF-8 without NUL: a name of other bytes is kept as it
 * is shown, its bytes escaped, rather than refused with the whole batch.
 */
void CopyField(std::string &rows, const std::string &given, bool nullWhenEmpty = false)
{
    if (nullWhenEmpty && given.empty()) {
        rows += "\\N";
        return;
    }
    const bool storable = IsValidUtf8(given) && given.find('\0') == std::string::npos;
    const std::string shown = storable ? std::string() : Printable(given);
    const std::string &text = storable ? given : shown;
    size_t done = 0;
    for (size_t at = text.find_first_of("\\\t\n\r"); at != std::string::npos;
         at = text.find_first_of("\\\t\n\r", done)) {
        rows.append(text, done, at - done);
        rows += text[at] == '\\' ? "\\\\" : text[at] == '\t' ? "\\t" : text[at] == '\n' ? "\\n" : "\\r";
        done = at + 1;
    }
    rows.append(text, done, std::string::npos);
}

} /* namespace */

/* \brief A module's row of the modules table, in COPY's text format, its last read judged at \a lastAt */
void PostgresHistory::ModuleRow(std::string &rows, const ModuleChange &change, const std::string &lastAt)
{
    const HistoryRead &first = *change.first;
    for (const std::string &field :
         { change.module, first.serial, first.judgedAt, first.judgedAt.substr(0, 10), first.station, first.batch,
           Folder(first.input), std::string(change.firstPassed ? "1" : "0"), lastAt,
           std::string(change.lastPassed ? "1" : "0"), std::to_string(change.reads) }) {
        CopyField(rows, field);
        rows += '\t';
    }
    rows.back() = '\n';
}

/* A result of libpq, cleared at the end of its scope. */
class PostgresHistory::Result {
public:
    explicit Result(PGresult *result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    PGresult *get() const { return result_; }
    PGresult *Release() { return std::exchange(result_, nullptr); }
    std::string Text(int row, int column) const
    {
        return std::string(PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column)));
    }

private:
    PGresult *result_;
};

/*
 * \brief Connects to the PostgreSQL history of \a connection (a postgresql://
 * URL or a libpq connection string) and makes or upgrades its schema
 *
 * A server that cannot be reached or refuses the connection is a station
 * fault, named by its database and host.
 */
PostgresHistory::PostgresHistory(const std::string &connection) : name_(DatabaseName(connection))
{
    connection_ = PQconnectdb(connection.c_str());
    held_.reset(connection_);
    if (connection_ == nullptr)
        Fault("out of memory");
    if (PQstatus(connection_) != CONNECTION_OK)
        Fault("cannot connect: " + FirstLine(PQerrorMessage(connection_)));
    /* The server's notices (a shutdown's warning) would reach standard error unasked: a fault says it all. */
    PQsetNoticeProcessor(
        connection_, [](void *, const char *) {}, nullptr);
    Execute("SET client_min_messages = warning", "cannot set up the session");
    Execute("SET synchronous_commit = on", "cannot set up the session");
    MakeOrUpgradeSchema();
}

PostgresHistory::~PostgresHistory() = default;

void PostgresHistory::Finish::operator()(PGconn *connection) const
{
    PQfinish(connection);
}

/* \brief Fails with the server's words, after \a what was tried; a transaction begun is abandoned */
void PostgresHistory::Failed(const char *what, PGresult *result)
{
    std::string why = std::string(what) + ": ";
    if (PQstatus(connection_) != CONNECTION_OK)
        why += "the server went away: ";
    why += FirstLine(result ? PQresultErrorMessage(result) : PQerrorMessage(connection_));
    if (PQstatus(connection_) == CONNECTION_OK && PQtransactionStatus(connection_) != PQTRANS_IDLE)
        PQclear(PQexec(connection_, "ROLLBACK"));
    Fault(why);
}

/*
 * \brief Runs \a sql and returns its result; a transaction that lost a
 * deadlock to another station's is abandoned to be tried again
 */
PGresult *PostgresHistory::Run(const char *sql, const char *what)
{
    Result result(PQexec(connection_, sql));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result.Release();
    const char *state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    if (state && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0)) {
        PQclear(PQexec(connection_, "ROLLBACK"));
        throw TryAgain{};
    }
    Failed(what, result.get());
}

void PostgresHistory::Execute(const char *sql, const char *what)
{
    Result result(Run(sql, what));
}

/* \brief Sends \a rows (COPY's text format) to the table of \a sql in one round trip */
void PostgresHistory::Copy(const char *sql, const std::string &rows, const char *what)
{
    {
        Result start(PQexec(connection_, sql));
        if (PQresultStatus(start.get()) != PGRES_COPY_IN)
            Failed(what, start.get());
    }
    if ((!rows.empty() && PQputCopyData(connection_, rows.data(), static_cast<int>(rows.size())) != 1) ||
        PQputCopyEnd(connection_, nullptr) != 1)
        Failed(what);
    Result end(PQgetResult(connection_));
    if (PQresultStatus(end.get()) != PGRES_COMMAND_OK)
        Failed(what, end.get());
    while (PGresult *more = PQgetResult(connection_))
        PQclear(more);
}

/*
 * \brief Makes the tables that follow belong to the database's owner, when
 * this station's role is one of its members
 *
 * A line's stations each log in as a role of their own, members of the role
 * that owns the database: the tables that the first station makes are then
 * the line's, not that station's, and every other station may use them.
 */
void PostgresHistory::OwnTheSchemaAsTheDatabase()
{
    Result owner(PQexec(connection_, "SELECT pg_get_userbyid(datdba), pg_has_role(datdba, 'MEMBER') "
                                     "FROM pg_database WHERE datname = current_database()"));
    if (PQresultStatus(owner.get()) != PGRES_TUPLES_OK || PQntuples(owner.get()) != 1)
        Failed("cannot read the database's owner", owner.get());
    if (owner.Text(0, 1) != "t")
        return;
    const std::string role = owner.Text(0, 0);
    std::unique_ptr<char, void (*)(void *)> quoted(PQescapeIdentifier(connection_, role.c_str(), role.size()),
                                                   PQfreemem);
    if (!quoted)
        Failed("cannot name the database's owner");
    Execute(("SET LOCAL ROLE " + std::string(quoted.get())).c_str(), "cannot act as the database's owner");
}

/*
 * \brief Makes the schema of an empty database, or upgrades an older one, in
 * one transaction under a lock that the stations share; refuses a newer one
 */
void PostgresHistory::MakeOrUpgradeSchema()
{
    Execute("BEGIN", "cannot start a transaction");
    Execute(kSchemaLock, "cannot lock the schema");
    OwnTheSchemaAsTheDatabase();
    int version = 0;
    {
        Result exists(PQexec(connection_, "SELECT to_regclass('schema_version') IS NOT NULL"));
        if (PQresultStatus(exists.get()) != PGRES_TUPLES_OK)
            Failed("cannot read its schema", exists.get());
        if (exists.Text(0, 0) == "t") {
            Result read(PQexec(connection_, "SELECT version FROM schema_version"));
            if (PQresultStatus(read.get()) != PGRES_TUPLES_OK || PQntuples(read.get()) != 1)
                Failed("has no schema version", read.get());
            version = std::atoi(read.Text(0, 0).c_str());
        } else {
            Execute("CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (0)",
                    "cannot make its schema");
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
        Execute(SchemaStep(version, { kKeyColumn, "TEXT COLLATE \"C\"", "USING brin ", "" }).c_str(),
                "cannot make or upgrade its schema");
    Execute(("UPDATE schema_version SET version = " + std::to_string(kSchemaVersion)).c_str(),
            "cannot make or upgrade its schema");
    Execute("COMMIT", "cannot commit its schema");
}

/*
 * \brief Keeps one batch of reads in one transaction, a few round trips for
 * the whole batch
 *
 * The accepted reads' serial numbers are claimed in one statement, in the
 * order of the numbers (the order in which every station takes their locks):
 * a number that another station claims at the same moment waits for its
 * commit, and the first commit holds it. \a decide then sets each read's
 * outcome, and the modules, the yield table's counts and the reads are
 * written. A transaction that loses a
 * deadlock to another station's is tried again whole.
 */
std::vector<ModuleOutcome> PostgresHistory::Keep(std::vector<HistoryRead> &reads, const Decide &decide)
{
    for (int tried = 1;; ++tried) {
        try {
            return KeepOnce(reads, decide);
        } catch (const TryAgain &) {
            if (tried == kTries)
                Fault("lost " + std::to_string(kTries) + " times to other stations' transactions");
        } catch (...) {
            /* Whatever ended the batch's transaction early (the caller's decision too) leaves nothing of it. */
            if (PQstatus(connection_) == CONNECTION_OK && PQtransactionStatus(connection_) != PQTRANS_IDLE)
                PQclear(PQexec(connection_, "ROLLBACK"));
            throw;
        }
    }
}

std::vector<ModuleOutcome> PostgresHistory::KeepOnce(std::vector<HistoryRead> &reads, const Decide &decide)
{
    if (!sessionTables_) {
        /* A batch's claims and module changes reach the server by COPY, into tables of this session's own. */
        Execute("CREATE TEMPORARY TABLE claims (seq BIGINT, serial TEXT COLLATE \"C\", content_hash TEXT, "
                "station TEXT, batch TEXT, input TEXT, judged_at TEXT) ON COMMIT DELETE ROWS",
                "cannot set up the session");
        Execute("CREATE TEMPORARY TABLE module_changes (LIKE modules) ON COMMIT DELETE ROWS",
                "cannot set up the session");
        Execute("CREATE TEMPORARY TABLE module_updates (LIKE modules) ON COMMIT DELETE ROWS",
                "cannot set up the session");
        Execute("CREATE TEMPORARY TABLE yield_deltas (LIKE yields) ON COMMIT DELETE ROWS", "cannot set up the session");
        sessionTables_ = true;
    }
    Execute("BEGIN", "cannot start a transaction");
    std::string rows;
    for (size_t i = 0; i < reads.size(); ++i) {
        const HistoryRead &read = reads[i];
        if (!read.accepted || !Programmed(read.serial))
            continue;
        rows += std::to_string(i);
        for (const std::string *field :
             { &read.serial, &read.contentHash, &read.station, &read.batch, &read.input, &read.judgedAt }) {
            rows += '\t';
            CopyField(rows, *field);
        }
        rows += '\n';
    }
    std::vector<SerialAnswer> answers(reads.size());
    if (!rows.empty()) {
        Copy("COPY claims FROM STDIN", rows, "cannot send serial numbers");
        Execute("INSERT INTO serials (serial, content_hash, station, batch, input, judged_at) "
                "SELECT DISTINCT ON (serial) serial, content_hash, station, batch, input, judged_at FROM claims "
                "ORDER BY serial, seq ON CONFLICT DO NOTHING",
                "cannot keep serial numbers");
        /* One look-up a claim: LIMIT keeps it from becoming a join over every serial number. */
        Result holders(PQexec(connection_,
                              "SELECT c.seq, s.content_hash, s.station, s.batch, s.input, s.judged_at FROM claims c "
                              "CROSS JOIN LATERAL (SELECT * FROM serials WHERE serial = c.serial LIMIT 1) s"));
        if (PQresultStatus(holders.get()) != PGRES_TUPLES_OK)
            Failed("cannot read serial numbers back", holders.get());
        for (int row = 0; row < PQntuples(holders.get()); ++row) {
            const size_t i = std::strtoull(PQgetvalue(holders.get(), row, 0), nullptr, 10);
            answers.at(i) = Answer(
                reads.at(i), holders.Text(row, 1),
                FirstRead{ holders.Text(row, 2), holders.Text(row, 3), holders.Text(row, 4), holders.Text(row, 5) });
        }
    }
    decide(reads, answers);

    std::vector<ModuleChange> changes = Modules(reads, answers);
    rows.clear();
    for (const ModuleChange &change : changes)
        ModuleRow(rows, change, change.last->judgedAt);
    if (!changes.empty()) {
        /* New modules are inserted; those held before are locked and read, in the order of their keys. */
        Copy("COPY module_changes FROM STDIN", rows, "cannot send modules");
        Result inserted(Run("INSERT INTO modules SELECT * FROM module_changes ORDER BY module ON CONFLICT DO NOTHING "
                            "RETURNING module",
                            "cannot keep modules"));
        std::map<std::string, ModuleChange *> byModule;
        for (ModuleChange &change : changes)
            byModule[change.module] = &change;
        for (int row = 0; row < PQntuples(inserted.get()); ++row)
            byModule.erase(inserted.Text(row, 0));
        if (!byModule.empty()) {
            /* Looked up one by one, in the key's order (LIMIT keeps the look-up from becoming a join, which
               could read every module of the history). */
            Result held(Run("SELECT m.module, m.first_at, m.first_station, m.first_batch, m.first_folder, m.last_at, "
                            "m.last_passed, m.first_passed FROM (SELECT module FROM module_changes ORDER BY module) c "
                            "CROSS JOIN LATERAL (SELECT * FROM modules WHERE module = c.module LIMIT 1 FOR UPDATE) m",
                            "cannot read modules back"));
            for (int row = 0; row < PQntuples(held.get()); ++row) {
                auto change = byModule.find(held.Text(row, 0));
                if (change == byModule.end())
                    continue;
                change->second->existed = true;
                change->second->before = ModuleState{ held.Text(row, 1), held.Text(row, 2), held.Text(row, 3),
                                                      held.Text(row, 4), held.Text(row, 5), held.Text(row, 6) == "1" };
                change->second->before.firstPassed = held.Text(row, 7) == "1";
            }
        }
    }
    const std::vector<YieldDelta> deltas = Deltas(reads, changes);
    /* The modules held before take their new last read and reads, through their key (never a join). */
    rows.clear();
    for (const ModuleChange &change : changes) {
        if (change.existed)
            ModuleRow(rows, change, change.lastAt);
    }
    if (!rows.empty()) {
        Copy("COPY module_updates FROM STDIN", rows, "cannot send modules");
        Execute(
            "INSERT INTO modules SELECT * FROM module_updates ORDER BY module ON CONFLICT (module) DO UPDATE SET "
            "last_at = excluded.last_at, last_passed = excluded.last_passed, reads = modules.reads + excluded.reads",
            "cannot keep modules");
    }
    rows.clear();
    for (const YieldDelta &delta : deltas) {
        for (const std::string *field : { &delta.kind, &delta.group, &delta.hour }) {
            CopyField(rows, *field);
            rows += '\t';
        }
        for (int64_t count : { delta.reads, delta.passed, delta.modules, delta.firstPass, delta.finalPass })
            rows += std::to_string(count) + '\t';
        rows.back() = '\n';
    }
    Copy("COPY yield_deltas FROM STDIN", rows, "cannot send yields");
    Execute("INSERT INTO yields SELECT * FROM yield_deltas ORDER BY kind, grp, hour ON CONFLICT (kind, grp, hour) "
            "DO UPDATE SET reads = yields.reads + excluded.reads, passed = yields.passed + excluded.passed, "
            "modules = yields.modules + excluded.modules, first_pass = yields.first_pass + excluded.first_pass, "
            "final_pass = yields.final_pass + excluded.final_pass",
            "cannot keep yields");

    rows.clear();
    for (const HistoryRead &read : reads) {
        for (auto [field, nullable] : std::initializer_list<std::pair<const std::string *, bool>>{
                 { &read.station, false }, { &read.batch, false }, { &read.judgedAt, false } }) {
            CopyField(rows, *field, nullable);
            rows += '\t';
        }
        CopyField(rows, read.judgedAt.substr(0, 10));
        rows += '\t';
        CopyField(rows, read.input);
        rows += '\t';
        CopyField(rows, Folder(read.input));
        rows += '\t';
        for (const std::string *field : { &read.fileTime, &read.serial, &read.serialText, &read.contentHash }) {
            CopyField(rows, *field, true);
            rows += '\t';
        }
        CopyField(rows, read.outcome);
        rows += read.outcome == "passed" ? "\t1\t" : "\t0\t";
        CopyField(rows, read.reasons);
        rows += '\t';
        CopyField(rows, read.pluginBuildId, true);
        rows += '\t';
        CopyField(rows, read.camhostBuildId, true);
        rows += '\t';
        CopyField(rows, read.record);
        rows += '\n';
    }
    Copy("COPY reads (station, batch, judged_at, day, input, folder, file_time, serial, serial_text, content_hash, "
         "outcome, passed, reasons, plugin_build_id, camhost_build_id, record) FROM STDIN",
         rows, "cannot send reads");
    Execute("COMMIT", "cannot commit a batch's reads");
    return Outcomes(changes);
}

/* \brief Runs \a sql and hands its rows to \a row one at a time, never the whole result at once */
void PostgresHistory::Stream(const std::string &sql, const std::vector<std::string> &parameters,
                             const std::function<void(PGresult *)> &row)
{
    std::vector<const char *> values;
    values.reserve(parameters.size());
    for (const std::string &parameter : parameters)
        values.push_back(parameter.c_str());
    if (PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                          nullptr, 0) != 1 ||
        PQsetSingleRowMode(connection_) != 1)
        Failed("cannot run a query");
    std::unique_ptr<PGresult, void (*)(PGresult *)> failed(nullptr, PQclear);
    while (PGresult *result = PQgetResult(connection_)) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_SINGLE_TUPLE) {
            try {
                row(result);
            } catch (...) {
                PQclear(result);
                while (PGresult *rest = PQgetResult(connection_))
                    PQclear(rest);
                throw;
            }
        } else if (status != PGRES_TUPLES_OK && !failed) {
            failed.reset(result);
            continue;
        }
        PQclear(result);
    }
    if (failed)
        Failed("cannot run a query", failed.get());
}

/* \brief Every read of the module(s) of \a serial (its hex or its text), oldest first, one at a time */
void PostgresHistory::SerialReads(const std::string &serial, const std::function<void(const HistoryRead &)> &row)
{
    Stream("SELECT station, batch, judged_at, input, COALESCE(file_time, ''), COALESCE(serial, ''), "
           "COALESCE(serial_text, ''), COALESCE(content_hash, ''), outcome, reasons, COALESCE(plugin_build_id, ''), "
           "COALESCE(camhost_build_id, ''), record FROM reads WHERE serial IN ($1, $2) "
           "ORDER BY judged_at, id",
           { HexKey(serial), TextKey(serial) }, [&](PGresult *result) {
               HistoryRead read;
               int c = 0;
               for (std::string *field : { &read.station, &read.batch, &read.judgedAt, &read.input, &read.fileTime,
                                           &read.serial, &read.serialText, &read.contentHash, &read.outcome,
                                           &read.reasons, &read.pluginBuildId, &read.camhostBuildId, &read.record }) {
                   *field = std::string(PQgetvalue(result, 0, c), static_cast<size_t>(PQgetlength(result, 0, c)));
                   ++c;
               }
               row(read);
           });
}

/* \brief The yield of each group, in the order of the groups, one row at a time */
void PostgresHistory::Yield(YieldBy by, const TimeRange &range, const std::function<void(const YieldRow &)> &row)
{
    const char *placeholders[2] = { "$1", "$2" };
    Stream(YieldQuery(by, range, placeholders), { range.since, range.until }, [&](PGresult *result) {
        auto number = [&](int column) { return std::strtoll(PQgetvalue(result, 0, column), nullptr, 10); };
        row(YieldRow{ PQgetvalue(result, 0, 0), number(1), number(2), number(3), number(4), number(5) });
    });
}

} /* namespace CamTools */
