// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The history in one SQLite file: one station's, or several processes' on one machine.
#ifndef TOOLS_CAMHOST_HISTORY_SQLITEHISTORY_H
#define TOOLS_CAMHOST_HISTORY_SQLITEHISTORY_H

#include <sys/types.h>

#include <memory>
#include <string>

#include "history/History.h"
#include "history/HistoryLocation.h"

struct sqlite3;
struct sqlite3_stmt;

namespace CamTools {

class SqliteHistory : public History {
public:
    SqliteHistory(const HistoryLocation &location, bool create, OpenFor use, double timeoutSeconds);
    ~SqliteHistory() override;

    const std::string &Name() const override { return name_; }
    void SerialReads(const std::string &serial, const std::function<void(const HistoryRead &)> &row) override;
    void Yield(YieldBy by, const TimeRange &range, const std::function<void(const YieldRow &)> &row) override;

protected:
    std::optional<int64_t> SchemaVersion() override;
    void ExecuteSchema(const std::string &sql) override;
    void CheckObjects(int version) override;
    void Begin() override;
    void Commit() override;
    void Rollback() noexcept override;
    Stamp Advance(int64_t reads) override;
    std::vector<Holder> ClaimSerials(const std::vector<const HistoryRead *> &claims) override;
    void AddModules(std::vector<ModuleChange> &changes) override;
    void UpdateModules(const std::vector<const ModuleChange *> &held) override;
    void AddYields(const std::vector<YieldDelta> &deltas) override;
    void AddReads(const std::vector<HistoryRead> &reads) override;

private:
    class Statement;

    static const SchemaWords kWords;
    static std::string Insert(const char *table, const char *columns);
    void StillTheFileOpened();
    void OpenToAsk();
    void Execute(const char *sql, const char *what);
    [[noreturn]] void Failed(const char *what);

    /* Closes the database, also when the constructor fails. */
    struct Close {
        void operator()(sqlite3 *db) const;
    };

    std::string path_;
    std::string name_; /* the path escaped */
    double timeout_;
    /* The file opened: the path must name it at every transaction. */
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::unique_ptr<sqlite3, Close> connection_;
    sqlite3 *db_ = nullptr; /* connection_'s */
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_HISTORY_SQLITEHISTORY_H */
