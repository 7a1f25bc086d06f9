// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Writes a batch's figures as one self-contained HTML page.
#include "page/ReportPage.h"

#include <cstdio>
#include <set>

#include "page/ReportAssets.h"
#include "record/BatchRecord.h"
#include "support/TextBytes.h"

namespace CamTools {

namespace {

using json = nlohmann::json;

/* How many of the worst folders the chart shows (the table lists more). */
constexpr size_t kFolderChartBars = 30;
/* The bytes of a folder's name a chart label keeps. */
constexpr size_t kChartLabelBytes = 60;

/* How each judging option of an end line is named on the page; another key shows as its key. */
constexpr struct {
    // Name of the option as it stands in an end line's options object, compared whole and case by
    // case with each key there.
    const char *key;
    // Text shown in the key's place, written in the form of the command-line flag.
    const char *label;
} kOptionLabels[] = {
    { "allowBlank", "--allow-blank" },
    { "acceptModuleIds", "--accept-module-id" },
    { "sensorName", "--sensor-name" },
};

// One wording for a missing value, used for judging options and stations alike. RunHeader puts it
// into sets, so several files without the value show it once.
constexpr const char *kNotRecorded = "not recorded";

/* A count with thousands separators: 12,345. */
std::string Count(size_t value)
{
    // A comma goes before a digit when the digits left, itself included, are a multiple of three.
    // "1234567" has seven digits, so commas come before index 1 (six left) and index 4 (three
    // left): 1,234,567.
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Without the test for i > 0, a number of three or six digits would start with a comma, as
        // "123" has three digits left at index 0.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Lets the page functions pass a figure straight from the JSON. The value must be a number: get
// throws a json type error on null, a string or an object.
std::string Count(const json &value)
{
    return Count(value.get<size_t>());
}

/* A share as "63.0 %", the sign held to its number by a no-break space. */
std::string Percent(double share)
{
    // The share is a fraction from 0 to 1, not a percentage, so 0.63 becomes "63.0 %". One decimal
    // is kept and rounded, so 0.9996 reads "100.0 %", while the counts beside it stay exact.
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f\u00a0%%", 100.0 * share);
    return text;
}

// Part of whole as a percentage, 1 of 3 as "33.3 %". A whole of 0 gives an empty text instead of a
// division by zero, so the cell or phrase it fills stays blank.
std::string Share(size_t part, size_t whole)
{
    return whole == 0 ? "" : Percent(static_cast<double>(part) / static_cast<double>(whole));
}

// The format must take exactly one double, because snprintf gets nothing else; callers pass forms
// such as "%.2f" or "%g". Html has a method of the same name that writes a cell, hence calls such
// as page.Number(Number(...)), where the inner one formats and the outer one writes.
std::string Number(double value, const char *format = "%.1f")
{
    char text[48];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

/* A time in the zone of the machine that writes the page, the zone named: "2026-12-25 18:30:12 CET (UTC+01:00)". */
std::string LocalTime(std::time_t when)
{
    // localtime_r fills this caller-owned struct instead of a shared static one. It returns null
    // when the year does not fit, and the struct must not be formatted then.
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return "unknown";
    // The zone is formatted apart from the rest because strftime's %z gives "+0100" without the
    // colon, which is put in below.
    char text[96], offset[16];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S %Z", &local);
    std::strftime(offset, sizeof(offset), "%z", &local);
    std::string zone = offset;
    // Only the five-character form "+0100" gets its colon, at index 3, giving "+01:00". Where %z
    // yields nothing, the text stays empty and the result ends in "(UTC)".
    if (zone.size() == 5)
        zone.insert(3, ":");
    return std::string(text) + " (UTC" + zone + ")";
}

/* A record's file time (UTC, YYYY-MM-DDTHH:MM:SSZ) in the local zone; as it stands when it is not one. */
std::string RecordTime(const std::string &utc)
{
    // Zeroed first, since strptime sets only the fields its format names. The length test matters
    // too: strptime stops at the end of its format and would accept a text with something after
    // the Z. "2026-12-25T18:30:12Z" has exactly 20 characters.
    std::tm parts{};
    if (utc.size() != 20 || strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts) == nullptr)
        return utc;
    // timegm reads the fields as UTC. mktime would take them for local time and shift the result
    // by the zone's offset.
    return LocalTime(timegm(&parts));
}

/* Ids with their counts (BatchAggregate's ranked lists): "a (3), b (1), 2 others (2)". */
std::string RankedText(const json &counts, bool withCounts)
{
    // Callers ask for the counts only when the list has more than one entry, or when the counts
    // are the point, as for the reasons why inputs were not judged.
    std::string text;
    for (const json &entry : counts) {
        text += text.empty() ? "" : ", ";
        // An entry is either one id or the rest of a cut list. In the second kind "others" says
        // how many ids were left out and "inputs" holds their inputs together, so both kinds can
        // end in the same bracketed count.
        if (entry.contains("others")) {
            text += Count(entry["others"]) + " others";
        } else {
            // An empty id would leave a gap between two commas, so it is shown as "none".
            std::string name = entry["id"].get<std::string>();
            text += name.empty() ? std::string("none") : name;
        }
        if (withCounts)
            text += " (" + Count(entry["inputs"]) + ")";
    }
    return text;
}

/* An end line's judging options: "--allow-blank no, --sensor-name not given". */
std::string OptionsText(const json &options)
{
    // The json type keeps an object's keys sorted, so two end lines with the same options in
    // another order give the same text. RunHeader relies on this when it counts the different
    // texts.
    std::string text;
    for (const auto &[key, value] : options.items()) {
        // Starts as the key itself and is replaced only when the table knows it, so an option
        // without a table entry still shows up on the page.
        std::string label = key;
        for (const auto &known : kOptionLabels) {
            if (key == known.key)
                label = known.label;
        }
        // The order of these tests matters: null and the empty array must be caught first, or an
        // empty list would come out as a blank value behind its label.
        std::string shown;
        if (value.is_null() || (value.is_array() && value.empty()))
            shown = "not given";
        else if (value.is_boolean())
            shown = value.get<bool>() ? "yes" : "no";
        else if (value.is_string())
            shown = ReportPage::Shown(value.get<std::string>());
        else if (value.is_array()) {
            // List items are joined by a space, because the comma already separates one option
            // from the next. Items that are not strings are shown as their JSON text.
            for (const json &item : value)
                shown += (shown.empty() ? "" : " ") +
                         (item.is_string() ? ReportPage::Shown(item.get<std::string>()) : item.dump());
        } else {
            // Numbers and objects have no wording of their own and appear as compact JSON.
            shown = value.dump();
        }
        text.append(text.empty() ? "" : ", ").append(label).append(" ").append(shown);
    }
    // An options object without keys reads "none", which differs from "not recorded", the text for
    // an end line that holds no options at all.
    return text.empty() ? "none" : text;
}

/* The leading comment of Chart.js: its version, copyright and licence, kept with the copy. */
std::string ChartJsNotice()
{
    // The comment counts only when the script starts with it: rfind with position 0 compares at
    // the very start and searches no further. Otherwise the general notice is returned, which also
    // serves when no closing mark is found.
    size_t end = kReportChartJs.find("*/");
    if (kReportChartJs.rfind("/*", 0) != 0 || end == std::string_view::npos)
        return "Chart.js, MIT License";
    std::string notice;
    for (char c : kReportChartJs.substr(2, end - 2)) {
        if (c == '*' || c == '!')
            continue;
        // Line breaks become spaces so that the notice reads as one sentence part in the footer.
        notice += c == '\n' ? ' ' : c;
    }
    // A notice of nothing but spaces has no first character to cut at, so it is returned as it is;
    // substr with npos as its start would throw.
    size_t first = notice.find_first_not_of(' '), last = notice.find_last_not_of(' ');
    return first == std::string::npos ? notice : notice.substr(first, last - first + 1);
}

// Collects the page in one string through two doors: << appends markup as it is, while Text, Cell
// and Number escape what they get. Whatever comes from a batch, a path or a history has to take
// the second door. Each method returns the object, so both kinds can be chained in one statement.
class Html {
public:
    // Appends unchanged, so it is meant for literals, numbers already formatted and the inlined
    // assets.
    Html &operator<<(std::string_view raw)
    {
        out_ += raw;
        return *this;
    }
    /* Text from the batch: never markup. */
    Html &Text(std::string_view text)
    {
        out_ += ReportPage::Escape(text);
        return *this;
    }
    // Escapes the text but not the class, so cls must come from the code and never from the batch.
    // A null cls writes a plain cell without a class attribute.
    Html &Cell(std::string_view text, const char *cls = nullptr)
    {
        out_ += cls ? std::string("<td class=\"") + cls + "\">" : std::string("<td>");
        Text(text);
        out_ += "</td>";
        return *this;
    }
    // Gives the cell the class that the headings of numeric columns carry too.
    Html &Number(std::string_view text) { return Cell(text, "number"); }
    // Hands out a reference that can be changed, so that Render can move the finished text out
    // instead of copying a whole page.
    std::string &Out() { return out_; }

private:
    std::string out_;
};

/*
 * A chart's place: its canvas, with its figures said in words for a reader
 * that cannot see it, and the same figures as a table, which the page shows
 * where no chart is drawn (no script, or a camhost built without Chart.js).
 */
void ChartBox(Html &page, const std::string &id, const std::string &description, bool charts, const char *size = "")
{
    // Callers need not test for charts themselves: they build the description and call this in any
    // case, and nothing is written without Chart.js.
    if (!charts)
        return;
    // The size is glued to the class name "chart", so a caller passes it with a leading space, as
    // in " small". It and the id go out unescaped and must be fixed by the code.
    page << "<div class=\"chart" << size << "\"><canvas id=\"" << id << "\" role=\"img\" aria-label=\"";
    page.Text(description) << "\" aria-describedby=\"" << id << "-data\"></canvas></div>\n";
}

// Writes the title and a table of where the reads came from. It walks the sources once, building
// the list of files while collecting the judging options and stations in sets, and then writes the
// rows from them.
void RunHeader(Html &page, const json &figures, const std::vector<PageSource> &sources, std::time_t written)
{
    page << "<header>\n<h1>Shift report: " << Count(figures["inputs"]) << " reads, "
         << Percent(figures["yield"].get<double>()) << " passed</h1>\n<table class=\"run\">\n";
    // Escapes only the value. Label, id and class are literals of this function.
    auto row = [&](const char *label, const char *id, const std::string &value, const char *cls = "") {
        page << "<tr><th scope=\"row\">" << label << "</th><td id=\"" << id << "\" class=\"" << cls << "\">";
        page.Text(value) << "</td></tr>\n";
    };
    row("page written", "written", LocalTime(written));

    std::string combines = std::to_string(sources.size()) + (sources.size() == 1 ? " file: " : " files: ");
    // Sets, so that equal values of several batches show once and in sorted order, whatever the
    // order of the files. Their size then tells whether the batches differ.
    std::set<std::string> options, stations;
    for (size_t i = 0; i < sources.size(); ++i) {
        const PageSource &source = sources[i];
        combines += (i == 0 ? "" : "; ") + ReportPage::Shown(source.name);
        combines += " (" + Count(source.records) + (source.records == 1 ? " read" : " reads");
        // One file may hold several batches, each with its own end line, so it can name several
        // ids: "a.jsonl (1,200 reads, batch A, batch B)".
        for (const RecordReader::BatchEndLine &end : source.ends) {
            if (end.batchId)
                combines += ", batch " + ReportPage::Shown(*end.batchId);
        }
        combines += ")";
        /* A stream without an end line, or an end line without them, did not record how it was judged. */
        if (source.ends.empty()) {
            options.insert(kNotRecorded);
            stations.insert(kNotRecorded);
        }
        for (const RecordReader::BatchEndLine &end : source.ends) {
            // Options that are not empty must be valid JSON here, as parse throws on anything else
            // and would end the whole page.
            options.insert(end.options.empty() ? std::string(kNotRecorded) : OptionsText(json::parse(end.options)));
            stations.insert(end.station ? ReportPage::Shown(*end.station) : std::string(kNotRecorded));
        }
    }
    row(sources.size() > 1 ? "runs combined" : "read from", "sources", combines, "file");
    const json &span = figures["timeSpan"];
    row("reads' file times", "time-span",
        span.is_null()
            ? std::string("unknown")
            : RecordTime(span["first"].get<std::string>()) + " to " + RecordTime(span["last"].get<std::string>()));
    // Joined by "; " because an options text contains commas itself.
    auto joined = [](const std::set<std::string> &values) {
        std::string text;
        for (const std::string &value : values)
            text += (text.empty() ? "" : "; ") + value;
        return text;
    };
    // "not recorded" counts as a value of its own. One batch with recorded options and one without
    // make two entries, and the heading then says that they differ.
    row(options.size() > 1 ? "judging options (they differ between the batches)" : "judging options", "options",
        joined(options));
    row("station", "station", joined(stations));
    // With a single build id the count would add nothing, so it is written only from two entries
    // on.
    row("plug-in build id", "plugin-build-ids",
        RankedText(figures["pluginBuildIds"], figures["pluginBuildIds"].size() > 1), "ids");
    row("camhost build id", "camhost-build-ids",
        RankedText(figures["camhostBuildIds"], figures["camhostBuildIds"].size() > 1), "ids");
    page << "</table>\n</header>\n";
}

// Writes the yields by module and by read next to each other. The figures under "modules" count
// modules, which may have been read several times; the others count reads, so the two kinds need
// not agree.
void ShiftFigures(Html &page, const json &figures)
{
    const json &modules = figures["modules"];
    page << "<section id=\"shift\" aria-labelledby=\"shift-title\"><h2 id=\"shift-title\">The shift in figures</h2>\n"
            "<div class=\"figures\">\n";
    // As in RunHeader's row, only the value is escaped. The id stands on the value's own element,
    // not on the box around it.
    auto figure = [&](const char *label, const char *id, const std::string &value, const char *cls = "") {
        page << "<div class=\"figure " << cls << "\"><span class=\"label\">" << label
             << "</span> <span class=\"value\" id=\"" << id << "\">";
        page.Text(value) << "</span></div>\n";
    };
    figure("final yield (modules whose last read passed)", "final-yield", Percent(modules["finalYield"].get<double>()),
           "main");
    figure("first-pass yield (modules whose first read passed)", "first-pass-yield",
           Percent(modules["firstPassYield"].get<double>()), "main");
    figure("modules", "modules", Count(modules["modules"]));
    figure("retests (failed at first, passed at last)", "retests", Count(modules["retests"]));
    figure("reads", "inputs", Count(figures["inputs"]));
    figure("passed", "passed", Count(figures["passed"]));
    figure("failed", "failed", Count(figures["failed"]));
    figure("of them not judged", "not-judged", Count(figures["notJudged"]));
    figure("yield of the reads (passed of all reads)", "yield", Percent(figures["yield"].get<double>()));
    page << "</div>\n";
    /* Whose modules these are: the line's history's, or those of the page's reads alone. */
    if (const json histories = modules.value("histories", json()); histories.is_array()) {
        // A missing "histories" key reads as null through value() and fails the array test, which
        // leads to the other branch. When both keys are there, the histories win.
        std::string names;
        for (const json &name : histories)
            names += (names.empty() ? "" : "; ") + ReportPage::Shown(name.get<std::string>());
        page << "<p class=\"note\" id=\"module-view\">The modules as the line's history holds them at the end of "
                "each batch (";
        page.Text(names) << "): a module's first read may be another batch's, on another station.</p>\n";
    } else if (const json why = modules.value("ownCountWhy", json()); why.is_string()) {
        // The full stop is added here, so the stored explanation must not bring its own.
        page << "<p class=\"note\" id=\"module-view\">The modules of these reads alone, not as the line's history "
                "holds them: ";
        page.Text(why.get<std::string>()) << ".</p>\n";
    }
    if (!figures["reasons"].empty()) {
        // Takes the head of the list as it stands, without sorting, so the sentence depends on the
        // figures listing the reasons in their final order. The test above guards the index, since
        // an empty list has no element 0.
        const json &first = figures["reasons"][0];
        page << "<p id=\"first-reason\">The first failure reason: <strong>";
        page.Text(first["label"].get<std::string>())
            << "</strong>, " << Count(first["inputs"]) << " of " << Count(figures["failing"]["total"])
            << " inputs that did not pass.</p>\n";
    }
    if (figures["sameFileNames"].get<size_t>() > 0)
        page << "<p class=\"note\" id=\"same-file-names\">" << Count(figures["sameFileNames"])
             << " further names of files judged once.</p>\n";
    page << "</section>\n";
}

/* The reasons that occur in the batch, in the fixed order of kReasons: the lot table's columns. */
std::vector<const ReasonText *> ReasonColumns(const json &figures)
{
    // Only membership is needed from the figures; their order is that of the reason list, not that
    // of the columns.
    std::set<std::string> seen;
    for (const json &reason : figures["reasons"])
        seen.insert(reason["id"].get<std::string>());
    // The pointers lead into kReasons itself, since the loop variable is a reference, so they stay
    // valid after the return. An id that kReasons lacks gets no column.
    std::vector<const ReasonText *> columns;
    for (const ReasonText &reason : kReasons) {
        if (seen.count(reason.id) != 0)
            columns.push_back(&reason);
    }
    return columns;
}

// The chart's description, the note about a cut list and the table are all built from the same
// listed folders, in the order given, so "worst first" is a property of the figures and not made
// here.
void Lots(Html &page, const json &figures, bool charts)
{
    const json &listed = figures["folders"]["listed"];
    const size_t total = figures["folders"]["total"].get<size_t>();
    page << "<section id=\"folders\" aria-labelledby=\"folders-title\"><h2 id=\"folders-title\">Yield by lot (folder), "
            "worst first</h2>\n";
    // Describes as many folders as ChartData leaves for the drawing, so the words and the bars
    // cover the same lots. ChartBox escapes the names.
    std::string description = "Yield of the worst lots:";
    for (size_t i = 0; i < listed.size() && i < kFolderChartBars; ++i) {
        const json &folder = listed[i];
        description += (i == 0 ? " " : "; ") + folder["folder"].get<std::string>() + " " +
                       Share(folder["passed"].get<size_t>(), folder["inputs"].get<size_t>());
    }
    ChartBox(page, "chart-folders", description, charts, " folders");
    if (listed.size() < total)
        page << "<p class=\"note\">The worst " << Count(listed.size()) << " of " << Count(total)
             << " folders are listed.</p>\n";
    // Heading and body both walk this one list, which keeps every count under its reason.
    const auto columns = ReasonColumns(figures);
    // The tabindex lets the keyboard reach the region, so that a table wider than the screen can
    // be scrolled without a mouse.
    page << "<div class=\"wide\" tabindex=\"0\" role=\"region\" aria-label=\"yield by lot, a column a reason\">"
            "<table id=\"folder-table\" class=\"sortable\"><caption class=\"hidden\">Yield by lot</caption>"
            "<thead><tr><th scope=\"col\">folder</th>"
            "<th scope=\"col\" class=\"number\">yield</th>"
            "<th scope=\"col\" class=\"number\">reads</th><th scope=\"col\" class=\"number\">passed</th>"
            "<th scope=\"col\" class=\"number\">failed</th><th scope=\"col\" class=\"number\">not judged</th>";
    // The id goes out unescaped because it comes from kReasons, not from the batch.
    for (const ReasonText *reason : columns) {
        page << "<th scope=\"col\" class=\"number reason\" data-reason=\"" << reason->id << "\">";
        page.Text(reason->label) << "</th>";
    }
    page << "</tr></thead><tbody>\n";
    for (const json &folder : listed) {
        page << "<tr><td class=\"file\">";
        page.Text(folder["folder"].get<std::string>()) << "</td>";
        /* The yield next to the name: on a phone it is in sight before the table scrolls. */
        const std::string loss = "number yield loss-" + std::to_string(folder["lossStep"].get<int>());
        // The folder's lossStep becomes part of a class name: step 3 gives "number yield loss-3".
        // Cell is called instead of Number to pass this longer class.
        page.Cell(Share(folder["passed"].get<size_t>(), folder["inputs"].get<size_t>()), loss.c_str())
            .Number(Count(folder["inputs"]))
            .Number(Count(folder["passed"]))
            .Number(Count(folder["failed"]))
            .Number(Count(folder["notJudged"]));
        // A folder names only the reasons that occurred in it, so a missing one counts as 0. The
        // fallback is a size_t to make value() return that type.
        for (const ReasonText *reason : columns)
            page.Number(Count(folder["reasons"].value(reason->id, size_t{ 0 })));
        page << "</tr>\n";
    }
    // The button carries just the id of its table and the name of the file in data attributes;
    // renaming the table means changing data-table as well.
    page << "</tbody></table></div>\n<p class=\"needs-script\"><button type=\"button\" class=\"download\" "
            "data-table=\"folder-table\" data-file=\"lots.csv\">Download the lot table as CSV</button></p>\n"
            "</section>\n";
}

/* The columns of the history's yield tables, after the group's own: a row's figures in this order. */
constexpr struct {
    // Heading of the column.
    const char *label;
    // Key of the figure in a day's or station's row.
    const char *key;
    // True for a fraction, which YieldShare prints and which may be null; false for a count, which
    // Count prints and which must be a number.
    bool share;
} kYieldColumns[] = {
    { "reads", "reads", false },           { "passed reads", "readsPassed", false },
    { "modules", "modules", false },       { "first-pass yield", "firstPassYield", true },
    { "final yield", "finalYield", true },
};

/* A share of the history's figures, or "-" of no module. */
std::string YieldShare(const json &share)
{
    // Null means that there was no module to divide by. A dash keeps that apart from 0.0 %, where
    // modules were read and none passed.
    return share.is_null() ? std::string("-") : Percent(share.get<double>());
}

// Serves days and stations alike, as their rows have the same keys and differ only in what "group"
// holds. The id, group heading and caption are written unescaped, so they must be literals.
void YieldTable(Html &page, const json &rows, const char *id, const char *group, const char *caption)
{
    page << "<div class=\"wide\" tabindex=\"0\" role=\"region\" aria-label=\"" << caption << "\">"
         << "<table id=\"" << id << "\" class=\"sortable\"><caption>" << caption
         << "</caption><thead><tr><th scope=\"col\">" << group << "</th>";
    for (const auto &column : kYieldColumns)
        page << "<th scope=\"col\" class=\"number\">" << column.label << "</th>";
    page << "</tr></thead><tbody>\n";
    for (const json &row : rows) {
        page << "<tr><td class=\"file\">";
        // Group names can be station names from outside, so they pass through Shown for hidden
        // characters and then through Text for markup.
        page.Text(ReportPage::Shown(row["group"].get<std::string>())) << "</td>";
        // Only the chosen side is evaluated, which matters for a null share: Count would throw on
        // it.
        for (const auto &column : kYieldColumns)
            page.Number(column.share ? YieldShare(row[column.key]) : Count(row[column.key]));
        page << "</tr>\n";
    }
    page << "</tbody></table></div>\n";
}

/* The line's history (report --history): yield by day, charted, and by station. */
void LineHistory(Html &page, const json &figures, bool charts)
{
    page << "<section id=\"history\" aria-labelledby=\"history-title\"><h2 id=\"history-title\">The line's "
            "history</h2>\n";
    // Asked with find, because operator[] on a const json must not be used with a key that is
    // missing.
    const auto found = figures.find("history");
    if (found == figures.end()) {
        page << "<p id=\"no-history\">No history was given (report --history LOCATION adds the line's yield by day "
                "and by station).</p>\n</section>\n";
        // The early returns close the section themselves, so a change to its outer markup has to
        // be made at each of them.
        return;
    }
    const json &history = *found;
    page << "<p>From history <span class=\"file\">";
    page.Text(ReportPage::Shown(history["name"].get<std::string>())) << "</span>";
    if (!history["since"].is_null())
        page.Text(", reads judged from " + history["since"].get<std::string>() + " UTC on");
    page << "; a module counts on the day and at the station of its first read.</p>\n";
    const json &days = history["days"];
    // An empty history still names its source and start above, and the wording here follows
    // whether a start was given.
    if (days.empty()) {
        page << "<p id=\"history-empty\">The history holds no read" << (history["since"].is_null() ? "" : " since then")
             << ".</p>\n</section>\n";
        return;
    }
    // Each day adds one phrase, such as "2026-01-05 first-pass 95.0 %, final 98.0 %", with a dash
    // for a share without modules.
    std::string description = "First-pass and final yield by day (UTC):";
    for (size_t i = 0; i < days.size(); ++i) {
        const json &day = days[i];
        description += (i == 0 ? " " : "; ") + day["group"].get<std::string>() + " first-pass " +
                       YieldShare(day["firstPassYield"]) + ", final " + YieldShare(day["finalYield"]);
    }
    /* The day table is the chart's figures: it stays on the page with the chart, for paper too. */
    ChartBox(page, "chart-history", description, charts);
    // The id is the chart's id with "-data" added, the one that ChartBox names in
    // aria-describedby. The stations' table has no chart and is free in its id.
    YieldTable(page, days, "chart-history-data", "day (UTC)", "Yield by day");
    YieldTable(page, history["stations"], "history-stations", "station", "Yield by station");
    page << "</section>\n";
}

// Three parts hang on the list of reasons: the chart's description, the table and the note. All
// keep the order of the figures, which the cumulative share depends on.
void Reasons(Html &page, const json &figures, bool charts)
{
    const size_t total = figures["failing"]["total"].get<size_t>();
    page << "<section id=\"failures\" aria-labelledby=\"failures-title\"><h2 id=\"failures-title\">Failures by "
            "reason</h2>\n";
    // Returning here also keeps the shares below meaningful, as they divide by this total.
    if (total == 0) {
        page << "<p id=\"no-failures\">Every input passed.</p>\n</section>\n";
        return;
    }
    std::string description = "Pareto of the failure reasons, inputs and cumulative share of reason occurrences:";
    for (const json &reason : figures["reasons"])
        description += " " + reason["label"].get<std::string>() + " " + Count(reason["inputs"]) + " (" +
                       Percent(reason["cumulative"].get<double>()) + ");";
    ChartBox(page, "chart-reasons", description, charts);
    page << "<table id=\"reason-table\"><caption class=\"hidden\">Failures by reason</caption><thead><tr>"
            "<th scope=\"col\">reason</th><th scope=\"col\" class=\"number\">inputs</th>"
            "<th scope=\"col\" class=\"number\">share of failing inputs</th>"
            "<th scope=\"col\" class=\"number\">cumulative share of reason occurrences</th></tr></thead><tbody>\n";
    // The two shares have different bases. Suppose 10 failing inputs, 8 with one reason and 6 with
    // another: the shares of inputs are 80.0 % and 60.0 %, while the cumulative shares run over 14
    // occurrences, 57.1 % and then 100.0 %.
    for (const json &reason : figures["reasons"]) {
        page << "<tr data-reason=\"";
        page.Text(reason["id"].get<std::string>()) << "\">";
        page.Cell(reason["label"].get<std::string>())
            .Number(Count(reason["inputs"]))
            .Number(Share(reason["inputs"].get<size_t>(), total))
            .Number(Percent(reason["cumulative"].get<double>()));
        page << "</tr>\n";
    }
    page << "</tbody></table>\n<p class=\"note\">An input may fail for several reasons: the "
         << Count(figures["reasonOccurrences"]) << " reason occurrences of " << Count(total)
         << " failing inputs. The chart's line adds up the occurrences.</p>\n";
    if (!figures["notJudgedWhy"].empty()) {
        page << "<p>Not judged: ";
        page.Text(RankedText(figures["notJudgedWhy"], true)) << "</p>\n";
    }
    page << "</section>\n";
}

/* A bin's integers: "1150" or "1150–1154". */
std::string BinLabel(int64_t low, int64_t width)
{
    // Both ends belong to the bin, since the next one starts at low + width. A width of 1 would
    // repeat the same number on both sides of the dash, so it shows one number.
    return width == 1 ? std::to_string(low) : std::to_string(low) + "\u2013" + std::to_string(low + width - 1);
}

// Draws one histogram as a chart with its description, a table of its bins and a line of
// statistics. Title and unit are escaped, but id goes out raw, and so does counted in the closing
// note; both must stay texts of the code.
void Spread(Html &page, const std::string &id, const std::string &title, const std::string &unit,
            const std::string &counted, const json &histogram, bool charts)
{
    page << "<figure class=\"spread\"><figcaption>";
    page.Text(title) << "</figcaption>\n";
    // Leaves before the other keys are read, so an empty histogram needs no bins, range or mean.
    if (histogram["count"].get<size_t>() == 0) {
        page << "<p class=\"note\">No values.</p></figure>\n";
        return;
    }
    // Bin i starts at binStart + i * binWidth: with 1150 and 5, bin 2 covers 1160 to 1164.
    const auto start = histogram["binStart"].get<int64_t>(), width = histogram["binWidth"].get<int64_t>();
    const auto end = histogram["binEnd"].get<int64_t>();
    std::string description = title + ", " + counted + " by " + unit + ":";
    if (histogram["below"].get<size_t>() > 0)
        description += " below " + std::to_string(start) + ": " + Count(histogram["below"]) + ";";
    // Empty bins are left out of the spoken text to keep it short; the table below lists every
    // bin.
    for (size_t i = 0; i < histogram["bins"].size(); ++i) {
        if (histogram["bins"][i].get<size_t>() > 0)
            description += " " + BinLabel(start + static_cast<int64_t>(i) * width, width) + ": " +
                           Count(histogram["bins"][i]) + ";";
    }
    if (histogram["above"].get<size_t>() > 0)
        description += " above " + std::to_string(end) + ": " + Count(histogram["above"]) + ";";
    ChartBox(page, id, description, charts, " small");
    // This id is what the canvas refers to in aria-describedby, so the two must change together.
    page << "<table class=\"chart-data\" id=\"" << id << "-data\"><thead><tr><th scope=\"col\">";
    page.Text(unit) << "</th><th scope=\"col\" class=\"number\">";
    page.Text(counted) << "</th></tr></thead><tbody>\n";
    // The rows for values outside the drawn range are written even when they are 0, so the table
    // has the same shape for every histogram.
    page << "<tr class=\"outside\"><td>below " << std::to_string(start) << "</td>";
    page.Number(Count(histogram["below"])) << "</tr>\n";
    // The index is cast to a signed type before the sum, because the start may be negative, as
    // with checksum differences.
    for (size_t i = 0; i < histogram["bins"].size(); ++i) {
        page << "<tr><td>" << BinLabel(start + static_cast<int64_t>(i) * width, width) << "</td>";
        page.Number(Count(histogram["bins"][i])) << "</tr>\n";
    }
    page << "<tr class=\"outside\"><td>above " << std::to_string(end) << "</td>";
    page.Number(Count(histogram["above"])) << "</tr>\n</tbody></table>\n";
    // min and max are the extremes of the values, not the edges of the drawing, and may therefore
    // lie outside binStart and binEnd.
    page << "<p class=\"note\">" << Count(histogram["count"]) << " " << counted << " from "
         << std::to_string(histogram["min"].get<int64_t>()) << " to " << std::to_string(histogram["max"].get<int64_t>())
         << ", mean " << Number(histogram["mean"].get<double>()) << ", standard deviation "
         << Number(histogram["sd"].get<double>(), "%.2f");
    // Mentioned only when values were left out of the drawing, as the drawn range would otherwise
    // say nothing new.
    if (histogram["below"].get<size_t>() + histogram["above"].get<size_t>() > 0)
        page << "; drawn from " << std::to_string(start) << " to " << std::to_string(end) << ", "
             << Count(histogram["below"]) << " below and " << Count(histogram["above"]) << " above counted apart";
    page << ".</p></figure>\n";
}

/* The limits' figures: one row a limited value. */
void LimitTable(Html &page, const json &figures)
{
    if (!figures["limitsGiven"].get<bool>()) {
        page << "<p id=\"no-limits\">No limits were given (report --limits FILE draws them and counts the modules "
                "outside).</p>\n";
        return;
    }
    page << "<p>Limits from ";
    page.Text(figures["limitsSource"].get<std::string>())
        << ".</p>\n<div class=\"wide\" tabindex=\"0\" role=\"region\" aria-label=\"modules outside the limits\">"
           "<table id=\"limit-table\"><caption class=\"hidden\">Modules outside the limits</caption><thead><tr>"
           "<th scope=\"col\">value</th><th scope=\"col\" class=\"number\">low</th><th scope=\"col\" "
           "class=\"number\">high</th><th scope=\"col\" class=\"number\">modules</th><th scope=\"col\" "
           "class=\"number\">below</th><th scope=\"col\" class=\"number\">above</th><th scope=\"col\" "
           "class=\"number\">Cpk</th></tr></thead><tbody>\n";
    // A histogram without "limit" gets no row, so a limits file for two code points yields a table
    // of two rows.
    auto row = [&](const std::string &name, const json &histogram) {
        if (!histogram.contains("limit"))
            return;
        const json &limit = histogram["limit"];
        page << "<tr>";
        // "%g" drops needless zeros: a limit of 390 shows as "390" and one of 390.5 as "390.5".
        // Missing counts read as 0, but a missing Cpk shows a dash, since 0 would be a real
        // result.
        page.Cell(name)
            .Number(Number(limit["low"].get<double>(), "%g"))
            .Number(Number(limit["high"].get<double>(), "%g"))
            .Number(Count(histogram["count"]))
            .Number(Count(limit.value("below", size_t{ 0 })))
            .Number(Count(limit.value("above", size_t{ 0 })))
            .Number(limit.contains("cpk") && limit["cpk"].is_number() ? Number(limit["cpk"].get<double>(), "%.2f")
                                                                      : std::string("\u2013"));
        page << "</tr>\n";
    };
    // The names use the number stored in each entry, not its position in the array.
    for (const json &point : figures["codes"])
        row("code point " + std::to_string(point["point"].get<size_t>()), point);
    for (const json &word : figures["awbWords"])
        row("white-balance word " + std::to_string(word["word"].get<size_t>()), word);
    page << "</tbody></table></div>\n";
}

// Goes from the limits to one spread per code point and white-balance word, then the ratios, and
// last the checksum differences. The last one counts reads, whereas the spreads before it count
// modules.
void Calibration(Html &page, const json &figures, bool charts)
{
    page << "<section id=\"calibration\" aria-labelledby=\"calibration-title\"><h2 id=\"calibration-title\">"
            "Calibration spread of the passed modules</h2>\n";
    page << "<p class=\"note\">Each module counts once, by its first passed read: copies and re-reads of it are "
            "left out.</p>\n";
    LimitTable(page, figures);
    page << "<div class=\"grid\">\n";
    for (const json &point : figures["codes"]) {
        std::string title = "Code table point " + std::to_string(point["point"].get<size_t>());
        // Every point must have the key "reference", null when there is none, because it is read
        // with operator[] on const data.
        if (point["reference"].is_number())
            title += " (reference " + std::to_string(point["reference"].get<int64_t>()) + ")";
        // The point's number makes the id unique in the page, which both the canvas and its table
        // need.
        Spread(page, "chart-code-" + std::to_string(point["point"].get<size_t>()), title, "code", "modules", point,
               charts);
    }
    for (const json &word : figures["awbWords"])
        Spread(page, "chart-awb-" + std::to_string(word["word"].get<size_t>()),
               "White-balance word " + std::to_string(word["word"].get<size_t>()), "word value", "modules", word,
               charts);
    page << "</div>\n<div class=\"grid\">\n<figure class=\"spread\"><figcaption>White balance: ratios of the three "
            "words</figcaption>\n";
    const json &awb = figures["awb"];
    // Without any ratio the range keys are not read, so they may be absent then.
    if (awb["count"].get<size_t>() == 0) {
        page << "<p class=\"note\">No values.</p>\n";
    } else {
        std::string range = "first / second from " + Number(awb["xMin"].get<double>(), "%.3f") + " to " +
                            Number(awb["xMax"].get<double>(), "%.3f") + ", third / second from " +
                            Number(awb["yMin"].get<double>(), "%.3f") + " to " +
                            Number(awb["yMax"].get<double>(), "%.3f");
        ChartBox(page, "chart-awb", "White-balance ratios of " + Count(awb["count"]) + " modules: " + range, charts);
        page << "<table class=\"chart-data\" id=\"chart-awb-data\"><thead><tr><th scope=\"col\" "
                "class=\"number\">first / second</th><th scope=\"col\" class=\"number\">third / second</th>"
                "<th scope=\"col\" class=\"number\">modules</th></tr></thead><tbody>\n";
        // A cell is an array of three: the first ratio, the second ratio and the number of modules
        // there. [0.512, 0.431, 3] gives the row 0.512, 0.431, 3.
        for (const json &cell : awb["cells"]) {
            page << "<tr>";
            page.Number(Number(cell[0].get<double>(), "%.3f"))
                .Number(Number(cell[1].get<double>(), "%.3f"))
                .Number(Count(cell[2]));
            page << "</tr>\n";
        }
        page << "</tbody></table>\n<p class=\"note\">" << Count(awb["count"]) << " modules: " << range << "</p>\n";
    }
    // Stands outside the branch above, so the note also explains the case in which no module has a
    // ratio at all. The second word is the divisor of both ratios, which is why a 0 there rules
    // them out.
    if (awb["withoutRatio"].get<size_t>() > 0)
        page << "<p class=\"note\">" << Count(awb["withoutRatio"])
             << " passed modules have no white-balance ratio: their second word is 0 or missing.</p>\n";
    page << "</figure>\n";
    Spread(page, "chart-off-by", "How far each bad checksum is off", "stored minus computed checksum", "reads",
           figures["offBy"], charts);
    page << "</div>\n</section>\n";
}

// Lists each repeated serial number once, with its files in the order the figures hold them.
void Repeats(Html &page, const json &figures)
{
    const json &repeats = figures["repeats"];
    page << "<section id=\"repeats\" aria-labelledby=\"repeats-title\"><h2 id=\"repeats-title\">Repeated serial "
            "numbers</h2>\n";
    if (repeats["repeatedInputs"].get<size_t>() == 0) {
        page << "<p id=\"no-repeats\">No serial number repeats.</p>\n</section>\n";
        return;
    }
    // Compares the two JSON numbers directly; they differ only when the list was cut.
    if (repeats["listedRepeatedInputs"] != repeats["repeatedInputs"])
        page << "<p class=\"note\">" << Count(repeats["listedRepeatedInputs"]) << " of "
             << Count(repeats["repeatedInputs"]) << " inputs that repeat a serial number are listed.</p>\n";
    page << "<table id=\"repeat-table\"><thead><tr><th scope=\"col\">serial number</th><th scope=\"col\">files, the "
            "first one first</th></tr></thead><tbody>\n";
    for (const json &repeat : repeats["listed"]) {
        page << "<tr>";
        page.Cell(repeat["serial"].get<std::string>(), "serial");
        page << "<td class=\"file\">";
        // Puts the break between two files and not before the first.
        bool first = true;
        for (const json &file : repeat["files"]) {
            page << (first ? "" : "<br>");
            page.Text(file.get<std::string>());
            first = false;
        }
        page << "</td></tr>\n";
    }
    page << "</tbody></table>\n</section>\n";
}

// Writes the longest table of the page, with the data that filtering by reason needs: each
// option's value is a reason id, and each row carries its ids in data-reasons.
void FailingList(Html &page, const json &figures)
{
    const size_t total = figures["failing"]["total"].get<size_t>();
    // No section at all is written here, as Reasons has already said that every input passed.
    if (total == 0)
        return;
    const json &listed = figures["failing"]["listed"];
    page << "<section id=\"failing-inputs\" aria-labelledby=\"failing-title\"><h2 id=\"failing-title\">Failing "
            "inputs</h2>\n<p class=\"needs-script\"><label>Reason: <select id=\"reason-filter\">"
            "<option value=\"\">every reason</option>";
    for (const json &reason : figures["reasons"]) {
        page << "<option value=\"";
        page.Text(reason["id"].get<std::string>()) << "\">";
        page.Text(reason["label"].get<std::string>()) << "</option>";
    }
    // Starts with the number of listed rows, which is right as long as no reason is chosen.
    page << "</select></label> <span class=\"note\"><span id=\"failing-shown\">" << Count(listed.size())
         << "</span> shown; a heading's button sorts by its column</span> <button type=\"button\" class=\"download\" "
            "data-table=\"failing\" data-file=\"failing.csv\">Download the listed inputs as CSV</button></p>\n";
    if (listed.size() < total)
        page << "<p class=\"note\" id=\"failing-cut\">The first " << Count(listed.size()) << " of " << Count(total)
             << " failing inputs are listed, to keep the page small; report --csv-dir DIR writes every one, and the "
                "batch's JSON lines hold them all.</p>\n";
    page << "<table id=\"failing\" class=\"sortable\"><caption class=\"hidden\">Failing inputs</caption><thead><tr>"
            "<th scope=\"col\">file</th><th scope=\"col\">outcome</th><th scope=\"col\">reasons</th>"
            "<th scope=\"col\">serial number</th></tr></thead><tbody>\n";
    // Two texts are built from the same ids: one joined by spaces for data-reasons, so an id must
    // not contain a space, and one joined by commas for reading.
    for (const json &row : listed) {
        std::string ids, shown;
        for (const json &reason : row["reasons"]) {
            std::string id = reason.get<std::string>();
            ids += (ids.empty() ? "" : " ") + id;
            shown += (shown.empty() ? "" : ", ") + id;
            // The reason for not judging an input gets its explanation behind it, in the visible
            // text only; data-reasons keeps the bare id. "notJudged" has to be in every row, null
            // when there is nothing to explain.
            if (id == kReasons[kNotJudgedReason].id && row["notJudged"].is_string())
                shown += ": " + row["notJudged"].get<std::string>();
        }
        page << "<tr data-reasons=\"";
        page.Text(ids) << "\"><td class=\"file\">";
        page.Text(row["file"].get<std::string>()) << "</td>";
        // The outcome is the same word in each row because only failing inputs are listed; a row
        // that was not judged differs by its reason.
        page.Cell("failed").Cell(shown).Cell(row["serial"].get<std::string>(), "serial");
        page << "</tr>\n";
    }
    page << "</tbody></table>\n</section>\n";
}

/* A chart's label: a long name's end, cut where a character begins (the table has it whole). */
std::string Tail(const std::string &name)
{
    if (name.size() <= kChartLabelBytes)
        return name;
    // Bytes of the form 10xxxxxx continue a character. For a name of 70 bytes the cut falls at
    // index 10; if an "é" (C3 A9) lies across it, A9 is skipped and the label starts at 11.
    // Cutting there anyway would leave invalid UTF-8.
    size_t start = name.size() - kChartLabelBytes;
    while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80)
        ++start;
    return "\u2026" + name.substr(start);
}

/* The figures the charts are drawn from: no list of inputs, and the worst folders only. */
json ChartData(const json &figures)
{
    // Works on a copy, since the tables are written from the full figures and must not lose their
    // rows.
    json data = figures;
    // Drops only the list; the total stays in the data block.
    data["failing"].erase("listed");
    data.erase("repeats");
    json &folders = data["folders"]["listed"];
    if (folders.size() > kFolderChartBars)
        folders.erase(folders.begin() + kFolderChartBars, folders.end());
    // Shortened after the cut, so just the folders that are kept are touched.
    for (json &folder : folders)
        folder["folder"] = Tail(folder["folder"].get<std::string>());
    return data;
}

/* Characters that show as nothing, as a space or as another order of the text around them. */
bool Hides(uint32_t point)
{
    // In order: zero-width characters and direction marks, line and paragraph separators with the
    // direction overrides, the word joiner up to the direction isolates, then the byte order mark,
    // the no-break space and the soft hyphen.
    return (point >= 0x200B && point <= 0x200F) || (point >= 0x2028 && point <= 0x202E) ||
           (point >= 0x2060 && point <= 0x2069) || point == 0xFEFF || point == 0x00A0 || point == 0x00AD;
}

} /* namespace */

/*
 * \brief The batch's page: the run and its figures first, then the lots, the
 * reasons and the spreads, the long list of failing inputs last
 *
 * Numbers and tables are plain HTML, and every chart's figures stand beside
 * it as a table that shows where no chart is drawn. Every text from the batch
 * is escaped, in the markup and in the data block alike, so a file named like
 * markup shows as its name and runs nothing.
 */
std::string ReportPage::Render(const json &figures, const std::vector<PageSource> &sources, std::time_t written)
{
    // Decides once for the whole page; the sections pass it on to ChartBox, and the scripts and
    // the footer at the end follow it too.
    const bool charts = !kReportChartJs.empty();
    Html page;
    // The policy forbids loading anything from elsewhere except images given as data: URLs, while
    // inline scripts and styles may run. An asset that is added as a link instead of being inlined
    // would therefore not load.
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
            "<title>Shift report: "
         << Count(figures["inputs"]) << " reads, " << Percent(figures["yield"].get<double>())
         << " passed</title>\n<style>\n"
         << kReportPageStyle << "</style>\n</head>\n<body>\n";
    RunHeader(page, figures, sources, written);
    page << "<main>\n";
    /* A stream cut short or interrupted says so first: its records are not the whole batch. */
    if (const auto notices = figures.find("notices"); notices != figures.end() && !notices->empty()) {
        // The brackets in the loop are needed, because a member call binds tighter than << and
        // would otherwise be applied to the literal.
        page << "<section id=\"notices\" role=\"alert\">\n";
        for (const json &notice : *notices)
            (page << "<p>").Text(notice.get<std::string>()) << "</p>\n";
        page << "</section>\n";
    }
    if (!charts)
        page << "<p class=\"note\" id=\"no-charts\">This camhost was built without Chart.js: the page has its "
                "figures and tables but no charts.</p>\n";
    ShiftFigures(page, figures);
    Lots(page, figures, charts);
    LineHistory(page, figures, charts);
    Reasons(page, figures, charts);
    Calibration(page, figures, charts);
    Repeats(page, figures);
    FailingList(page, figures);
    page << "</main>\n<footer>Written by camhost report.";
    if (charts) {
        page << " Charts drawn by the inlined ";
        page.Text(ChartJsNotice()) << ".";
    }
    // A block of this type is not run by the browser. It stands before the scripts because an
    // inline script runs as soon as it is parsed and finds only what precedes it.
    page << "</footer>\n<script type=\"application/json\" id=\"batch-data\">" << ScriptJson(ChartData(figures))
         << "</script>\n";
    // Must come before the page's own script, which could not use Chart.js otherwise.
    if (charts)
        page << "<script>\n" << kReportChartJs << "\n</script>\n";
    page << "<script>\n" << kReportPageScript << "</script>\n</body>\n</html>\n";
    // Out() returns a reference, so a plain return would copy the text. The move is fine because
    // page ends here.
    return std::move(page.Out());
}

// Works for element content and for quoted attributes alike, since both kinds of quote are
// replaced. All five characters are ASCII, so the bytes of longer UTF-8 characters pass unchanged.
// Apply it once only: a second pass would turn "&lt;" into "&amp;lt;".
std::string ReportPage::Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

/*
 * \brief \a value as JSON text that may stand inside a script element
 *
 * No "</script", "<!--" or "]]>" can appear once <, > and & are \u escapes,
 * and U+2028 and U+2029 are escaped too, for readers that take the block for
 * script.
 */
std::string ReportPage::ScriptJson(const json &value)
{
    // No indentation, and characters beyond ASCII stay as UTF-8. The replace handler puts U+FFFD
    // in place of invalid bytes, where the default would throw and lose the page.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    // JSON uses <, > and & only inside strings, so an escape in their place parses back to the
    // same value.
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                 (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // In UTF-8 these two are E2 80 A8 and E2 80 A9, so the third byte decides which escape
            // is written.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips the two remaining bytes of the character; the loop's own step takes the first.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

/*
 * \brief A name as the page shows it, so that two names never look alike
 *
 * As a text report shows it (control characters and bytes that are not UTF-8
 * as \n, \xNN ..., a backslash doubled so that no escape can be forged), and
 * characters that show as nothing or as a space, or reorder the
 * text (line and paragraph separators, zero-width and direction marks, a
 * no-break space) as \u{XXXX}.
 */
std::string ReportPage::Shown(std::string_view bytes)
{
    // Printable comes first, so the decoding below meets whole UTF-8 characters and no stray
    // bytes. The result is still plain text, not markup, and must be escaped before it goes into
    // the page.
    const std::string printable = Printable(bytes);
    std::string out;
    out.reserve(printable.size());
    for (size_t at = 0; at < printable.size();) {
        const auto lead = static_cast<unsigned char>(printable[at]);
        // The first byte tells the length: E2 lies between E0 and F0, so three bytes. Shifting 7F
        // by the length leaves the bits that belong to the character, 1F, 0F or 07 for two, three
        // or four bytes.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length && at + i < printable.size(); ++i)
            point = (point << 6) | (static_cast<unsigned char>(printable[at + i]) & 0x3F);
        if (Hides(point)) {
            char escape[16];
            std::snprintf(escape, sizeof(escape), "\\u{%04X}", static_cast<unsigned>(point));
            out += escape;
        } else {
            out.append(printable, at, length);
        }
        // Steps over the whole character, so that the next round starts at a first byte again.
        at += length;
    }
    return out;
}

} /* namespace CamTools */
