// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The figures of a batch report: counts, reasons, folders, calibration spread, repeats.
#include "page/BatchAggregate.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "page/ReportPage.h"
#include "record/CsvWriter.h"
#include "support/TextBytes.h"

namespace CamTools {

namespace {

using json = nlohmann::json;

/*
 * What the lists may take of the page, in bytes of their text once written
 * as HTML: beyond that an entry is counted but not listed, so a batch of any
 * size (or of very long names) gives a page of bounded size.
 */
constexpr size_t kFailingBudget = size_t{ 700 } * 1024;
constexpr size_t kFolderBudget = size_t{ 200 } * 1024;
constexpr size_t kRepeatBudget = size_t{ 200 } * 1024;
/* What every listed row costs beyond its texts: tags, counts, the attributes. */
constexpr size_t kRowOverhead = 120;

/* At most this many bins of a histogram; fewer when the values span fewer integers. */
constexpr int64_t kHistogramBins = 30;
/*
 * The range a histogram draws: from the 0.5th to the 99.5th percentile, and
 * no further than kFenceIqrs quartile spans beyond the quartiles, so that a
 * few blank dumps (codes of 0 or 65535) cannot squeeze the real spread into
 * one bar. The values outside are counted at each end.
 */
constexpr double kLowPercentile = 0.005, kHighPercentile = 0.995;
constexpr double kFenceIqrs = 3.0;
constexpr int kAwbCells = 40; /* cells along each axis of the white-balance grid */

/*
 * A folder's loss (the share of its inputs that did not pass) as a step of
 * colour, darker as the loss grows: the page's style sheet has one colour a
 * step. Step 0 is no loss at all.
 */
constexpr double kLossSteps[] = { 0.0, 0.01, 0.05, 0.15, 0.40 };

int LossStep(size_t passed, size_t inputs)
{
    if (inputs == 0 || passed == inputs)
        return 0;
    const double loss = static_cast<double>(inputs - passed) / static_cast<double>(inputs);
    int step = 0;
    for (double floor : kLossSteps)
        step += loss > floor ? 1 : 0;
    return step;
}

/* The bytes \a text takes in HTML, its specials escaped. */
size_t HtmlLength(const std::string &text)
{
    size_t length = text.size();
    for (char c : text) {
        if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'')
            length += 5;
    }
    return length;
}

/* The parent folder of an input as given: a tray, a day, a line. */
std::string Folder(const std::string &file)
{
    size_t slash = file.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return file.substr(0, slash);
}

/* The value at share \a at of the sorted \a values, rounded towards the middle. */
int64_t Percentile(const std::vector<int32_t> &sorted, double at, bool low)
{
    const double index = at * static_cast<double>(sorted.size() - 1);
    return sorted[static_cast<size_t>(low ? std::ceil(index) : std::floor(index))];
}

/*
 * \brief The histogram of integer \a values over a robust range, with the
 * values below and above it counted, and the figures against \a limit
 *
 * Bins are whole numbers wide and start at an integer, so that each value
 * falls in one bin of integers; when the values span few integers, every
 * integer has a bin of its own.
 */
json Histogram(std::vector<int32_t> values, const std::optional<CalibrationLimits::Limit> &limit)
{
    json out = { { "count", values.size() } };
    if (limit)
        out["limit"] = { { "low", limit->low }, { "high", limit->high } };
    if (values.empty())
        return out;
    std::sort(values.begin(), values.end());
    const int64_t min = values.front(), max = values.back();
    int64_t low = min, high = max;
    if (max - min + 1 > kHistogramBins) {
        const int64_t q1 = Percentile(values, 0.25, false), q3 = Percentile(values, 0.75, true);
        const double fence = kFenceIqrs * static_cast<double>(std::max<int64_t>(q3 - q1, 1));
        low = std::max({ min, Percentile(values, kLowPercentile, false),
                         static_cast<int64_t>(std::floor(static_cast<double>(q1) - fence)) });
        high = std::min({ max, Percentile(values, kHighPercentile, true),
                          static_cast<int64_t>(std::ceil(static_cast<double>(q3) + fence)) });
    }
    const int64_t width = std::max<int64_t>(1, (high - low + kHistogramBins) / kHistogramBins);
    const int64_t binCount = (high - low) / width + 1;
    const int64_t end = low + binCount * width - 1; /* the last bin's last integer */
    std::vector<size_t> bins(static_cast<size_t>(binCount));
    size_t below = 0, above = 0;
    double sum = 0.0;
    for (int32_t value : values) {
        sum += value;
        if (value < low)
            ++below;
        else if (value > end)
            ++above;
        else
            ++bins[static_cast<size_t>((value - low) / width)];
    }
    const double count = static_cast<double>(values.size());
    const double mean = sum / count;
    double squares = 0.0;
    for (int32_t value : values)
        squares += (value - mean) * (value - mean);
    const double sd = values.size() > 1 ? std::sqrt(squares / (count - 1)) : 0.0;
    out["min"] = min;
    out["max"] = max;
    out["mean"] = mean;
    out["sd"] = sd;
    out["binStart"] = low;
    out["binWidth"] = width;
    out["binEnd"] = end;
    out["bins"] = bins;
    out["below"] = below;
    out["above"] = above;
    if (limit) {
        const auto under = static_cast<size_t>(
            std::lower_bound(values.begin(), values.end(), limit->low, [](int32_t v, double l) { return v < l; }) -
            values.begin());
        const auto over = static_cast<size_t>(
            values.end() -
            std::upper_bound(values.begin(), values.end(), limit->high, [](double h, int32_t v) { return h < v; }));
        json &figures = out["limit"];
        figures["below"] = under;
        figures["above"] = over;
        /* Cpk: the distance of the mean to the nearer limit, in three standard deviations. */
        figures["cpk"] = sd > 0.0 ? json(std::min(limit->high - mean, mean - limit->low) / (3.0 * sd)) : json();
    }
    return out;
}

/* How many ids (build ids, reasons not judged) are named; the rest are counted as one. */
constexpr size_t kRankedShown = 8;

/* Counts of a map as [{id, inputs}], most first; beyond kRankedShown one {others, inputs}. */
json Ranked(const std::map<std::string, size_t> &counts)
{
    std::vector<std::pair<std::string, size_t>> ranked(counts.begin(), counts.end());
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    json out = json::array();
    size_t others = 0, otherInputs = 0;
    for (const auto &[id, count] : ranked) {
        if (out.size() < kRankedShown) {
            out.push_back({ { "id", id }, { "inputs", count } });
        } else {
            ++others;
            otherInputs += count;
        }
    }
    if (others > 0)
        out.push_back({ { "others", others }, { "inputs", otherInputs } });
    return out;
}

std::string ReasonIds(const std::vector<size_t> &reasons)
{
    std::string ids;
    for (size_t reason : reasons)
        ids += (ids.empty() ? "" : " ") + std::string(kReasons[reason].id);
    return ids;
}

} /* namespace */

