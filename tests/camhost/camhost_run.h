// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost run as an engineer runs it: the process, its output and status, and the fixtures of its tests.
#ifndef TESTS_CAMHOST_CAMHOST_RUN_H
#define TESTS_CAMHOST_CAMHOST_RUN_H

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/WorkerPool.h"
#include "log/log_dictionary.h"
#include "support/temp_folder.h"

extern char **environ;

namespace CamTest {

namespace fs = std::filesystem;

using ::testing::HasSubstr;
using nlohmann::json;

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

/* Where camhost runs: extra environment, its standard output, its folder. */
struct RunSetup {
    std::vector<std::string> environment;
    std::string output;       /* a file for standard output instead of the collected one */
    int outputFd = -1;        /* or a descriptor */
    std::string folder;       /* the current folder, when not the test's */
    bool closeOutput = false; /* standard output closed */
    int errorFd = -1;         /* standard error on this descriptor instead of the collected file */
    std::string input;        /* a file for standard input */
    bool ownGroup = false;    /* in a process group of its own, as a terminal's job */
    long fileSizeLimit = -1;  /* RLIMIT_FSIZE in bytes, set by prlimit before camhost starts */
};

inline RunSetup WithEnvironment(std::vector<std::string> environment)
{
    RunSetup setup;
    setup.environment = std::move(environment);
    return setup;
}

inline RunSetup WithOutput(std::string output)
{
    RunSetup setup;
    setup.output = std::move(output);
    return setup;
}

/* The line after a batch's JSON records, not one of them. */
inline bool IsEndLine(const std::string &line)
{
    return line.rfind("{\"batchEnd\":", 0) == 0;
}

class CamhostRun : public ::testing::Test {
protected:
    /* Runs camhost with these arguments, its output collected in files. */
    RunResult Camhost(std::vector<std::string> args, const RunSetup &setup = {})
    {
        const pid_t child = Launch(std::move(args), setup);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        const bool collected = setup.output.empty() && setup.outputFd < 0 && !setup.closeOutput;
        return { WEXITSTATUS(status), collected ? FileContents(folder_ / "stdout") : "",
                 setup.errorFd < 0 ? FileContents(folder_ / "stderr") : "" };
    }

