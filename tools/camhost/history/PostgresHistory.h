// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The history in a PostgreSQL database that the stations of a line share.
#ifndef TOOLS_CAMHOST_HISTORY_POSTGRESHISTORY_H
#define TOOLS_CAMHOST_HISTORY_POSTGRESHISTORY_H

#include <memory>
#include <string>
#include <vector>

#include "history/History.h"

struct pg_conn;
struct pg_result;

namespace CamTools {

class PostgresHistory : public History {
public:
    explicit PostgresHistory(const std::string &connection);
    ~PostgresHistory() override;

    const std::string &Name() const override { return name_; }
    std::vector<ModuleOutcome> Keep(std::vector<HistoryRead> &reads, const Decide &decide) override;
    void SerialReads(const std::string &serial, const std::function<void(const HistoryRead &)> &row) override;
    void Yield(YieldBy by, const TimeRange &range, const std::function<void(const YieldRow &)> &row) override;

private:
    class Result;

    static void ModuleRow(std::string &rows, const ModuleChange &change, const std::string &lastAt);
    std::vector<ModuleOutcome> KeepOnce(std::vector<HistoryRead> &reads, const Decide &decide);
    pg_result *Run(const char *sql, const char *what);
    void Execute(const char *sql, const char *what);
    void Copy(const char *sql, const std::string &rows, const char *what);
    void MakeOrUpgradeSchema();
    void OwnTheSchemaAsTheDatabase();
    void Stream(const std::string &sql, const std::vector<std::string> &parameters,
                const std::function<void(pg_result *)> &row);
    [[noreturn]] void Failed(const char *what, pg_result *result = nullptr);

    std::string name_;
    /* Ends the connection, also when the constructor fails. */
    struct Finish {
        void operator()(pg_conn *connection) const;
    };

    std::unique_ptr<pg_conn, Finish> held_;
    pg_conn *connection_ = nullptr; /* held_'s */
    bool sessionTables_ = false;    /* made by the first batch: a history only asked needs no writes */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_HISTORY_POSTGRESHISTORY_H */
