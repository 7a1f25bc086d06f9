// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The history in a PostgreSQL database that the stations of a line share.
#include "history/PostgresHistory.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <libpq-fe.h>

#include "support/TextBytes.h"

namespace CamTools {

namespace {

/* The key of the advisory lock under which one station at a time makes or upgrades the schema. */
constexpr const char *kSchemaLock = "SELECT pg_advisory_xact_lock(5829301)";

/*
 * The reads' key orders them, and nothing looks a read up by it: no index.
 * Times come mostly in order, so a block range index finds a range of them at
 * a fraction of a B-tree's cost to keep.
 */
constexpr const char *kKeyColumn = "BIGINT GENERATED ALWAYS AS IDENTITY";

/* The server's clock now, in UTC, as the history writes its times. */
constexpr const char *kServerNow = "to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";

/* How much of a COPY is handed to libpq at a time, so that a full socket is waited for with a deadline. */
constexpr size_t kCopyChunk = size_t{ 64 } * 1024;

/* \a seconds in milliseconds, as the server's and the socket's settings take them (an int). */
std::string Milliseconds(double seconds)
{
    return std::to_string(static_cast<long long>(std::ceil(seconds * 1000)));
}

/* SQLSTATEs of a transaction that lost to another's, and of the server's own time limits. */
bool LostToAnother(const char *state)
{
    return state && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0);
}
bool ServerTimedOut(const char *state)
{
    return state &&
           (std::strcmp(state, "57014") == 0 || std::strcmp(state, "55P03") == 0 || std::strcmp(state, "25P03") == 0);
}

/* \a text as a 64-bit integer, when all of it is one. */
std::optional<int64_t> WholeInteger(std::string_view text)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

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
 * One field of COPY's text format, its escapes written. The
 * database's text is UTF-8 without NUL: a name of other bytes is kept as it
 * is shown, its bytes escaped, rather than refused with the whole batch.
 */
void CopyField(std::string &rows, std::string_view given)
{
    const bool storable = IsValidUtf8(given) && given.find('\0') == std::string_view::npos;
    const std::string shown = storable ? std::string() : Printable(given);
    const std::string_view text = storable ? given : std::string_view(shown);
    size_t done = 0;
    for (size_t at = text.find_first_of("\\\t\n\r"); at != std::string_view::npos;
         at = text.find_first_of("\\\t\n\r", done)) {
        rows.append(text.substr(done, at - done));
        rows += text[at] == '\\' ? "\\\\" : text[at] == '\t' ? "\\t" : text[at] == '\n' ? "\\n" : "\\r";
        done = at + 1;
    }
    rows.append(text.substr(done));
}

} /* namespace */

/* The rows of a COPY in its text format: a line begun, its columns added, the line ended. */
class PostgresHistory::CopyRows {
public:
    CopyRows &Add(const std::string &text)
    {
        AddField(text, false);
        return *this;
    }
    void End()
    {
        rows_ += '\n';
        lineBegun_ = false;
    }
    /* A row of fields that the history gives, each field's NULL as COPY writes it. */
    template <class Fields>
    void Line(const Fields &fields)
    {
        for (const auto &field : fields)
            AddField(field.Text(), field.Null());
        End();
    }
    const std::string &Text() const { return rows_; }

private:
    void AddField(std::string_view text, bool null)
    {
        if (lineBegun_)
            rows_ += '\t';
        lineBegun_ = true;
        if (null)
            rows_ += "\\N";
        else
            CopyField(rows_, text);
    }

    std::string rows_;
    bool lineBegun_ = false;
};

/* A result of libpq, cleared at the end of its scope. */
class PostgresHistory::Result {
public:
    explicit Result(PGresult *result = nullptr) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(Result &&other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
    Result &operator=(Result &&other) noexcept
    {
        std::swap(result_, other.result_);
        return *this;
    }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    PGresult *get() const { return result_; }
    std::string Text(int row, int column) const
    {
        return std::string(PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column)));
    }
    int Rows() const { return PQntuples(result_); }

private:
    PGresult *result_;
};

