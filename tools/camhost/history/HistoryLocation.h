// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Where a history lives, as --history and CAMHOST_HISTORY give it, and how messages name it.
#ifndef TOOLS_CAMHOST_HISTORY_HISTORYLOCATION_H
#define TOOLS_CAMHOST_HISTORY_HISTORYLOCATION_H

#include <string>

namespace CamTools {

class HistoryLocation {
public:
    enum class Kind { File, Postgres };

    /* Reads \a given; one that is neither a file's path nor a PostgreSQL database is a usage error. */
    explicit HistoryLocation(const std::string &given);

    /* What a command line's check of --history says of \a given: empty when a location is named. */
    static std::string Named(const std::string &given);

    Kind What() const { return kind_; }
    /* What is opened: the file's path, or the connection string as libpq takes it. */
    const std::string &Text() const { return text_; }
    /* The location as a message names it: the path escaped, or a server's database, host and port. */
    const std::string &Name() const { return name_; }

private:
    Kind kind_ = Kind::File;
    std::string text_;
    std::string name_;
};

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_HISTORY_HISTORYLOCATION_H */
