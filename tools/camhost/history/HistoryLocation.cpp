// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Where a history lives, as --history and CAMHOST_HISTORY give it, and how messages name it.
#include "history/HistoryLocation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string_view>

#include "support/TextBytes.h"
#include "support/ToolError.h"
#ifdef CAMHOST_WITH_POSTGRES
#include <libpq-fe.h>
#endif

namespace CamTools {

namespace {

constexpr const char *kNoneNamed = "no history named: give --history LOCATION or set CAMHOST_HISTORY";

/* What a usage error of a location adds: the two forms a history takes. */
constexpr const char *kForms = ": a history is the path of a SQLite file, or a PostgreSQL database given as a "
                               "postgresql:// URL or a libpq connection string (host=... dbname=...)";

/*
 * libpq's connection keywords: a string of keyword=value pairs whose first
 * keyword is one of them is a connection string, also to a camhost built
 * without libpq, which then says that it has no PostgreSQL.
 */
constexpr std::string_view kKeywords[] = {
    "host",
    "hostaddr",
    "port",
    "dbname",
    "user",
    "password",
    "passfile",
    "require_auth",
    "channel_binding",
    "connect_timeout",
    "client_encoding",
    "options",
    "application_name",
    "fallback_application_name",
    "keepalives",
    "keepalives_idle",
    "keepalives_interval",
    "keepalives_count",
    "tcp_user_timeout",
    "replication",
    "gssencmode",
    "sslmode",
    "sslnegotiation",
    "sslcompression",
    "sslcert",
    "sslkey",
    "sslpassword",
    "sslcertmode",
    "sslrootcert",
    "sslcrl",
    "sslcrldir",
    "sslsni",
    "requirepeer",
    "requiressl",
    "ssl_min_protocol_version",
    "ssl_max_protocol_version",
    "min_protocol_version",
    "max_protocol_version",
    "krbsrvname",
    "gsslib",
    "gssdelegation",
    "service",
    "target_session_attrs",
    "load_balance_hosts",
};

/* The URL schemes of a PostgreSQL database, matched whatever their case. */
constexpr std::string_view kSchemes[] = { "postgresql", "postgres" };

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

/* The scheme of a URL "scheme://...", as RFC 3986 spells one; empty: \a text is none. */
std::string_view Scheme(std::string_view text)
{
    const size_t end = text.find("://");
    if (end == std::string_view::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return {};
    const std::string_view scheme = text.substr(0, end);
    const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
    });
    return valid ? scheme : std::string_view();
}

/* Whether \a text starts as a libpq connection string: blanks, one of libpq's keywords, blanks, '='. */
bool StartsAsConnectionString(std::string_view text)
{
    const size_t start = std::find_if_not(text.begin(), text.end(), IsBlank) - text.begin();
    const size_t end = std::find_if(text.begin() + start, text.end(), [](char c) { return IsBlank(c) || c == '='; }) -
                       text.begin();
    const std::string_view keyword = text.substr(start, end - start);
    if (std::find(std::begin(kKeywords), std::end(kKeywords), keyword) == std::end(kKeywords))
        return false;
    const size_t equals = std::find_if_not(text.begin() + end, text.end(), IsBlank) - text.begin();
    return equals < text.size() && text[equals] == '=';
}

[[noreturn]] void Refuse(const std::string &name, const std::string &why)
{
    throw ToolError(kExitUsage, "history " + name + ": " + why + kForms);
}

/*
 * The database as messages name it: its name and server, never the user or
 * a password the connection string may hold. Without libpq, the string is
 * not read at all.
 */
std::string DatabaseName(const std::string &connection, const char *unreadable)
{
#ifdef CAMHOST_WITH_POSTGRES
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(connection.c_str(), &error);
    if (options == nullptr) {
        /* libpq's message quotes the string's pieces, a password among them: it is never shown. */
        PQfreemem(error);
        Refuse(unreadable, "cannot be read");
    }
    std::map<std::string, std::string> values;
    for (PQconninfoOption *option = options; option->keyword != nullptr; ++option) {
        if (option->val != nullptr)
            values[option->keyword] = option->val;
    }
    PQconninfoFree(options);
    auto value = [&](const char *keyword, const char *variable, const char *otherwise) {
        if (!values[keyword].empty())
            return Printable(values[keyword]);
        const char *set = std::getenv(variable);
        return Printable(set && *set ? set : otherwise);
    };
    return "PostgreSQL database " + value("dbname", "PGDATABASE", "(the user's)") + " on " +
           value("host", "PGHOST", "the local socket") + " port " + value("port", "PGPORT", "5432");
#else
    (void)connection;
    (void)unreadable;
    return "(a PostgreSQL database)";
#endif
}

} /* namespace */

/*
 * \brief An empty --history, which would be no history at all where one may
 * be left out (a variable unset in a script): refused as a usage error
 */
std::string HistoryLocation::Named(const std::string &given)
{
    return given.empty() ? kNoneNamed : "";
}

/*
 * \brief Reads \a given as a history's location
 *
 * A postgresql:// or postgres:// URL (its scheme in any case) or a string of
 * keyword=value pairs whose first keyword is libpq's is a PostgreSQL
 * database; any other is the path of a SQLite file, opened as a path and
 * never as one of SQLite's URIs. What is neither is a usage error, named
 * without its text, which may hold a password: no name at all (SQLite's
 * empty name is a temporary database), :memory: and file: names (a database
 * in memory keeps nothing), a URL of another scheme or one that libpq cannot
 * read, and pairs with blanks that no file is named (a connection string
 * mistyped).
 */
HistoryLocation::HistoryLocation(const std::string &given)
{
    if (given.empty())
        throw ToolError(kExitUsage, kNoneNamed);
    if (const std::string_view scheme = Scheme(given); !scheme.empty()) {
        const std::string lower = Lower(scheme);
        if (std::find(std::begin(kSchemes), std::end(kSchemes), lower) == std::end(kSchemes))
            Refuse("(a URL that is not postgresql://)", "is no history");
        /* libpq reads the scheme in lower case only. */
        kind_ = Kind::Postgres;
        text_ = lower + given.substr(scheme.size());
        name_ = DatabaseName(text_, "(a PostgreSQL URL that cannot be read)");
        return;
    }
    if (StartsAsConnectionString(given)) {
        kind_ = Kind::Postgres;
        text_ = given;
        name_ = DatabaseName(text_, "(a PostgreSQL connection string that cannot be read)");
        return;
    }
    if (given == ":memory:")
        Refuse(given, "is a database in memory, which keeps nothing");
    if (Lower(std::string_view(given).substr(0, 5)) == "file:")
        Refuse("(a SQLite URI, file:...)", "is not taken: give a file's path (./file:... for a name that begins so)");
    struct stat status {};
    const bool blanks = std::any_of(given.begin(), given.end(), IsBlank);
    if (given.find('=') != std::string::npos && blanks && stat(given.c_str(), &status) != 0)
        Refuse("(keyword=value pairs that libpq does not take)", "names no file and is no connection string");
    kind_ = Kind::File;
    text_ = given;
    name_ = Printable(given);
}

} /* namespace CamTools */