    /* Starts camhost as Camhost() does, and leaves it running: its pid. */
    pid_t Launch(std::vector<std::string> args, const RunSetup &setup = {})
    {
        args.insert(args.begin(), CAMHOST_PATH);
        std::istringstream emulator(CAMHOST_EMULATOR);
        std::vector<std::string> prefix{ std::istream_iterator<std::string>(emulator), {} };
        args.insert(args.begin(), prefix.begin(), prefix.end());
        if (setup.fileSizeLimit >= 0)
            args.insert(args.begin(), { "prlimit", "--fsize=" + std::to_string(setup.fileSizeLimit), "--" });
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        /* The setup's variables replace those of the same name (a memory checker's LD_PRELOAD). */
        std::vector<std::string> environment(setup.environment);
        auto named = [](const std::string &entry) { return entry.substr(0, entry.find('=') + 1); };
        for (char **entry = environ; *entry != nullptr; ++entry) {
            if (std::none_of(setup.environment.begin(), setup.environment.end(),
                             [&](const std::string &own) { return named(own) == named(*entry); }))
                environment.emplace_back(*entry);
        }
        std::vector<char *> envp;
        for (std::string &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        const fs::path out = folder_ / "stdout", err = folder_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (setup.closeOutput)
            posix_spawn_file_actions_addclose(&actions, 1);
        else if (setup.outputFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, setup.outputFd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, setup.output.empty() ? out.c_str() : setup.output.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (setup.errorFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, setup.errorFd, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!setup.input.empty())
            posix_spawn_file_actions_addopen(&actions, 0, setup.input.c_str(), O_RDONLY, 0);
        if (!setup.folder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, setup.folder.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (setup.ownGroup) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        pid_t child = 0;
        int spawned = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        return child;
    }

    /* camhost's wait status once it has ended, or SIGKILL's after \a seconds (it did not end by itself). */
    static int AwaitEnd(pid_t camhost, int seconds)
    {
        int status = 0;
        for (int i = 0; i < seconds * 1000; ++i) {
            if (waitpid(camhost, &status, WNOHANG) == camhost)
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(camhost, SIGKILL);
        waitpid(camhost, &status, 0);
        ADD_FAILURE() << "camhost did not end in " << seconds << " s";
        return status;
    }

    /* The environment that preloads the write faults into camhost (under the emulator, into its guest). */
    static std::vector<std::string> Faults(const std::string &call)
    {
        std::string preload = std::string("LD_PRELOAD=") + CAMHOST_IO_FAULTS_PATH;
        const char *asan = std::getenv("ASAN_OPTIONS");
        /* The sanitizer runtime then no longer comes first; that is intended here. */
        std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                                  "verify_asan_link_order=0";
        std::vector<std::string> environment{ "CAMHOST_FAULT=" + call, asanOptions };
        environment.push_back(std::string(CAMHOST_EMULATOR).empty() ? preload : "QEMU_SET_ENV=" + preload);
        return environment;
    }

    std::string File(const char *name) { return (folder_ / name).string(); }

    /* The one JSON record of a single image (its end line left out). */
    json Record(const RunResult &run)
    {
        json record = json::parse(run.out.substr(0, run.out.find("\n{\"batchEnd\":") + 1), nullptr, false);
        EXPECT_FALSE(record.is_discarded()) << run.out;
        return record;
    }

    TempFolder temp_{ "camhost" };
    const fs::path &folder_ = temp_.Path();
};

/* The entries of a folder, by name. */
inline std::vector<std::string> Entries(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/* The JSON records of a batch, one a line, its end line left out. */
inline std::vector<json> Records(const std::string &out)
{
    std::vector<json> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!IsEndLine(line)) {
            records.push_back(json::parse(line, nullptr, false));
            EXPECT_FALSE(records.back().is_discarded()) << line;
        }
    return records;
}

/* The figures a report page carries in its data block. */
inline json PageData(const std::string &page)
{
    const std::string open = "<script type=\"application/json\" id=\"batch-data\">";
    size_t start = page.find(open);
    EXPECT_NE(start, std::string::npos);
    start = start == std::string::npos ? 0 : start + open.size();
    return json::parse(page.substr(start, page.find("</script>", start) - start));
}

/* One CSV field as the writer quotes it. */
inline std::string CsvField(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

inline std::vector<std::string> Files(const std::vector<json> &records)
{
    std::vector<std::string> files;
    for (const json &record : records)
        files.push_back(record.value("file", "?"));
    return files;
}

/*
 * A pseudo-terminal of a given width in raw mode: its side is camhost's
 * standard error (or output), and everything written to it is read as it
 * comes, each piece with the time it was read.
 */
class PseudoTerminal {
public:
    struct Piece {
        std::chrono::steady_clock::time_point at;
        std::string bytes;
    };

    explicit PseudoTerminal(unsigned short columns)
    {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        termios mode{};
        EXPECT_EQ(openpty(&terminal_, &side_, nullptr, nullptr, &size), 0);
        EXPECT_EQ(tcgetattr(side_, &mode), 0);
        cfmakeraw(&mode);
        EXPECT_EQ(tcsetattr(side_, TCSANOW, &mode), 0);
        reader_ = std::thread([this] {
            char buffer[4096];
            for (ssize_t got; (got = read(terminal_, buffer, sizeof(buffer))) > 0;)
                pieces_.push_back({ std::chrono::steady_clock::now(), std::string(buffer, static_cast<size_t>(got)) });
        });
    }
    ~PseudoTerminal() { Finish(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    /* The side camhost writes to. */
    int Side() const { return side_; }

    /* Closes this process's side and reads to the end, once every writer has closed its own too. */
    const std::vector<Piece> &Finish()
    {
        if (side_ >= 0)
            close(std::exchange(side_, -1));
        if (reader_.joinable())
            reader_.join();
        if (terminal_ >= 0)
            close(std::exchange(terminal_, -1));
        return pieces_;
    }

    /* Everything read, as one stream. */
    std::string Bytes()
    {
        std::string bytes;
        for (const Piece &piece : Finish())
            bytes += piece.bytes;
        return bytes;
    }

private:
    int terminal_ = -1;
    int side_ = -1;
    std::thread reader_;
    std::vector<Piece> pieces_;
};

/*
 * The last line of a screen, as little of a terminal as a status line
 * needs: a carriage return takes the cursor to the first column, ESC [ K
 * erases from it to the end, a new line leaves the line as it stands and
 * starts an empty one, and any other byte is written over the one at the
 * cursor.
 */
class LastLine {
public:
    void Write(std::string_view more)
    {
        /* An erase cut off at the end of the last piece is finished by this one. */
        const std::string input = std::exchange(pending_, {}) + std::string(more);
        const std::string_view bytes(input), erase("\x1b[K");
        for (size_t at = 0; at < bytes.size(); ++at) {
            if (bytes.size() - at < erase.size() && erase.starts_with(bytes.substr(at))) {
                pending_ = bytes.substr(at);
                break;
            }
            if (bytes[at] == '\r') {
                cursor_ = 0;
            } else if (bytes[at] == '\n') {
                ended_.push_back(std::exchange(line_, {}));
                cursor_ = 0;
            } else if (bytes.substr(at, erase.size()) == erase) {
                line_.resize(std::min(cursor_, line_.size()));
                at += erase.size() - 1;
            } else {
                if (cursor_ < line_.size())
                    line_[cursor_] = bytes[at];
                else
                    line_ += bytes[at];
                ++cursor_;
            }
        }
    }
    /* The line the cursor is on. */
    const std::string &Text() const { return line_; }
    /* The lines ended by a new line, as they were left on the screen. */
    const std::vector<std::string> &Ended() const { return ended_; }

private:
    std::vector<std::string> ended_;
    std::string line_;
    size_t cursor_ = 0;
    std::string pending_; /* the start of an erase, the rest to come */
};

class CamhostBatch : public CamhostRun {
protected:
    /* An image made by camhost itself, with these extra options. */
    std::string Image(const std::string &name, std::vector<std::string> options = {})
    {
        std::vector<std::string> args = { "image", "new", "-o", File(name.c_str()) };
        args.insert(args.end(), options.begin(), options.end());
        /* A module of its own: its name is its serial number, unless it is given one. */
        if (std::none_of(options.begin(), options.end(),
                         [](const std::string &option) { return option.rfind("--sn", 0) == 0 || option == "--fill"; }))
            args.insert(args.end(), { "--sn", name.substr(0, 30) });
        EXPECT_EQ(Camhost(args).status, 0) << name;
        return File(name.c_str());
    }
};

} /* namespace CamTest */

#endif /* TESTS_CAMHOST_CAMHOST_RUN_H */
