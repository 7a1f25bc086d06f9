// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The figures of a batch report: counts, reasons, folders, calibration spread, repeats.
#include "page/BatchAggregate.h"

#include <algorithm>
#include <cmath>
#include <numeric>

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

constexpr int64_t kHistogramBins = 30;
constexpr int kAwbCells = 40; /* cells along each axis of the white-balance grid */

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

json Histogram(const std::vector<int32_t> &values)
{
    json out = { { "count", values.size() } };
    if (values.empty())
        return out;
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    const int64_t min = *low, max = *high;
    const int64_t width = std::max<int64_t>(1, (max - min + kHistogramBins) / kHistogramBins);
    std::vector<size_t> bins(static_cast<size_t>((max - min) / width + 1));
    for (int32_t value : values)
        ++bins[static_cast<size_t>((value - min) / width)];
    double sum = std::accumulate(values.begin(), values.end(), 0.0);
    out["min"] = min;
    out["max"] = max;
    out["mean"] = sum / static_cast<double>(values.size());
    out["binStart"] = min;
    out["binWidth"] = width;
    out["bins"] = bins;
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

    const std::string serial = record.serialText.value_or(record.serialHex.value_or(""));
    if (!record.passed) {
        ++failingTotal_;
        size_t bytes = kRowOverhead + HtmlLength(record.file) + HtmlLength(serial) + 24 * record.reasons.size();
        if (failingBytes_ + bytes <= kFailingBudget) {
            failingBytes_ += bytes;
            json reasons = json::array();
            for (size_t reason : record.reasons)
                reasons.push_back(kReasons[reason].id);
            failing_.push_back({ { "file", record.file },
                                 { "reasons", std::move(reasons) },
                                 { "notJudged", record.notJudged ? json(*record.notJudged) : json() },
                                 { "serial", serial } });
        }
    }

    FolderCounts &folder = folders_[Folder(record.file)];
    ++folder.inputs;
    folder.passed += record.passed ? 1 : 0;
    folder.notJudged += notJudged ? 1 : 0;

    if (record.passed) {
        for (size_t point = 0; point < BatchRecord::kCodePoints; ++point) {
            if (record.codes[point])
                codes_[point].push_back(static_cast<int32_t>(*record.codes[point]));
            if (!references_[point])
                references_[point] = record.references[point];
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
        size_t bytes = kRowOverhead + HtmlLength(record.file) + HtmlLength(*record.duplicateOf) + HtmlLength(serial);
        auto known = repeats_.find(*record.duplicateOf);
        if (repeatBytes_ + bytes <= kRepeatBudget) {
            repeatBytes_ += bytes;
            if (known == repeats_.end())
                known = repeats_.emplace(*record.duplicateOf, Repeat{ serial, {} }).first;
            known->second.files.push_back(record.file);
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
json BatchAggregate::Figures() const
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

    std::vector<size_t> order(std::size(kReasons));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return reasonCounts_[a] > reasonCounts_[b]; });
    json reasons = json::array();
    for (size_t reason : order) {
        if (reasonCounts_[reason] > 0)
            reasons.push_back({ { "id", kReasons[reason].id },
                                { "label", kReasons[reason].label },
                                { "inputs", reasonCounts_[reason] } });
    }
    out["reasons"] = std::move(reasons);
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
        folderBytes += kRowOverhead + HtmlLength(*name);
        if (folderBytes > kFolderBudget)
            break;
        listedFolders.push_back({ { "folder", *name },
                                  { "inputs", counts->inputs },
                                  { "passed", counts->passed },
                                  { "failed", counts->inputs - counts->passed },
                                  { "notJudged", counts->notJudged } });
    }
    out["folders"] = { { "total", folders_.size() }, { "listed", std::move(listedFolders) } };

    json codes = json::array();
    for (size_t point = 0; point < BatchRecord::kCodePoints; ++point) {
        json histogram = Histogram(codes_[point]);
        histogram["point"] = point;
        histogram["reference"] = references_[point] ? json(*references_[point]) : json();
        codes.push_back(std::move(histogram));
    }
    out["codes"] = std::move(codes);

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
    out["offBy"] = Histogram(offBy_);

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

} /* namespace CamTools */