/*
 * \brief Connects to the PostgreSQL history of \a connection (a postgresql://
 * URL or a libpq connection string) and makes or upgrades its schema
 *
 * A server that cannot be reached, refuses the connection or does not answer
 * within the connection string's connect_timeout (else \a timeoutSeconds) is
 * a station fault, named by its database and host. From then on each of its
 * statements and commits has \a timeoutSeconds: the client drops a
 * connection that does not answer in time, the server ends a statement that
 * runs or waits for a lock longer, and a session idle in a transaction longer
 * (a station stopped while it held the line's order) so that it blocks no
 * other station for longer than that. A network connection is kept alive
 * and found dead by TCP within about the limit. Opened for asking, every
 * transaction of the session is read-only, and the schema is only checked.
 */
PostgresHistory::PostgresHistory(const HistoryLocation &location, OpenFor use, double timeoutSeconds)
    : name_(location.Name()), timeout_(timeoutSeconds)
{
    Connect(location.Text());
    /* The server's notices (a shutdown's warning) would reach standard error unasked: a fault says it all. */
    PQsetNoticeProcessor(
        connection_, [](void *, const char *) {}, nullptr);
    const std::string limit = Milliseconds(timeoutSeconds);
    Execute(("SET client_min_messages = warning; SET synchronous_commit = on; SET statement_timeout = " + limit +
             "; SET lock_timeout = " + limit + "; SET idle_in_transaction_session_timeout = " + limit)
                .c_str(),
            "cannot set up the session");
    if (use == OpenFor::Asking) {
        Execute("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", "cannot set up the session");
        CheckSchemaToAsk();
        return;
    }
    MakeOrUpgradeSchema({ kKeyColumn, "TEXT COLLATE \"C\"", "USING brin ", "" });
}

PostgresHistory::~PostgresHistory() = default;

void PostgresHistory::Finish::operator()(PGconn *connection) const
{
    PQfinish(connection);
}

/*
 * \brief Connects without blocking, waiting for the server at most the
 * connection's own connect_timeout, else the history's limit
 */
void PostgresHistory::Connect(const std::string &connection)
{
    const long long seconds = std::max(1LL, static_cast<long long>(std::ceil(timeout_)));
    const std::string limit = std::to_string(seconds), idle = std::to_string(std::max(1LL, seconds / 3)),
                      interval = std::to_string(std::max(1LL, seconds / 9)), userTimeout = Milliseconds(timeout_);
    /* Given first, so that what the connection string says of them wins. */
    const char *keywords[] = { "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
                               "keepalives_count", "tcp_user_timeout", "dbname",          nullptr };
    const char *values[] = { limit.c_str(),      "1",    idle.c_str(), interval.c_str(), "3", userTimeout.c_str(),
                             connection.c_str(), nullptr };
    connection_ = PQconnectStartParams(keywords, values, 1);
    held_.reset(connection_);
    if (connection_ == nullptr)
        Fault("out of memory");
    if (PQstatus(connection_) == CONNECTION_BAD)
        Fault("cannot connect: " + FirstLine(PQerrorMessage(connection_)));
    double connectLimit = timeout_;
    if (PQconninfoOption *options = PQconninfo(connection_)) {
        for (PQconninfoOption *option = options; option->keyword != nullptr; ++option) {
            if (std::strcmp(option->keyword, "connect_timeout") == 0 && option->val != nullptr &&
                std::atof(option->val) > 0)
                connectLimit = std::atof(option->val);
        }
        PQconninfoFree(options);
    }
    const Deadline deadline = After(connectLimit);
    for (PostgresPollingStatusType status = PGRES_POLLING_WRITING; status != PGRES_POLLING_OK;) {
        if (status == PGRES_POLLING_FAILED)
            Fault("cannot connect: " + FirstLine(PQerrorMessage(connection_)));
        if (!Ready(status == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline))
            TimedOut(connectLimit, "cannot connect");
        status = PQconnectPoll(connection_);
    }
    if (PQsetnonblocking(connection_, 1) != 0)
        Fault("cannot connect: " + FirstLine(PQerrorMessage(connection_)));
}

/* \brief Whether the connection's socket is ready for \a events before \a deadline */
bool PostgresHistory::Ready(short events, Deadline deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd socket{ PQsocket(connection_), events, 0 };
        const int ready = poll(&socket, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            Fault(std::string("cannot wait for the server: ") + std::strerror(errno));
    }
}

