// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The line's history of reads, across batches and stations: what is kept and asked of it.
#ifndef TOOLS_CAMHOST_HISTORY_HISTORY_H
#define TOOLS_CAMHOST_HISTORY_HISTORY_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace CamTools {

/* One read of one input, as the history keeps it. */
struct HistoryRead {
    std::string station;
    std::string batch;
    std::string judgedAt; /* the station's clock when it judged the read: UTC, "2026-12-25T17:16:34.123Z" */
    std::string input;
    std::string fileTime;    /* empty: unknown */
    std::string serial;      /* the serial number's hex; empty: none read */
    std::string serialText;  /* when printable */
    std::string contentHash; /* the dump's 128-bit hash as hex; empty: none */
    bool accepted = false;   /* the checksum test accepted it: it may hold its serial number */
    /* Decided by the caller once the serial numbers are answered: */
    std::string outcome; /* "passed", "failed" or "not-judged" */
    std::string reasons; /* reason names, comma-separated */
    std::string pluginBuildId;
    std::string camhostBuildId;
    std::string record; /* the record's JSON line */
    /*
     * Set by the history when the read is kept: the history's time of the
     * transaction that kept it (its own clock, never earlier than a time it
     * kept before) and the read's place in the history's order, in the order
     * of the commits. These, not the stations' clocks, order the reads.
     */
    std::string keptAt;
    int64_t sequence = 0;
};

/* Where a serial number was first held: the accepted read that holds it. */
struct FirstRead {
    std::string station;
    std::string batch;
    std::string input;
    std::string judgedAt; /* when the history kept that read (its keptAt) */
};

/* What the history answers of an accepted read's serial number. */
struct SerialAnswer {
    enum class Claim {
        None,        /* not asked: the read was not accepted or has no serial number */
        Holds,       /* this read holds the serial number from now on */
        SameModule,  /* an earlier read of the same bytes holds it: another read of that module */
        OtherModule, /* an earlier read of other bytes holds it: two modules, one number */
    };
    Claim claim = Claim::None;
    FirstRead first; /* for SameModule and OtherModule */
};

/* A module that a batch read, as the history holds it once the batch's reads are kept. */
struct ModuleOutcome {
    std::string module;       /* the history's key of the module */
    bool firstPassed = false; /* its first read ever, on any station, passed */
    bool lastPassed = false;  /* its last read kept passed */
};

enum class YieldBy { Day, Station, Batch, Folder };

/*
 * One group's figures. A module is counted in the group of its first read; its
 * first-pass outcome is that read's, its final outcome its last read's. A read
 * without a programmed serial number is a module of its own.
 */
struct YieldRow {
    std::string group;
    int64_t reads = 0;
    int64_t readsPassed = 0;
    int64_t modules = 0;
    int64_t firstPass = 0;
    int64_t finalPass = 0;
};

/* --since and --until as bounds of the history's times: keptAt >= since and keptAt < until. */
struct TimeRange {
    std::string since;
    std::string until;
};

class History {
public:
    /* Decides each read's outcome and reasons from the answers, inside the batch's transaction. */
    using Decide = std::function<void(std::vector<HistoryRead> &reads, const std::vector<SerialAnswer> &answers)>;

    /* How long opening the history, one of its statements or a commit may take before it is a fault. */
    static constexpr double kTimeoutSeconds = 30;
    /* The longest limit that may be given (a day): every store can wait that long, and no longer. */
    static constexpr double kMostTimeoutSeconds = 86400;

    static std::unique_ptr<History> Open(const std::string &location, bool create,
                                         double timeoutSeconds = kTimeoutSeconds);
    /* Opens the history only to ask it: nothing of it is made, upgraded or written, and Keep is refused. */
    static std::unique_ptr<History> OpenToAsk(const std::string &location, double timeoutSeconds = kTimeoutSeconds);
    /* What a store is opened for: keeping reads (its schema made or upgraded), or asking only. */
    enum class OpenFor { Keeping, Asking };
    static std::string Now();
    static std::string NewBatchId();
    static std::string ThisHost();
    static TimeRange Range(const std::string &since, const std::string &until);
    static std::string Folder(const std::string &input);
    static std::string HexKey(const std::string &serial);
    /* The hex of the serial number whose text \a text is (its bytes, then NULs); empty: none can be. */
    static std::string TextKey(const std::string &text);
    static bool Programmed(const std::string &serial);
    /* What a yield groups by, as its rows and the command line name it ("day", "station" ...). */
    static const char *YieldKind(YieldBy by);
    /* A yield row as JSON: its group under \a groupKey, its counts, and its yields as fractions (null of no module). */
    static nlohmann::json YieldJson(const YieldRow &row, const std::string &groupKey);
    static constexpr YieldBy kYieldKinds[] = { YieldBy::Day, YieldBy::Station, YieldBy::Batch, YieldBy::Folder };