void BatchAggregate::Add(const BatchRecord &record)
{
    ++inputs_;
    sameFileNames_ += record.sameFileAs;
    for (size_t reason : record.reasons)
        ++reasonCounts_[reason];
    bool notJudged = record.notJudged.has_value();
    if (record.passed)
        ++passed_;
    if (notJudged) {
        ++notJudged_;
        ++notJudgedWhy_[*record.notJudged];
    }
    ++camhostBuildIds_[record.camhostBuildId.value_or("")];
    ++pluginBuildIds_[record.pluginBuildId.value_or("")];
    if (record.fileTime) {
        if (firstTime_.empty() || *record.fileTime < firstTime_)
            firstTime_ = *record.fileTime;
        if (*record.fileTime > lastTime_)
            lastTime_ = *record.fileTime;
    }

    const std::string &exact = record.fileExact;
    /* Shown only where it is listed: escaping every passed module's serial number costs a tenth of a read. */
    auto shownSerial = [&] { return ReportPage::Shown(record.serialText.value_or(record.serialHex.value_or(""))); };
    if (!record.passed) {
        const std::string serial = shownSerial();
        ++failingTotal_;
        const std::string shown = ReportPage::Shown(exact);
        size_t bytes = kRowOverhead + HtmlLength(shown) + HtmlLength(serial) + 24 * record.reasons.size();
        if (failingBytes_ + bytes <= kFailingBudget) {
            failingBytes_ += bytes;
            json reasons = json::array();
            for (size_t reason : record.reasons)
                reasons.push_back(kReasons[reason].id);
            failing_.push_back({ { "file", shown },
                                 { "reasons", std::move(reasons) },
                                 { "notJudged", record.notJudged ? json(*record.notJudged) : json() },
                                 { "serial", serial } });
        }
        if (keepFailingCsv_)
            failingCsv_ += CsvWriter::Line({ record.file, IsValidUtf8(exact) ? std::string() : ToHex(exact),
                                             ReasonIds(record.reasons), record.notJudged.value_or(""),
                                             record.serialText.value_or(""), record.serialHex.value_or("") });
    }

    std::string folderName = Folder(exact);
    FolderCounts &folder = folders_[folderName];
    if (folder.inputs == 0)
        folder.shown = ReportPage::Shown(folderName);
    ++folder.inputs;
    folder.passed += record.passed ? 1 : 0;
    folder.notJudged += notJudged ? 1 : 0;
    for (size_t reason : record.reasons)
        ++folder.reasons[reason];

    /* The spread counts each module once, at its first passed read: a copy or a re-read would weigh it twice. */
    if (record.passed && record.firstPassedRead) {
        for (size_t point = 0; point < BatchRecord::kCodePoints; ++point) {
            if (record.codes[point])
                codes_[point].push_back(static_cast<int32_t>(*record.codes[point]));
            if (!references_[point])
                references_[point] = record.references[point];
        }
        for (size_t word = 0; word < BatchRecord::kAwbWords; ++word) {
            if (record.awb[word])
                awbWords_[word].push_back(static_cast<int32_t>(*record.awb[word]));
        }
        if (record.awb[0] && record.awb[1] && record.awb[2] && *record.awb[1] != 0) {
            awbX_.push_back(static_cast<float>(*record.awb[0]) / static_cast<float>(*record.awb[1]));
            awbY_.push_back(static_cast<float>(*record.awb[2]) / static_cast<float>(*record.awb[1]));
        } else if (record.awb[1]) {
            ++awbWithoutRatio_;
        }
    }
    if (record.checksumTested && record.offBy && *record.offBy != 0)
        offBy_.push_back(static_cast<int32_t>(*record.offBy));

    if (record.duplicateOf) {
        ++repeatFiles_;
        const std::string serial = shownSerial();
        const std::string first = ReportPage::Shown(record.duplicateOfExact.value_or(*record.duplicateOf));
        const std::string shown = ReportPage::Shown(exact);
        size_t bytes = kRowOverhead + HtmlLength(shown) + HtmlLength(first) + HtmlLength(serial);
        auto known = repeats_.find(first);
        if (repeatBytes_ + bytes <= kRepeatBudget) {
            repeatBytes_ += bytes;
            if (known == repeats_.end())
                known = repeats_.emplace(first, Repeat{ serial, {} }).first;
            known->second.files.push_back(shown);
        }
    }
}