/* \brief Drops a connection that did not answer in time, and says so */
void PostgresHistory::GaveUp(const char *what)
{
    held_.reset();
    connection_ = nullptr;
    TimedOut(timeout_, what);
}

/* \brief Sends what libpq holds for the server, waiting for room with \a deadline */
void PostgresHistory::Flush(Deadline deadline, const char *what)
{
    for (;;) {
        const int flushed = PQflush(connection_);
        if (flushed == 0)
            return;
        if (flushed < 0)
            Failed(what);
        if (!Ready(POLLIN | POLLOUT, deadline))
            GaveUp(what);
        /* The server may answer while it is sent to: what it says is read, so that it reads on. */
        if (PQconsumeInput(connection_) != 1)
            Failed(what);
    }
}

/* \brief The next result of what was sent, waiting for it with \a deadline; null after the last */
PGresult *PostgresHistory::Next(Deadline deadline, const char *what)
{
    Flush(deadline, what);
    while (PQisBusy(connection_)) {
        if (!Ready(POLLIN, deadline))
            GaveUp(what);
        if (PQconsumeInput(connection_) != 1)
            Failed(what);
    }
    return PQgetResult(connection_);
}

/* \brief Fails with the server's words, after \a what was tried */
void PostgresHistory::Failed(const char *what, PGresult *result)
{
    std::string why = std::string(what) + ": ";
    if (PQstatus(connection_) != CONNECTION_OK)
        why += "the server went away: ";
    why += FirstLine(result ? PQresultErrorMessage(result) : PQerrorMessage(connection_));
    Fault(why);
}

/*
 * \brief Runs \a sql (statements without parameters, or one statement with
 * \a parameters) and returns its last result; a transaction that lost to
 * another station's is given up, to be tried again
 */
PostgresHistory::Result PostgresHistory::Run(const std::string &sql, const char *what,
                                             const std::vector<std::string> &parameters)
{
    Send(sql, parameters, what);
    const Deadline deadline = After(timeout_);
    Result last, failed;
    while (PGresult *next = Next(deadline, what)) {
        const ExecStatusType status = PQresultStatus(next);
        Result result(next);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            last = std::move(result);
        else if (!failed.get())
            failed = std::move(result);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT)
            Fault(std::string(what) + ": the server asked for a COPY");
    }
    if (failed.get())
        Refused(failed.get(), what);
    return last;
}

void PostgresHistory::Execute(const char *sql, const char *what)
{
    Run(sql, what);
}

/* \brief Sends \a sql, with \a parameters when there are any, without waiting for its answer */
void PostgresHistory::Send(const std::string &sql, const std::vector<std::string> &parameters, const char *what)
{
    std::vector<const char *> values;
    values.reserve(parameters.size());
    for (const std::string &parameter : parameters)
        values.push_back(parameter.c_str());
    const int sent = parameters.empty() ? PQsendQuery(connection_, sql.c_str())
                                        : PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                                            nullptr, values.data(), nullptr, nullptr, 0);
    if (sent != 1)
        Failed(what);
}

/* \brief The fault of a statement that the server refused: lost to another station, out of time, or why */
void PostgresHistory::Refused(PGresult *result, const char *what)
{
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (LostToAnother(state))
        throw TryAgain{};
    if (ServerTimedOut(state))
        TimedOut(timeout_, std::string(what) + ": " + FirstLine(PQresultErrorMessage(result)));
    Failed(what, result);
}

