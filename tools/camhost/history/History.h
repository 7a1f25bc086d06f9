// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The line's history of reads, across batches and stations: what is kept and asked of it.
#ifndef TOOLS_CAMHOST_HISTORY_HISTORY_H
#define TOOLS_CAMHOST_HISTORY_HISTORY_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace CamTools {

/* One read of one input, as the history keeps it. */
struct HistoryRead {
    std::string station;
    std::string batch;
    std::string judgedAt; /* UTC, "2026-12-25T17:16:34.123Z" */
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
};

/* Where a serial number was first held: the accepted read that holds it. */
struct FirstRead {
    std::string station;
    std::string batch;
    std::string input;
    std::string judgedAt;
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

/* --since and --until as bounds of judgedAt: judgedAt >= since and judgedAt < until. */
struct TimeRange {
    std::string since;
    std::string until;
};

class History {
public:
    /* Decides each read's outcome and reasons from the answers, inside the batch's transaction. */
    using Decide = std::function<void(std::vector<HistoryRead> &reads, const std::vector<SerialAnswer> &answers)>;

    /* The longest a history may take to open, to answer one statement or to commit, unless told otherwise. */
    static constexpr double kDefaultTimeoutSeconds = 30;

    static std::unique_ptr<History> Open(const std::string &location, bool create,
                                         double timeoutSeconds = kDefaultTimeoutSeconds);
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
    virtual std::vector<ModuleOutcome> Keep(std::vector<HistoryRead> &reads, const Decide &decide) = 0;
    virtual void SerialReads(const std::string &serial, const std::function<void(const HistoryRead &)> &row) = 0;
    virtual void Yield(YieldBy by, const TimeRange &range, const std::function<void(const YieldRow &)> &row) = 0;

    static constexpr int kSchemaVersion = 2;

protected:
    /* A module as the history held it before this batch: its first read's groups and outcomes. */
    struct ModuleState {
        std::string firstAt;
        std::string firstStation;
        std::string firstBatch;
        std::string firstFolder;
        std::string lastAt;
        bool lastPassed = false;
        bool firstPassed = false;
    };

    /* What one batch changes of a module: a serial number, or a second module's number and bytes. */
    struct ModuleChange {
        std::string module;
        const HistoryRead *first = nullptr;
        const HistoryRead *last = nullptr;
        bool firstPassed = false;
        bool lastPassed = false;
        int64_t reads = 0;
        /* Set by the database: whether the module was held before, and as what. */
        bool existed = false;
        ModuleState before;
        /* Set by Deltas: the module's last read from now on. */
        std::string lastAt;
    };

    /*
     * What a batch adds to the yield table: one row a kind of group, group and
     * hour of judging. A module counts in the hour and groups of its first read.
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

    static SerialAnswer Answer(const HistoryRead &read, const std::string &heldHash, const FirstRead &holder);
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
    static std::string YieldQuery(YieldBy by, const TimeRange &range, const char *const placeholders[2]);
    [[noreturn]] void Fault(const std::string &why) const;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_HISTORY_HISTORY_H */
