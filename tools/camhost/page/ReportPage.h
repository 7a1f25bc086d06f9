// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Writes a batch's figures as one self-contained HTML page.
#ifndef TOOLS_CAMHOST_PAGE_REPORTPAGE_H
#define TOOLS_CAMHOST_PAGE_REPORTPAGE_H

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace CamTools {

class ReportPage {
public:
    /* The page of \a figures (BatchAggregate::Figures) read from \a sources. */
    static std::string Render(const nlohmann::json &figures, const std::vector<std::string> &sources);

    /* \a text as HTML text or attribute value: its specials as character references. */
    static std::string Escape(std::string_view text);
    /* \a value as JSON that cannot end the script element it stands in. */
    static std::string ScriptJson(const nlohmann::json &value);
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_PAGE_REPORTPAGE_H */
