// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Writes a batch's figures as one self-contained HTML page.
#include "page/ReportPage.h"

#include <cstdio>

#include "record/BatchRecord.h"
#include "page/ReportAssets.h"

namespace CamTools {

namespace {

using json = nlohmann::json;

/* How many of the worst folders the chart shows (the table lists more). */
constexpr size_t kFolderChartBars = 30;
/* The bytes of a folder's name a chart label keeps. */
constexpr size_t kChartLabelBytes = 60;

std::string Count(const json &value)
{
    return std::to_string(value.get<size_t>());
}

std::string Percent(double share)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f %%", 100.0 * share);
    return text;
}

std::string Share(size_t part, size_t whole)
{
    return whole == 0 ? "" : Percent(static_cast<double>(part) / static_cast<double>(whole));
}

/* Ids with their counts (BatchAggregate's ranked lists): "a (3), b (1), 2 others (2)". */
std::string RankedText(const json &counts, bool withCounts)
{
    std::string text;
    for (const json &entry : counts) {
        text += text.empty() ? "" : ", ";
        if (entry.contains("others")) {
            text += Count(entry["others"]) + " others";
        } else {
            std::string name = entry["id"].get<std::string>();
            text += name.empty() ? std::string("none") : name;
        }
        if (withCounts)
            text += " (" + Count(entry["inputs"]) + ")";
    }
    return text;
}

/* The leading comment of Chart.js: its version, copyright and licence, kept with the copy. */
std::string ChartJsNotice()
{
    size_t end = kReportChartJs.find("*/");
    if (kReportChartJs.rfind("/*", 0) != 0 || end == std::string_view::npos)
        return "Chart.js, MIT License";
    std::string notice;
    for (char c : kReportChartJs.substr(2, end - 2)) {
        if (c == '*' || c == '!')
            continue;
        notice += c == '\n' ? ' ' : c;
    }
    size_t first = notice.find_first_not_of(' '), last = notice.find_last_not_of(' ');
    return first == std::string::npos ? notice : notice.substr(first, last - first + 1);
}

class Html {
public:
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
    Html &Cell(std::string_view text, bool number = false)
    {
        out_ += number ? "<td class=\"number\">" : "<td>";
        Text(text);
        out_ += "</td>";
        return *this;
    }
    std::string &Out() { return out_; }

private:
    std::string out_;
};

void Glance(Html &page, const json &figures, const std::vector<std::string> &sources)
{
    page << "<section id=\"glance\"><h2>The batch at a glance</h2>\n<table class=\"glance\">\n";
    auto row = [&](const char *label, const char *id, const std::string &value, const char *cls = "number") {
        page << "<tr><th>" << label << "</th><td id=\"" << id << "\" class=\"" << cls << "\">";
        page.Text(value) << "</td></tr>\n";
    };
    row("inputs", "inputs", Count(figures["inputs"]));
    row("passed", "passed", Count(figures["passed"]));
    row("failed", "failed", Count(figures["failed"]));
    row("of them not judged", "not-judged", Count(figures["notJudged"]));
    row("yield (passed of all inputs)", "yield", Percent(figures["yield"].get<double>()), "number yield");
    const json &modules = figures["modules"];
    row("modules", "modules", Count(modules["modules"]));
    row("first-pass yield (modules whose first read passed)", "first-pass-yield",
        Percent(modules["firstPassYield"].get<double>()), "number yield");
    row("final yield (modules whose last read passed)", "final-yield", Percent(modules["finalYield"].get<double>()),
        "number yield");
    row("retests (failed at first, passed at last)", "retests", Count(modules["retests"]));
    page << "</table>\n<table>\n";
    const json &span = figures["timeSpan"];
    row("file times", "time-span",
        span.is_null() ? std::string("unknown")
                       : span["first"].get<std::string>() + " to " + span["last"].get<std::string>(),
        "ids");
    auto ids = [&](const char *label, const char *id, const json &counts) {
        row(label, id, RankedText(counts, counts.size() > 1), "ids");
    };
    ids("camhost build id", "camhost-build-ids", figures["camhostBuildIds"]);
    ids("plug-in build id", "plugin-build-ids", figures["pluginBuildIds"]);
    std::string from;
    if (figures.contains("runs")) {
        for (const json &run : figures["runs"])
            from += (from.empty() ? "" : ", ") + run["source"].get<std::string>() + " (" + Count(run["records"]) +
                    " records)";
    } else {
        for (const std::string &source : sources)
            from += (from.empty() ? "" : ", ") + (source == "-" ? std::string("standard input") : source);
    }
    row(figures.contains("runs") && figures["runs"].size() > 1 ? "runs combined" : "read from", "sources", from,
        "file");
    if (figures["sameFileNames"].get<size_t>() > 0)
        row("further names of a file judged once", "same-file-names", Count(figures["sameFileNames"]));
    page << "</table>\n</section>\n";
}

void Failures(Html &page, const json &figures, bool charts)
{
    const size_t total = figures["failing"]["total"].get<size_t>();
    page << "<section id=\"failures\"><h2>Failures by reason</h2>\n";
    if (total == 0) {
        page << "<p id=\"no-failures\">Every input passed.</p>\n</section>\n";
        return;
    }
    if (charts)
        page << "<div class=\"chart\"><canvas id=\"chart-reasons\" role=\"img\" "
                "aria-label=\"Failing inputs by reason\"></canvas></div>\n";
    page << "<table id=\"reason-table\"><thead><tr><th>reason</th><th class=\"number\">inputs</th>"
            "<th class=\"number\">share of failing inputs</th></tr></thead><tbody>\n";
    for (const json &reason : figures["reasons"]) {
        page << "<tr data-reason=\"";
        page.Text(reason["id"].get<std::string>()) << "\">";
        page.Cell(reason["label"].get<std::string>())
            .Cell(Count(reason["inputs"]), true)
            .Cell(Share(reason["inputs"].get<size_t>(), total), true);
        page << "</tr>\n";
    }
    page << "</tbody></table>\n";
    if (!figures["notJudgedWhy"].empty()) {
        page << "<p>Not judged: ";
        page.Text(RankedText(figures["notJudgedWhy"], true)) << "</p>\n";
    }

    const json &listed = figures["failing"]["listed"];
    page << "<h3>Failing inputs</h3>\n<p><label>Reason: <select id=\"reason-filter\">"
            "<option value=\"\">every reason</option>";
    for (const json &reason : figures["reasons"]) {
        page << "<option value=\"";
        page.Text(reason["id"].get<std::string>()) << "\">";
        page.Text(reason["label"].get<std::string>()) << "</option>";
    }
    page << "</select></label> <span class=\"note\"><span id=\"failing-shown\">" << std::to_string(listed.size())
         << "</span> shown; click a heading to sort</span></p>\n";
    if (listed.size() < total)
        page << "<p class=\"note\" id=\"failing-cut\">The first " << std::to_string(listed.size()) << " of "
             << std::to_string(total) << " failing inputs are listed; the batch's JSON lines hold every one.</p>\n";
    page << "<table id=\"failing\" class=\"sortable\"><thead><tr><th>file</th><th>outcome</th><th>reasons</th>"
            "<th>serial number</th></tr></thead><tbody>\n";
    for (const json &row : listed) {
        std::string ids, shown;
        for (const json &reason : row["reasons"]) {
            std::string id = reason.get<std::string>();
            ids += (ids.empty() ? "" : " ") + id;
            shown += (shown.empty() ? "" : ", ") + id;
            if (id == kReasons[kNotJudgedReason].id && row["notJudged"].is_string())
                shown += ": " + row["notJudged"].get<std::string>();
        }
        page << "<tr data-reasons=\"";
        page.Text(ids) << "\"><td class=\"file\">";
        page.Text(row["file"].get<std::string>()) << "</td>";
        page.Cell("failed").Cell(shown).Cell(row["serial"].get<std::string>());
        page << "</tr>\n";
    }
    page << "</tbody></table>\n</section>\n";
}

void Folders(Html &page, const json &figures, bool charts)
{
    const json &listed = figures["folders"]["listed"];
    const size_t total = figures["folders"]["total"].get<size_t>();
    page << "<section id=\"folders\"><h2>Yield by folder, worst first</h2>\n";
    if (charts)
        page << "<div class=\"chart\"><canvas id=\"chart-folders\" role=\"img\" "
                "aria-label=\"Yield of the worst folders\"></canvas></div>\n";
    if (listed.size() < total)
        page << "<p class=\"note\">The worst " << std::to_string(listed.size()) << " of " << std::to_string(total)
             << " folders are listed.</p>\n";
    page << "<table id=\"folder-table\" class=\"sortable\"><thead><tr><th>folder</th><th class=\"number\">inputs</th>"
            "<th class=\"number\">passed</th><th class=\"number\">failed</th><th class=\"number\">not judged</th>"
            "<th class=\"number\">yield</th></tr></thead><tbody>\n";
    for (const json &folder : listed) {
        page << "<tr><td class=\"file\">";
        page.Text(folder["folder"].get<std::string>()) << "</td>";
        page.Cell(Count(folder["inputs"]), true)
            .Cell(Count(folder["passed"]), true)
            .Cell(Count(folder["failed"]), true)
            .Cell(Count(folder["notJudged"]), true)
            .Cell(Share(folder["passed"].get<size_t>(), folder["inputs"].get<size_t>()), true);
        page << "</tr>\n";
    }
    page << "</tbody></table>\n</section>\n";
}

void Spread(Html &page, const std::string &id, const std::string &title, const json &histogram, bool charts)
{
    page << "<div><h3>";
    page.Text(title) << "</h3>\n";
    if (histogram["count"].get<size_t>() == 0) {
        page << "<p class=\"note\">No values.</p></div>\n";
        return;
    }
    if (charts)
        page << "<div class=\"chart small\"><canvas id=\"" << id << "\" role=\"img\"></canvas></div>\n";
    char mean[32];
    std::snprintf(mean, sizeof(mean), "%.1f", histogram["mean"].get<double>());
    page << "<p class=\"note\">" << Count(histogram["count"]) << " values from "
         << std::to_string(histogram["min"].get<int64_t>()) << " to " << std::to_string(histogram["max"].get<int64_t>())
         << ", mean " << mean << "</p></div>\n";
}

void Calibration(Html &page, const json &figures, bool charts)
{
    page << "<section id=\"calibration\"><h2>Calibration spread of the passed modules</h2>\n<div class=\"grid\">\n";
    for (const json &point : figures["codes"]) {
        std::string title = "code table point " + std::to_string(point["point"].get<size_t>());
        if (point["reference"].is_number())
            title += " (reference " + std::to_string(point["reference"].get<int64_t>()) + ")";
        Spread(page, "chart-code-" + std::to_string(point["point"].get<size_t>()), title, point, charts);
    }
    page << "</div>\n<div class=\"grid\">\n<div><h3>White balance: ratios of the three words</h3>\n";
    const json &awb = figures["awb"];
    if (awb["count"].get<size_t>() == 0) {
        page << "<p class=\"note\">No values.</p>\n";
    } else {
        if (charts)
            page << "<div class=\"chart\"><canvas id=\"chart-awb\" role=\"img\"></canvas></div>\n";
        char range[160];
        std::snprintf(range, sizeof(range), "first / second from %.3f to %.3f, third / second from %.3f to %.3f",
                      awb["xMin"].get<double>(), awb["xMax"].get<double>(), awb["yMin"].get<double>(),
                      awb["yMax"].get<double>());
        page << "<p class=\"note\">" << Count(awb["count"]) << " modules: " << range << "</p>\n";
    }
    if (awb["withoutRatio"].get<size_t>() > 0)
        page << "<p class=\"note\">" << Count(awb["withoutRatio"])
             << " passed modules have no white-balance ratio: their second word is 0 or missing.</p>\n";
    page << "</div>\n";
    Spread(page, "chart-off-by", "How far each bad checksum is off", figures["offBy"], charts);
    page << "</div>\n</section>\n";
}

void Repeats(Html &page, const json &figures)
{
    const json &repeats = figures["repeats"];
    page << "<section id=\"repeats\"><h2>Repeated serial numbers</h2>\n";
    if (repeats["repeatedInputs"].get<size_t>() == 0) {
        page << "<p id=\"no-repeats\">No serial number repeats.</p>\n</section>\n";
        return;
    }
    if (repeats["listedRepeatedInputs"] != repeats["repeatedInputs"])
        page << "<p class=\"note\">" << Count(repeats["listedRepeatedInputs"]) << " of "
             << Count(repeats["repeatedInputs"]) << " inputs that repeat a serial number are listed.</p>\n";
    page << "<table id=\"repeat-table\"><thead><tr><th>serial number</th><th>files, the first one first</th>"
            "</tr></thead><tbody>\n";
    for (const json &repeat : repeats["listed"]) {
        page << "<tr>";
        page.Cell(repeat["serial"].get<std::string>());
        page << "<td class=\"file\">";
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

/* A chart's label: a long name's end, cut where a character begins (the table has it whole). */
std::string Tail(const std::string &name)
{
    if (name.size() <= kChartLabelBytes)
        return name;
    size_t start = name.size() - kChartLabelBytes;
    while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80)
        ++start;
    return "\u2026" + name.substr(start);
}

/* The figures the charts are drawn from: no list of inputs, and the worst folders only. */
json ChartData(const json &figures)
{
    json data = figures;
    data["failing"].erase("listed");
    data.erase("repeats");
    json &folders = data["folders"]["listed"];
    if (folders.size() > kFolderChartBars)
        folders.erase(folders.begin() + kFolderChartBars, folders.end());
    for (json &folder : folders)
        folder["folder"] = Tail(folder["folder"].get<std::string>());
    return data;
}

} /* namespace */

/*
 * \brief The batch's page: numbers and tables as plain HTML, charts drawn by
 * the inlined Chart.js from a JSON data block
 *
 * Every text from the batch is escaped, in the markup and in the data block
 * alike, so a file named like markup shows as its name and runs nothing.
 */
std::string ReportPage::Render(const json &figures, const std::vector<std::string> &sources)
{
    const bool charts = !kReportChartJs.empty();
    Html page;
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
            "<title>Batch report: "
         << Count(figures["inputs"]) << " inputs, " << Percent(figures["yield"].get<double>())
         << " passed</title>\n<style>\n"
         << kReportPageStyle << "</style>\n</head>\n<body>\n<h1>Batch report</h1>\n";
    /* A stream cut short or interrupted says so first: its records are not the whole batch. */
    if (const auto notices = figures.find("notices"); notices != figures.end() && !notices->empty()) {
        page << "<section id=\"notices\" role=\"alert\" style=\"border: 2px solid #b00; background: #fee; "
                "padding: 0.25em 1em\">\n";
        for (const json &notice : *notices)
            (page << "<p>").Text(notice.get<std::string>()) << "</p>\n";
        page << "</section>\n";
    }
    if (!charts)
        page << "<p class=\"note\" id=\"no-charts\">This camhost was built without Chart.js: the page has its "
                "figures and tables but no charts.</p>\n";
    Glance(page, figures, sources);
    Failures(page, figures, charts);
    Folders(page, figures, charts);
    Calibration(page, figures, charts);
    Repeats(page, figures);
    page << "<footer>Written by camhost report.";
    if (charts) {
        page << " Charts drawn by the inlined ";
        page.Text(ChartJsNotice()) << ".";
    }
    page << "</footer>\n<script type=\"application/json\" id=\"batch-data\">" << ScriptJson(ChartData(figures))
         << "</script>\n";
    if (charts)
        page << "<script>\n" << kReportChartJs << "\n</script>\n";
    page << "<script>\n" << kReportPageScript << "</script>\n</body>\n</html>\n";
    return std::move(page.Out());
}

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
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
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
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} /* namespace CamTools */