/* \brief Sends \a rows (COPY's text format) to the table of \a sql in one round trip */
void PostgresHistory::Copy(const std::string &sql, const CopyRows &rows, const char *what)
{
    Send(sql, {}, what);
    const Deadline deadline = After(timeout_);
    {
        Result start(Next(deadline, what));
        if (PQresultStatus(start.get()) != PGRES_COPY_IN) {
            while (PGresult *rest = Next(deadline, what))
                PQclear(rest);
            Refused(start.get(), what);
        }
    }
    const std::string &text = rows.Text();
    for (size_t done = 0; done < text.size();) {
        const size_t chunk = std::min(kCopyChunk, text.size() - done);
        const int put = PQputCopyData(connection_, text.data() + done, static_cast<int>(chunk));
        if (put < 0)
            Failed(what);
        if (put == 1)
            done += chunk;
        else
            Flush(deadline, what);
    }
    for (int ended; (ended = PQputCopyEnd(connection_, nullptr)) != 1;) {
        if (ended < 0)
            Failed(what);
        Flush(deadline, what);
    }
    Result failed;
    while (PGresult *next = Next(deadline, what)) {
        Result result(next);
        if (PQresultStatus(next) != PGRES_COMMAND_OK && !failed.get())
            failed = std::move(result);
    }
    if (failed.get())
        Refused(failed.get(), what);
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
    Result owner = Run("SELECT pg_get_userbyid(datdba), pg_has_role(datdba, 'MEMBER') "
                       "FROM pg_database WHERE datname = current_database()",
                       "cannot read the database's owner");
    if (owner.Rows() != 1)
        Fault("cannot read the database's owner");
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
 * \brief The schema's version, -1 of a database without one, under a lock
 * that the stations share until the transaction ends: one station at a time
 * makes or upgrades it, as the database's owner where it may
 */
std::optional<int64_t> PostgresHistory::SchemaVersion()
{
    /* A history only asked makes nothing: its own role reads the tables, and waits for no station's upgrade. */
    if (!askOnly_) {
        Execute(kSchemaLock, "cannot lock the schema");
        OwnTheSchemaAsTheDatabase();
    }
    if (Run("SELECT to_regclass('schema_version') IS NOT NULL", "cannot read its schema").Text(0, 0) != "t")
        return std::nullopt;
    Result read = Run("SELECT version FROM schema_version", "has no schema version");
    if (read.Rows() == 0)
        Fault("has no schema version");
    const std::optional<int64_t> version = WholeInteger(read.Text(0, 0));
    if (read.Rows() != 1 || !version)
        Fault("holds a schema version that is not one integer: the history was altered outside camhost");
    return version;
}

void PostgresHistory::ExecuteSchema(const std::string &sql)
{
    Execute(sql.c_str(), "cannot make or upgrade its schema");
}

void PostgresHistory::Begin()
{
    Execute("BEGIN", "cannot start a transaction");
}

void PostgresHistory::Commit()
{
    Execute("COMMIT", "cannot commit a batch's reads");
    sessionTables_ = sessionTables_ || tablesMade_;
}

void PostgresHistory::Rollback() noexcept
{
    tablesMade_ = false;
    if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK)
        return;
    if (PQtransactionStatus(connection_) == PQTRANS_ACTIVE) {
        /* Left amid a statement: nothing else can be said on this connection. */
        held_.reset();
        connection_ = nullptr;
        return;
    }
    if (PQtransactionStatus(connection_) == PQTRANS_IDLE)
        return;
    try {
        Execute("ROLLBACK", "cannot end a transaction");
    } catch (...) {
        /* A connection that cannot end it ends it by going away. */
        held_.reset();
        connection_ = nullptr;
    }
}

/*
 * \brief The batch's places in the history's order and the server's time
 *
 * The clock's one row is locked until the commit: the stations' keeping
 * transactions take their turns, and their sequence numbers and times come
 * in the order of their commits. A batch's claims and module changes reach
 * the server by COPY, into tables of this session's own, made by its first
 * batch (a history only asked needs no writes).
 */
History::Stamp PostgresHistory::Advance(int64_t reads)
{
    const std::string n = std::to_string(reads);
    Result clock = Run("UPDATE clock SET seq = seq + " + n + ", at = greatest(" + kServerNow +
                           ", at) RETURNING seq - " + n + " + 1, at",
                       "cannot take its place in the history's order");
    if (clock.Rows() != 1)
        Fault("has no clock row: not a whole camhost history");
    if (!sessionTables_ && !tablesMade_) {
        Execute("CREATE TEMPORARY TABLE claims (seq BIGINT, serial TEXT COLLATE \"C\", content_hash TEXT, "
                "station TEXT, batch TEXT, input TEXT, kept_at TEXT) ON COMMIT DELETE ROWS; "
                "CREATE TEMPORARY TABLE module_changes (LIKE modules) ON COMMIT DELETE ROWS; "
                "CREATE TEMPORARY TABLE module_updates (LIKE modules) ON COMMIT DELETE ROWS; "
                "CREATE TEMPORARY TABLE yield_deltas (LIKE yields) ON COMMIT DELETE ROWS",
                "cannot set up the session");
        tablesMade_ = true;
    }
    return Stamp{ clock.Text(0, 1), std::strtoll(clock.Text(0, 0).c_str(), nullptr, 10) };
}