/*
 * \brief The figures of the batch, the data the page is written from
 *
 * Inputs (reads) split into passed and failed, as in camhost inspect's
 * summary; the not judged (the station could not judge them) are among the
 * failed, counted apart too. The yield is the passed share of every input,
 * since an input not judged is no module known to be good. Modules: how
 * many, and their first-pass and final yields.
 */
json BatchAggregate::Figures(const CalibrationLimits &limits) const
{
    json out;
    auto share = [](size_t part, size_t whole) {
        return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
    };
    out["inputs"] = inputs_;
    out["passed"] = passed_;
    out["failed"] = inputs_ - passed_;
    out["notJudged"] = notJudged_;
    out["yield"] = share(passed_, inputs_);
    out["modules"] = { { "modules", modules_.modules },
                       { "firstPassPassed", modules_.firstPassPassed },
                       { "finalPassed", modules_.finalPassed },
                       { "retests", modules_.retests },
                       { "firstPassYield", share(modules_.firstPassPassed, modules_.modules) },
                       { "finalYield", share(modules_.finalPassed, modules_.modules) } };
    out["sameFileNames"] = sameFileNames_;
    out["timeSpan"] = firstTime_.empty() ? json() : json{ { "first", firstTime_ }, { "last", lastTime_ } };
    out["camhostBuildIds"] = Ranked(camhostBuildIds_);
    out["pluginBuildIds"] = Ranked(pluginBuildIds_);

    /* Reasons, most first; an input may have several, so occurrences may outnumber failing inputs. */
    std::vector<size_t> order(std::size(kReasons));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return reasonCounts_[a] > reasonCounts_[b]; });
    const size_t occurrences = std::accumulate(reasonCounts_.begin(), reasonCounts_.end(), size_t{ 0 });
    json reasons = json::array();
    size_t running = 0;
    for (size_t reason : order) {
        if (reasonCounts_[reason] == 0)
            continue;
        running += reasonCounts_[reason];
        reasons.push_back({ { "id", kReasons[reason].id },
                            { "label", kReasons[reason].label },
                            { "inputs", reasonCounts_[reason] },
                            { "cumulative", static_cast<double>(running) / static_cast<double>(occurrences) } });
    }
    out["reasons"] = std::move(reasons);
    out["reasonOccurrences"] = occurrences;
    out["notJudgedWhy"] = Ranked(notJudgedWhy_);
    out["failing"] = { { "total", failingTotal_ }, { "listed", failing_ } };

    /* Worst first: the lowest yield, then the most inputs that did not pass. */
    std::vector<std::pair<const std::string *, const FolderCounts *>> folders;
    folders.reserve(folders_.size());
    for (const auto &[name, counts] : folders_)
        folders.emplace_back(&name, &counts);
    std::sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) {
        const FolderCounts &x = *a.second, &y = *b.second;
        /* x.passed / x.inputs < y.passed / y.inputs, without rounding */
        uint64_t left = static_cast<uint64_t>(x.passed) * y.inputs, right = static_cast<uint64_t>(y.passed) * x.inputs;
        if (left != right)
            return left < right;
        if (x.inputs - x.passed != y.inputs - y.passed)
            return x.inputs - x.passed > y.inputs - y.passed;
        return *a.first < *b.first;
    });
    json listedFolders = json::array();
    size_t folderBytes = 0;
    for (const auto &[name, counts] : folders) {
        folderBytes += kRowOverhead + HtmlLength(counts->shown) + 40 * std::size(kReasons);
        if (folderBytes > kFolderBudget)
            break;
        json reasonCounts = json::object();
        for (size_t reason = 0; reason < std::size(kReasons); ++reason) {
            if (counts->reasons[reason] > 0)
                reasonCounts[kReasons[reason].id] = counts->reasons[reason];
        }
        listedFolders.push_back({ { "folder", counts->shown },
                                  { "inputs", counts->inputs },
                                  { "passed", counts->passed },
                                  { "failed", counts->inputs - counts->passed },
                                  { "notJudged", counts->notJudged },
                                  { "lossStep", LossStep(counts->passed, counts->inputs) },
                                  { "reasons", std::move(reasonCounts) } });
    }
    out["folders"] = { { "total", folders_.size() }, { "listed", std::move(listedFolders) } };

    out["limitsGiven"] = limits.Given();
    out["limitsSource"] = limits.Given() ? json(ReportPage::Shown(limits.Source())) : json();
    json codes = json::array();
    for (size_t point = 0; point < BatchRecord::kCodePoints; ++point) {
        json histogram = Histogram(codes_[point], limits.codes[point]);
        histogram["point"] = point;
        histogram["reference"] = references_[point] ? json(*references_[point]) : json();
        codes.push_back(std::move(histogram));
    }
    out["codes"] = std::move(codes);
    json words = json::array();
    for (size_t word = 0; word < BatchRecord::kAwbWords; ++word) {
        json histogram = Histogram(awbWords_[word], limits.awb[word]);
        histogram["word"] = word;
        words.push_back(std::move(histogram));
    }
    out["awbWords"] = std::move(words);

    json awb = { { "count", awbX_.size() }, { "withoutRatio", awbWithoutRatio_ } };
    if (!awbX_.empty()) {
        auto [xLow, xHigh] = std::minmax_element(awbX_.begin(), awbX_.end());
        auto [yLow, yHigh] = std::minmax_element(awbY_.begin(), awbY_.end());
        const double xMin = *xLow, yMin = *yLow;
        const double xStep = std::max((*xHigh - xMin) / kAwbCells, 1e-9),
                     yStep = std::max((*yHigh - yMin) / kAwbCells, 1e-9);
        std::map<std::pair<int, int>, size_t> cells;
        for (size_t i = 0; i < awbX_.size(); ++i) {
            int x = std::min(kAwbCells - 1, static_cast<int>((awbX_[i] - xMin) / xStep));
            int y = std::min(kAwbCells - 1, static_cast<int>((awbY_[i] - yMin) / yStep));
            ++cells[{ x, y }];
        }
        json listed = json::array();
        for (const auto &[cell, count] : cells)
            listed.push_back({ xMin + (cell.first + 0.5) * xStep, yMin + (cell.second + 0.5) * yStep, count });
        awb["xMin"] = xMin;
        awb["xMax"] = *xHigh;
        awb["yMin"] = yMin;
        awb["yMax"] = *yHigh;
        awb["cells"] = std::move(listed);
    }
    out["awb"] = std::move(awb);
    out["offBy"] = Histogram(offBy_, std::nullopt);

    std::vector<const std::pair<const std::string, Repeat> *> repeats;
    for (const auto &entry : repeats_)
        repeats.push_back(&entry);
    std::stable_sort(repeats.begin(), repeats.end(),
                     [](const auto *a, const auto *b) { return a->second.files.size() > b->second.files.size(); });
    json listedRepeats = json::array();
    size_t listedFiles = 0;
    for (const auto *entry : repeats) {
        json files = json::array({ entry->first });
        for (const std::string &file : entry->second.files)
            files.push_back(file);
        listedFiles += entry->second.files.size();
        listedRepeats.push_back({ { "serial", entry->second.serial }, { "files", std::move(files) } });
    }
    out["repeats"] = { { "repeatedInputs", repeatFiles_ },
                       { "listedRepeatedInputs", listedFiles },
                       { "listed", std::move(listedRepeats) } };
    return out;
}