    History() = default;
    virtual ~History() = default;
    History(const History &) = delete;
    History &operator=(const History &) = delete;

    /* The history as a message names it: a path, or a server's host and database (never a password). */
    virtual const std::string &Name() const = 0;
    std::vector<ModuleOutcome> Keep(std::vector<HistoryRead> &reads, const Decide &decide);
    virtual void SerialReads(const std::string &serial, const std::function<void(const HistoryRead &)> &row) = 0;
    virtual void Yield(YieldBy by, const TimeRange &range, const std::function<void(const YieldRow &)> &row) = 0;

    static constexpr int kSchemaVersion = 3;

protected:
    /* A transaction of the store: rolled back when it ends uncommitted, however it ends. */
    class Transaction {
    public:
        explicit Transaction(History &history) : history_(history) { history.Begin(); }
        ~Transaction()
        {
            if (!committed_)
                history_.Rollback();
        }
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void Commit()
        {
            history_.Commit();
            committed_ = true;
        }

    private:
        History &history_;
        bool committed_ = false;
    };

    /* Thrown by a store whose transaction lost to another station's: the whole batch is kept again. */
    struct TryAgain {};

    /* Where the history's order stands once a keeping transaction has taken its place in it. */
    struct Stamp {
        std::string at;       /* the history's time of the transaction */
        int64_t sequence = 0; /* the sequence number of its first read */
    };

    /* The read that holds a claimed serial number, as the store keeps it. */
    struct Holder {
        int64_t sequence = 0;
        std::string contentHash;
        FirstRead first;
    };

    /* A module as the history held it before this batch: its first read's groups and outcomes. */
    struct ModuleState {
        std::string firstAt;
        std::string firstStation;
        std::string firstBatch;
        std::string firstFolder;
        bool firstPassed = false;
        bool lastPassed = false;
    };

    /* What one batch changes of a module: a serial number, or a second module's number and bytes. */
    struct ModuleChange {
        std::string module;
        const HistoryRead *first = nullptr;
        const HistoryRead *last = nullptr;
        bool firstPassed = false;
        bool lastPassed = false;
        int64_t reads = 0;
        std::string lastAt; /* the history's time of its last read */
        /* Set by the store: whether the module was held before, and as what. */
        bool existed = false;
        ModuleState before;
    };

    /*
     * What a batch adds to the yield table: one row a kind of group, group and
     * hour of the history's time. A module counts in the hour and groups of its
     * first read.
     */
    struct YieldDelta {
        std::string kind;
        std::string group;
        std::string hour;
        int64_t reads = 0;
        int64_t passed = 0;
        int64_t modules = 0;
        int64_t firstPass = 0;
        int64_t finalPass = 0;
    };

    /*
     * What each store does to make or upgrade its schema, inside a
     * transaction: the schema's version as the history holds it (none: the
     * history has no schema yet; one row of one integer, else a fault),
     * statements of the schema run, and a check that the schema's objects
     * are those that camhost's steps make up to \a version (a store that
     * cannot tell trusts them).
     */
    virtual std::optional<int64_t> SchemaVersion() = 0;
    virtual void ExecuteSchema(const std::string &sql) = 0;
    virtual void CheckObjects(int /* version */) {}
    /* Whether the history was opened only to be asked: set by the store before its schema is checked. */
    bool askOnly_ = false;

