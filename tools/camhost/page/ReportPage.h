// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Writes a batch's figures as one self-contained HTML page.
#ifndef TOOLS_CAMHOST_PAGE_REPORTPAGE_H
#define TOOLS_CAMHOST_PAGE_REPORTPAGE_H

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/RecordReader.h"

namespace CamTools {

/* One file of records the page combines: its name, its records and the end lines of its batches. */
struct PageSource {
    std::string name;
    size_t records = 0;
    std::vector<RecordReader::BatchEndLine> ends;
};

class ReportPage {
public:
    /* The page of \a figures (BatchAggregate::Figures) read from \a sources, written at \a written. */
    static std::string Render(const nlohmann::json &figures, const std::vector<PageSource> &sources,
                              std::time_t written);

    /* \a text as HTML text or attribute value: its specials as character references. */
    static std::string Escape(std::string_view text);
    /* \a value as JSON that cannot end the script element it stands in. */
    static std::string ScriptJson(const nlohmann::json &value);
    /* A name's bytes as the page shows them: every character that hides or looks like another escaped. */
    static std::string Shown(std::string_view bytes);
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_PAGE_REPORTPAGE_H */