/* Every failing input: the names exactly as the records give them, the reasons as ids. */
std::string BatchAggregate::FailingCsv() const
{
    return CsvWriter::Line({ "file", "fileBytes", "reasons", "notJudged", "serialNumber.text", "serialNumber.hex" }) +
           failingCsv_;
}

/* The lot table: one row a listed folder, worst first, a column a reason (ids as in the records). */
std::string BatchAggregate::FolderCsv(const json &figures)
{
    std::vector<std::string> header = { "folder", "inputs", "passed", "failed", "notJudged", "yield" };
    for (const ReasonText &reason : kReasons)
        header.emplace_back(reason.id);
    std::string csv = CsvWriter::Line(header);
    for (const json &folder : figures["folders"]["listed"]) {
        const auto inputs = folder["inputs"].get<size_t>(), passed = folder["passed"].get<size_t>();
        char yield[32];
        std::snprintf(yield, sizeof(yield), "%.4f",
                      inputs == 0 ? 0.0 : static_cast<double>(passed) / static_cast<double>(inputs));
        std::vector<std::string> row = { folder["folder"].get<std::string>(),
                                         std::to_string(inputs),
                                         std::to_string(passed),
                                         std::to_string(folder["failed"].get<size_t>()),
                                         std::to_string(folder["notJudged"].get<size_t>()),
                                         yield };
        for (const ReasonText &reason : kReasons)
            row.push_back(std::to_string(folder["reasons"].value(reason.id, size_t{ 0 })));
        csv += CsvWriter::Line(row);
    }
    return csv;
}

} /* namespace CamTools */