    /*
     * What each store does for Keep, inside the transaction that Begin
     * starts. Begin takes what the store locks for a batch; Rollback ends a
     * transaction begun, if one is open, and never throws.
     */
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    /* Takes \a reads places of the history's order, serialising keeping transactions, and its time. */
    virtual Stamp Advance(int64_t reads) = 0;
    /* Claims each read's serial number (the first claim of a number holds it) and answers its holder, in order. */
    virtual std::vector<Holder> ClaimSerials(const std::vector<const HistoryRead *> &claims) = 0;
    /* Adds the modules not held before; sets existed and before of each one that was. */
    virtual void AddModules(std::vector<ModuleChange> &changes) = 0;
    /* Sets the last read and adds the reads of each module that existed. */
    virtual void UpdateModules(const std::vector<const ModuleChange *> &held) = 0;
    virtual void AddYields(const std::vector<YieldDelta> &deltas) = 0;
    virtual void AddReads(const std::vector<HistoryRead> &reads) = 0;

    /*
     * One field of a row that a store writes: its text, or NULL. A field of
     * a read's own text only views it (the read outlives the row); one
     * worked out for the row (a day, a folder, a count) holds its text.
     */
    class Field {
    public:
        Field(const std::string &viewed, bool null = false) : view_(viewed), null_(null) {}
        Field(const char *viewed) : view_(viewed) {}
        static Field Made(std::string text)
        {
            Field field("");
            field.made_ = std::move(text);
            field.owns_ = true;
            return field;
        }
        std::string_view Text() const { return owns_ ? std::string_view(made_) : view_; }
        bool Null() const { return null_; }

    private:
        std::string_view view_;
        std::string made_;
        bool owns_ = false;
        bool null_ = false;
    };
    /*
     * The rows a store writes, their columns in the order of the column
     * lists, and what each table adds to a row it already holds.
     */
    static const char *const kReadColumns;
    static const char *const kModuleColumns;
    static const char *const kYieldColumns;
    static const char *const kAddToModule;
    static const char *const kAddToYield;
    static std::vector<Field> ReadRow(const HistoryRead &read);
    static std::vector<Field> ModuleRow(const ModuleChange &change);
    static std::vector<Field> DeltaRow(const YieldDelta &delta);

    static SerialAnswer Answer(const HistoryRead &read, const Holder &holder);
    static std::vector<ModuleChange> Modules(const std::vector<HistoryRead> &reads,
                                             const std::vector<SerialAnswer> &answers);
    static std::vector<YieldDelta> Deltas(const std::vector<HistoryRead> &reads, std::vector<ModuleChange> &changes);
    static std::vector<ModuleOutcome> Outcomes(const std::vector<ModuleChange> &changes);
    static std::string Hour(const std::string &time) { return time.substr(0, 13); }
    /*
     * A database's words in the schema: the type of a generated row key, of
     * text that sorts by its bytes (as the times must), the kind of an index
     * of values kept mostly in order, and what stores a table by its primary
     * key alone.
     */
    struct SchemaWords {
        std::string key;
        std::string text;
        std::string ordered;
        std::string rowless;
    };
    static std::string SchemaStep(int from, const SchemaWords &words);
    /* The SQL that makes the schema of \a version in an empty database, as the steps make it. */
    static std::string SchemaUpTo(int version, const SchemaWords &words);
    /* A yield row whose counts cannot be is a fault, never a figure. */
    void CheckYieldRow(const YieldRow &row) const;
    /* Called by each store as it opens a history, in the store's \a words. */
    void MakeOrUpgradeSchema(const SchemaWords &words);
    /* Called instead by a store opened only to be asked: its schema must be this camhost's. */
    void CheckSchemaToAsk();
    static std::string YieldQuery(YieldBy by, const TimeRange &range, const char *const placeholders[2]);
    /* The query of a serial number's reads, whose parameters are its hex and text keys; ReadFrom reads its rows. */
    static std::string SerialReadsQuery(const char *const placeholders[2]);
    static HistoryRead ReadFrom(const std::function<std::string(int column)> &column);
    [[noreturn]] void Fault(const std::string &why) const;
    /* The fault of a history that did not answer within \a seconds. */
    [[noreturn]] void TimedOut(double seconds, const std::string &detail = "") const;

private:
    static std::unique_ptr<History> OpenStore(const std::string &location, bool create, OpenFor use,
                                              double timeoutSeconds);
    std::vector<ModuleOutcome> KeepOnce(std::vector<HistoryRead> &reads, const Decide &decide);
    /* The version that the history holds, refused unless it is one of camhost's schema, at most this one's. */
    int CheckedVersion(int64_t version) const;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_HISTORY_HISTORY_H */