/*
 * \brief Claims the serial numbers in one statement, in the order of the
 * numbers (the order in which every station takes their locks), the first
 * claim of a number in the batch holding it, and reads their holders back
 */
std::vector<History::Holder> PostgresHistory::ClaimSerials(const std::vector<const HistoryRead *> &claims)
{
    CopyRows rows;
    std::map<int64_t, size_t> bySequence;
    for (const HistoryRead *read : claims) {
        bySequence[read->sequence] = bySequence.size();
        rows.Add(std::to_string(read->sequence));
        for (const std::string *field :
             { &read->serial, &read->contentHash, &read->station, &read->batch, &read->input, &read->keptAt })
            rows.Add(*field);
        rows.End();
    }
    Copy("COPY claims FROM STDIN", rows, "cannot send serial numbers");
    Execute("INSERT INTO serials (serial, content_hash, station, batch, input, kept_at, seq) "
            "SELECT DISTINCT ON (serial) serial, content_hash, station, batch, input, kept_at, seq FROM claims "
            "ORDER BY serial, seq ON CONFLICT DO NOTHING",
            "cannot keep serial numbers");
    /* One look-up a claim: LIMIT keeps it from becoming a join over every serial number. */
    Result held = Run("SELECT c.seq, s.seq, s.content_hash, s.station, s.batch, s.input, s.kept_at FROM claims c "
                      "CROSS JOIN LATERAL (SELECT * FROM serials WHERE serial = c.serial LIMIT 1) s",
                      "cannot read serial numbers back");
    std::vector<Holder> holders(claims.size());
    if (held.Rows() != static_cast<int>(claims.size()))
        Fault("lost a serial number it had just kept");
    for (int row = 0; row < held.Rows(); ++row) {
        auto claim = bySequence.find(std::strtoll(held.Text(row, 0).c_str(), nullptr, 10));
        if (claim == bySequence.end())
            Fault("read back a serial number it did not claim");
        holders[claim->second] = Holder{ std::strtoll(held.Text(row, 1).c_str(), nullptr, 10),
                                         held.Text(row, 2),
                                         { held.Text(row, 3), held.Text(row, 4), held.Text(row, 5),
                                           held.Text(row, 6) } };
    }
    return holders;
}

/* \brief Inserts the new modules; those held before are locked and read, in the order of their keys */
void PostgresHistory::AddModules(std::vector<ModuleChange> &changes)
{
    CopyRows rows;
    for (const ModuleChange &change : changes)
        rows.Line(ModuleRow(change));
    Copy(std::string("COPY module_changes (") + kModuleColumns + ") FROM STDIN", rows, "cannot send modules");
    Result inserted = Run("INSERT INTO modules SELECT * FROM module_changes ORDER BY module ON CONFLICT DO NOTHING "
                          "RETURNING module",
                          "cannot keep modules");
    std::map<std::string, ModuleChange *> byModule;
    for (ModuleChange &change : changes)
        byModule[change.module] = &change;
    for (int row = 0; row < inserted.Rows(); ++row)
        byModule.erase(inserted.Text(row, 0));
    if (byModule.empty())
        return;
    /* Looked up one by one, in the key's order (LIMIT keeps the look-up from becoming a join, which could read
       every module of the history). */
    Result held = Run("SELECT m.module, m.first_at, m.first_station, m.first_batch, m.first_folder, m.first_passed, "
                      "m.last_passed FROM (SELECT module FROM module_changes ORDER BY module) c "
                      "CROSS JOIN LATERAL (SELECT * FROM modules WHERE module = c.module LIMIT 1 FOR UPDATE) m",
                      "cannot read modules back");
    for (int row = 0; row < held.Rows(); ++row) {
        auto change = byModule.find(held.Text(row, 0));
        if (change == byModule.end())
            continue;
        change->second->existed = true;
        change->second->before = ModuleState{ held.Text(row, 1), held.Text(row, 2),        held.Text(row, 3),
                                              held.Text(row, 4), held.Text(row, 5) == "1", held.Text(row, 6) == "1" };
    }
}

