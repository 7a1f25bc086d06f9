// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The history in one SQLite file: one station's, or several processes' on one machine.
#ifndef TOOLS_CAMHOST_HISTORY_SQLITEHISTORY_H
#define TOOLS_CAMHOST_HISTORY_SQLITEHISTORY_H

#include <memory>
#include <string>

#include "history/History.h"

struct sqlite3;
struct sqlite3_stmt;

namespace CamTools {

class SqliteHistory : public History {
public:
    SqliteHistory(const std::string &path, bool create);
    ~SqliteHistory() override;

    const std::string &Name() const override { return path_; }
    std::vector<ModuleOutcome> Keep(std::vector<HistoryRead> &reads, const Decide &decide) override;
    void SerialReads(const std::string &serial, const std::function<void(const HistoryRead &)> &row) override;
    void Yield(YieldBy by, const TimeRange &range, const std::function<void(const YieldRow &)> &row) override;

private:
    class Statement;

    std::vector<ModuleOutcome> KeepOnce(std::vector<HistoryRead> &reads, const Decide &decide);
    void Execute(const char *sql, const char *what);
    void MakeOrUpgradeSchema();
    [[noreturn]] void Failed(const char *what);

    /* Closes the database, also when the constructor fails. */
    struct Close {
        void operator()(sqlite3 *db) const;
    };

    std::string path_;
    std::unique_ptr<sqlite3, Close> connection_;
    sqlite3 *db_ = nullptr; /* connection_'s */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_HISTORY_SQLITEHISTORY_H */
