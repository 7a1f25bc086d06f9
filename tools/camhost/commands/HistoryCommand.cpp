// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost history: a module's every read, and the line's yield, from the history of its stations.
#include "commands/HistoryCommand.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "history/History.h"
#include "history/HistoryLocation.h"
#include "record/BoundedJson.h"
#include "record/CsvWriter.h"
#include "support/TextBytes.h"
#include "support/ToolError.h"
#include "support/ToolLine.h"

namespace CamTools {

namespace {

using nlohmann::json;

/* What `history yield --by` groups by, by the names of the kinds of group. */
const std::map<std::string, YieldBy> kGroups = [] {
    // The names --by accepts and the kinds they select both come from History::kYieldKinds, so a
    // kind added there shows up in the option check and in the lookup in Yield without a change
    // here.
    std::map<std::string, YieldBy> groups;
    for (YieldBy by : History::kYieldKinds)
        groups[History::YieldKind(by)] = by;
    return groups;
}();

/* The columns of `history serial`, in the order of every format. */
const std::vector<std::string> kReadColumns = {
    "sequence", "keptAt",     "judgedAt",    "station", "batch",   "input",         "fileTime",
    "serial",   "serialText", "contentHash", "outcome", "reasons", "pluginBuildId", "camhostBuildId",
};

std::vector<std::string> ReadFields(const HistoryRead &read)
{
    return { std::to_string(read.sequence),
             read.keptAt,
             read.judgedAt,
             read.station,
             read.batch,
             read.input,
             read.fileTime,
             read.serial,
             read.serialText,
             read.contentHash,
             read.outcome,
             read.reasons,
             read.pluginBuildId,
             read.camhostBuildId };
}

// Splits the comma-separated reasons and drops empty pieces: "A,,B" gives A and B, and an empty
// string gives an empty list. Spaces around a name are kept.
std::vector<std::string> Reasons(const std::string &reasons)
{
    std::vector<std::string> names;
    std::istringstream list(reasons);
    for (std::string name; std::getline(list, name, ',');) {
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

/* A share as the text report gives it, or "-" of nothing. */
std::string Percent(int64_t part, int64_t whole)
{
    // Without this, a group with no modules would divide zero by zero.
    if (whole == 0)
        return "-";
    // One decimal, rounded: 45 of 50 gives "90.0%", but 2999 of 3000 gives "100.0%", so that
    // figure does not prove that every module passed.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

/* A row of the text table: the group, then each figure right-aligned in a column of its own. */
std::string TextRow(const std::string &group, const std::vector<std::string> &figures)
{
    // Widths count bytes. A group longer than 24 is kept whole and pushes its row to the right.
    constexpr size_t kGroupWidth = 24, kFigureWidth = 11;
    std::string row = group;
    if (row.size() < kGroupWidth)
        row.append(kGroupWidth - row.size(), ' ');
    // "90.0%" gets six spaces before it to fill 11. A figure of 11 bytes or more still gets one
    // space, so that neighbours never run together.
    for (const std::string &figure : figures)
        row += std::string(figure.size() < kFigureWidth ? kFigureWidth - figure.size() : 1, ' ') + figure;
    return row + "\n";
}

} /* namespace */

void HistoryCommand::AddOptions(CLI::App &app)
{
    app.require_subcommand(1);
    app.add_option("--history", location_,
                   "The history: a SQLite file, or a postgresql:// URL or libpq connection string "
                   "(default: $CAMHOST_HISTORY)")
        ->check(HistoryLocation::Named);
    CLI::Option *json = app.add_flag("--json", json_, "One JSON object a line");
    app.add_flag("--csv", csv_, "CSV with a header line")->excludes(json);

    serialApp_ = app.add_subcommand("serial", "Every read of a serial number, on every station, oldest first");
    serialApp_->add_option("serial", serial_, "The serial number, as its text or as the hex of its bytes")->required();

    yieldApp_ = app.add_subcommand("yield", "Reads, modules, first-pass and final yield, by group");
    std::vector<std::string> groups;
    groups.reserve(kGroups.size());
    for (const auto &[name, by] : kGroups)
        groups.push_back(name);
    yieldApp_->add_option("--by", by_, "What the rows are")->required()->check(CLI::IsMember(groups));
    yieldApp_->add_option("--since", since_, "From this UTC date or time on (2026-12-25, 2026-12-25T08:00Z)");
    yieldApp_->add_option("--until", until_, "Up to the end of this UTC date or time");
}

/*
 * \brief Opens the history only to ask it (never making, upgrading or writing one) and answers the question asked
 *
 * A history that cannot be read is a station fault (3); a serial number with
 * no read is 1, as a reference that a dictionary lacks.
 */
int HistoryCommand::Run(const CommandContext &)
{
    if (location_.empty()) {
        const char *variable = std::getenv("CAMHOST_HISTORY");
        location_ = variable ? variable : "";
    }
    if (yieldApp_->parsed())
        History::Range(since_, until_); /* a bad time is a usage error before the history is opened */
    std::unique_ptr<History> history = History::OpenToAsk(location_);
    return serialApp_->parsed() ? Serial(*history) : Yield(*history);
}

int HistoryCommand::Serial(History &history)
{
    int64_t reads = 0;
    if (csv_)
        std::cout << CsvWriter::Line({ kReadColumns.begin(), kReadColumns.end() });
    history.SerialReads(serial_, [&](const HistoryRead &read) {
        ++reads;
        const std::vector<std::string> fields = ReadFields(read);
        if (csv_) {
            std::cout << CsvWriter::Line(fields);
        } else if (json_) {
            json line = json::object();
            for (size_t i = 0; i < kReadColumns.size(); ++i)
                line[kReadColumns[i]] = fields[i].empty() ? json(nullptr) : json(fields[i]);
            line["sequence"] = read.sequence;
            line["reasons"] = Reasons(read.reasons);
            /* A stored record that is not JSON (or nests too deep to be one of camhost's) is given as its text. */
            JsonFault fault;
            json record = ParseBounded(read.record, fault);
            if (record.is_discarded())
                std::cerr << ToolLine("read " + std::to_string(read.sequence) + " of serial number " + serial_ +
                                      ": its stored record is not JSON (" + fault.error + "), given as its text");
            line["record"] = record.is_discarded() ? json(read.record) : std::move(record);
            std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
        } else {
            /* Every field as stored, escaped: a row that another program wrote moves no cursor. */
            std::cout << Printable(read.keptAt) << "  " << Printable(read.station) << "  " << Printable(read.batch)
                      << "  " << Printable(read.input) << "  " << Printable(read.outcome);
            if (!read.reasons.empty())
                std::cout << " [" << Printable(read.reasons) << "]";
            std::cout << "  " << (read.contentHash.empty() ? "-" : Printable(read.contentHash)) << "  judged "
                      << Printable(read.judgedAt) << '\n';
        }
    });
    if (reads == 0) {
        std::cerr << "camhost: no read of serial number " << Printable(serial_) << " in history " << history.Name()
                  << std::endl;
        return kExitRejected;
    }
    return kExitAccepted;
}

int HistoryCommand::Yield(History &history)
{
    // After the first, these are also the keys looked up in the object from YieldJson, so their
    // spelling must match it.
    const std::vector<std::string> columns = { by_,         "reads",     "readsPassed",    "modules",
                                               "firstPass", "finalPass", "firstPassYield", "finalYield" };
    if (csv_)
        std::cout << CsvWriter::Line(columns);
    else if (!json_)
        std::cout << TextRow(by_, { "reads", "passed", "modules", "first-pass", "final" });
    history.Yield(kGroups.at(by_), History::Range(since_, until_), [&](const YieldRow &row) {
        if (csv_) {
            const json figures = History::YieldJson(row, by_);
            std::vector<std::string> fields = { row.group };
            // Starts at 1 because the group is taken straight from the row; dump() would put
            // quotes around a string.
            for (size_t i = 1; i < columns.size(); ++i) {
                const json &value = figures[columns[i]];
                // A null figure becomes an empty cell and not the word null.
                fields.push_back(value.is_null() ? std::string() : value.dump());
            }
            std::cout << CsvWriter::Line(fields);
        } else if (json_) {
            const json line = History::YieldJson(row, by_);
            std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
        } else {
            // Both shares are of modules, not of reads: with 50 modules, 45 first passes and 48
            // final passes give 90.0% and 96.0%.
            std::cout << TextRow(Printable(row.group),
                                 { std::to_string(row.reads), std::to_string(row.readsPassed),
                                   std::to_string(row.modules), Percent(row.firstPass, row.modules),
                                   Percent(row.finalPass, row.modules) });
        }
    });
    // Unlike Serial, a result without rows is still a success.
    return kExitAccepted;
}

} /* namespace CamTools */
