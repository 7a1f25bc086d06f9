// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The history in a PostgreSQL database that the stations of a line share.
#ifndef TOOLS_CAMHOST_HISTORY_POSTGRESHISTORY_H
#define TOOLS_CAMHOST_HISTORY_POSTGRESHISTORY_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "history/History.h"
#include "history/HistoryLocation.h"

// Keeps a History over one libpq connection. The public overrides answer questions, and the
// protected ones are the same storage steps that SqliteHistory supplies to the base class. Private
// helpers carry SQL and deadlines between these and the connection. The libpq types are only named
// here, so includers need no libpq header.
struct pg_conn;
struct pg_result;

namespace CamTools {

class PostgresHistory : public History {
public:
    PostgresHistory(const HistoryLocation &location, OpenFor use, double timeoutSeconds);
    ~PostgresHistory() override;

    const std::string &Name() const override { return name_; }
    void SerialReads(const std::string &serial, const std::function<void(const HistoryRead &)> &row) override;
    void Yield(YieldBy by, const TimeRange &range, const std::function<void(const YieldRow &)> &row) override;

protected:
    std::optional<int64_t> SchemaVersion() override;
    void ExecuteSchema(const std::string &sql) override;
    void Begin() override;
    void Commit() override;
    // An exception leaving a noexcept function ends the process through std::terminate, so a
    // failure must stay inside.
    void Rollback() noexcept override;
    // SqliteHistory's counterpart stamps the first place of the batch: with seq at 10 and 5 reads,
    // seq becomes 15 and the stamp carries 11.
    Stamp Advance(int64_t reads) override;
    std::vector<Holder> ClaimSerials(const std::vector<const HistoryRead *> &claims) override;
    void AddModules(std::vector<ModuleChange> &changes) override;
    void UpdateModules(const std::vector<const ModuleChange *> &held) override;
    void AddYields(const std::vector<YieldDelta> &deltas) override;
    void AddReads(const std::vector<HistoryRead> &reads) override;

private:
    class Result;
    class CopyRows;
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;
    // The cast drops any fraction of a tick, and a value beyond the clock's range is undefined, so
    // seconds must be finite and modest. Zero or less gives a deadline already reached.
    static Deadline After(double seconds)
    {
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    void Connect(const std::string &connection);
    // Taking a point in time, not a length, lets several waits share one limit.
    bool Ready(short events, Deadline deadline);
    [[noreturn]] void GaveUp(const char *what);
    void Flush(Deadline deadline, const char *what);
    pg_result *Next(Deadline deadline, const char *what);
    void Send(const std::string &sql, const std::vector<std::string> &parameters, const char *what);
    Result Run(const std::string &sql, const char *what, const std::vector<std::string> &parameters = {});
    void Execute(const char *sql, const char *what);
    void Copy(const std::string &sql, const CopyRows &rows, const char *what);
    void Merge(const CopyRows &rows, const char *from, const char *table, const char *columns, const char *key,
               const char *addTo, const char *what);
    [[noreturn]] void Refused(pg_result *result, const char *what);
    void OwnTheSchemaAsTheDatabase();
    void Stream(const std::string &sql, const std::vector<std::string> &parameters,
                const std::function<void(pg_result *)> &row);
    [[noreturn]] void Failed(const char *what, pg_result *result = nullptr);

    std::string name_;
    double timeout_;
    /* Ends the connection, also when the constructor fails. */
    struct Finish {
        void operator()(pg_conn *connection) const;
    };

    // A member already built is destroyed even when the constructor's body throws, which ends the
    // connection then.
    std::unique_ptr<pg_conn, Finish> held_;
    pg_conn *connection_ = nullptr; /* held_'s; null once a connection that failed to answer is dropped */
    bool sessionTables_ = false;    /* the session's own tables, made by its first batch */
    // PostgreSQL undoes table creation on rollback, so tables made in an open transaction last
    // only if it commits.
    bool tablesMade_ = false;       /* made by the transaction under way */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_HISTORY_POSTGRESHISTORY_H */
