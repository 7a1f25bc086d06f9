// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The figures of a batch report: counts, reasons, folders, calibration spread, repeats.
#ifndef TOOLS_CAMHOST_PAGE_BATCHAGGREGATE_H
#define TOOLS_CAMHOST_PAGE_BATCHAGGREGATE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "page/CalibrationLimits.h"
#include "record/BatchRecord.h"
#include "record/ModuleReads.h"

namespace CamTools {

/*
 * Takes the records of a batch one by one and keeps only what the page
 * shows: counts, the values whose spread is drawn, and lists that are cut
 * to a fixed size, so that the page of any batch stays small.
 */
class BatchAggregate {
public:
    /* Keeps every failing input as a CSV row too (report --csv-dir), not only the listed ones. */
    void KeepFailingCsv() { keepFailingCsv_ = true; }

    void Add(const BatchRecord &record);

    size_t Inputs() const { return inputs_; }
    /* The modules of the records added (ModuleReads over them), for the figures. */
    void SetModules(const ModuleCounts &modules) { modules_ = modules; }
    /* The figures, as the page's data block carries them; limits give each spread its Cpk. */
    nlohmann::json Figures(const CalibrationLimits &limits) const;

    /* Every failing input (after KeepFailingCsv), and the lot table of Figures(), as CSV. */
    std::string FailingCsv() const;
    static std::string FolderCsv(const nlohmann::json &figures);

private:
    struct FolderCounts {
        std::string shown; /* the name as the page shows it */
        size_t inputs = 0;
        size_t passed = 0;
        size_t notJudged = 0;
        std::array<size_t, std::size(kReasons)> reasons{};
    };
    struct Repeat {
        std::string serial;
        std::vector<std::string> files; /* the later ones; the first is the key */
    };

    ModuleCounts modules_;
    size_t inputs_ = 0;
    size_t passed_ = 0;
    size_t notJudged_ = 0;
    size_t sameFileNames_ = 0;
    std::array<size_t, std::size(kReasons)> reasonCounts_{};
    std::map<std::string, size_t> notJudgedWhy_;
    std::map<std::string, size_t> camhostBuildIds_;
    std::map<std::string, size_t> pluginBuildIds_;
    std::string firstTime_, lastTime_;

    nlohmann::json failing_ = nlohmann::json::array();
    size_t failingBytes_ = 0;
    size_t failingTotal_ = 0;
    bool keepFailingCsv_ = false;
    std::string failingCsv_;

    std::unordered_map<std::string, FolderCounts> folders_; /* by the folder's exact bytes */

    std::array<std::vector<int32_t>, BatchRecord::kCodePoints> codes_;
    std::array<std::optional<int64_t>, BatchRecord::kCodePoints> references_;
    std::array<std::vector<int32_t>, BatchRecord::kAwbWords> awbWords_;
    std::vector<float> awbX_, awbY_;
    size_t awbWithoutRatio_ = 0;
    std::vector<int32_t> offBy_;

    std::map<std::string, Repeat> repeats_;
    size_t repeatBytes_ = 0;
    size_t repeatFiles_ = 0;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_PAGE_BATCHAGGREGATE_H */