/* \brief The modules held before take their new last read and reads, through their key (never a join) */
void PostgresHistory::UpdateModules(const std::vector<const ModuleChange *> &held)
{
    CopyRows rows;
    for (const ModuleChange *change : held)
        rows.Line(ModuleRow(*change));
    Merge(rows, "module_updates", "modules", kModuleColumns, "module", kAddToModule, "cannot keep modules");
}

void PostgresHistory::AddYields(const std::vector<YieldDelta> &deltas)
{
    CopyRows rows;
    for (const YieldDelta &delta : deltas)
        rows.Line(DeltaRow(delta));
    Merge(rows, "yield_deltas", "yields", kYieldColumns, "kind, grp, hour", kAddToYield, "cannot keep yields");
}

/*
 * \brief Sends \a rows to the session's table \a from, then adds them to
 * \a table in the order of its \a key (the order in which every station
 * locks its rows), each as \a addTo says
 */
void PostgresHistory::Merge(const CopyRows &rows, const char *from, const char *table, const char *columns,
                            const char *key, const char *addTo, const char *what)
{
    Copy(std::string("COPY ") + from + " (" + columns + ") FROM STDIN", rows, what);
    Execute((std::string("INSERT INTO ") + table + " SELECT * FROM " + from + " ORDER BY " + key + " " + addTo).c_str(),
            what);
}

void PostgresHistory::AddReads(const std::vector<HistoryRead> &reads)
{
    CopyRows rows;
    for (const HistoryRead &read : reads)
        rows.Line(ReadRow(read));
    Copy(std::string("COPY reads (") + kReadColumns + ") FROM STDIN", rows, "cannot send reads");
}

/* \brief Runs \a sql and hands its rows to \a row one at a time, never the whole result at once */
void PostgresHistory::Stream(const std::string &sql, const std::vector<std::string> &parameters,
                             const std::function<void(PGresult *)> &row)
{
    Send(sql, parameters, "cannot run a query");
    if (PQsetSingleRowMode(connection_) != 1)
        Failed("cannot run a query");
    Result failed;
    /* Each row has the time limit: a long answer that keeps coming is not a server that stopped. */
    while (PGresult *next = Next(After(timeout_), "cannot run a query")) {
        Result result(next);
        const ExecStatusType status = PQresultStatus(next);
        if (status == PGRES_SINGLE_TUPLE && !failed.get()) {
            try {
                row(next);
            } catch (...) {
                /* The rest is never asked for: the connection is left, and with it the query. */
                held_.reset();
                connection_ = nullptr;
                throw;
            }
        } else if (status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE && !failed.get()) {
            failed = std::move(result);
        }
    }
    if (failed.get())
        Refused(failed.get(), "cannot run a query");
}

/* \brief Every read of the module(s) of \a serial (its hex or its text), in the history's order, one at a time */
void PostgresHistory::SerialReads(const std::string &serial, const std::function<void(const HistoryRead &)> &row)
{
    const char *placeholders[2] = { "$1", "$2" };
    Stream(SerialReadsQuery(placeholders), { HexKey(serial), TextKey(serial) }, [&](PGresult *result) {
        row(ReadFrom([&](int column) {
            return std::string(PQgetvalue(result, 0, column), static_cast<size_t>(PQgetlength(result, 0, column)));
        }));
    });
}

/* \brief The yield of each group, in the order of the groups, one row at a time */
void PostgresHistory::Yield(YieldBy by, const TimeRange &range, const std::function<void(const YieldRow &)> &row)
{
    const char *placeholders[2] = { "$1", "$2" };
    Stream(YieldQuery(by, range, placeholders), { range.since, range.until }, [&](PGresult *result) {
        auto number = [&](int column) {
            const std::optional<int64_t> count = WholeInteger(PQgetvalue(result, 0, column));
            if (!count)
                Fault("holds counts whose sum overflows a 64-bit integer: the history was altered outside camhost");
            return *count;
        };
        const YieldRow read{ PQgetvalue(result, 0, 0), number(1), number(2), number(3), number(4), number(5) };
        CheckYieldRow(read);
        row(read);
    });
}

} /* namespace CamTools */
