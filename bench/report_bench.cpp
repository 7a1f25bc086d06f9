// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost report over the JSON lines of large batches: its time on one core and the page's size.
//
// Judges a fixed mix of images once with camhost inspect --json (on every
// core), then makes batches of 10,000 and 100,000 records from those lines,
// each copy under a folder of its own, and times camhost report on each as
// the median of a few runs, pinned to one core, with the size of the page.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "module/otp_image.h"
#include "support/temp_folder.h"
#include "support/test_image.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using HalCamera::kOtpImageSize;

constexpr double kGoalSeconds = 2.0;
constexpr double kGoalPageBytes = 2.0 * 1024 * 1024;
constexpr size_t kGoalRecords = 100000;

/* Image i of the mix: of every twenty, sixteen valid, two with a bad checksum, one blank, one repeating a serial. */
CamTest::TestImage MixImage(size_t i)
{
    CamTest::TestImage image = CamTest::TestImage::Patterned(static_cast<uint32_t>(i));
    size_t serial = i;
    switch (i % 20) {
        case 4:
        case 13:
            image.WithModuleId(0x4E).WithBadChecksum();
            break;
        case 9:
            return CamTest::TestImage(0xFF);
        case 17:
            serial = i - 1;
            image.WithModuleId(0x4E).WithGoodChecksum();
            break;
        default:
            image.WithModuleId(0x4E).WithGoodChecksum();
            break;
    }
    std::snprintf(reinterpret_cast<char *>(image.Record().moduleSn), sizeof(image.Record().moduleSn), "BENCH-%08zu",
                  serial);
    return image;
}

/* Runs camhost with standard output to \a output; its exit status. */
int Camhost(std::vector<std::string> args, const fs::path &output, const fs::path &errors)
{
    args.insert(args.begin(), CAMHOST_PATH);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) < 0) {
        std::fprintf(stderr, "cannot run %s: %s\n", CAMHOST_PATH, std::strerror(spawned));
        std::exit(1);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* \a count records from the judged \a lines, each copy of them under a folder of its own. */
void WriteRecords(const std::vector<nlohmann::json> &lines, size_t count, const fs::path &file)
{
    std::ofstream out(file, std::ios::binary);
    for (size_t i = 0; i < count; ++i) {
        nlohmann::json record = lines[i % lines.size()];
        record["file"] = "line-" + std::to_string(i / lines.size()) + "/" + record["file"].get<std::string>();
        out << record.dump() << '\n';
    }
    /* The end line of a whole batch of that many records, so that the page has no notice of one cut short. */
    const nlohmann::json end = { { "batchEnd",
                                   { { "complete", true },
                                     { "inputs", count },
                                     { "records", count },
                                     { "options", { { "allowBlank", false }, { "sensorName", nullptr } } } } },
                                 { "reportVersion", lines.front()["reportVersion"] } };
    out << end.dump() << '\n';
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} /* namespace */

int main(int argc, char **argv)
{
    size_t images = 2000;
    std::vector<size_t> sizes = { 10000, kGoalRecords };
    int repeats = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            images = 100;
            sizes = { 1000 };
            repeats = 1;
        } else {
            std::fprintf(stderr, "usage: %s [--quick]\n", argv[0]);
            return 2;
        }
    }
    CamTest::TempFolder temp("cam-report-bench");
    const fs::path errors = temp.Path() / "camhost.stderr";
    /* Trays of 100 images, as a line sorts them. */
    for (size_t i = 0; i < images; ++i) {
        fs::path tray = temp.Path() / "images" / ("tray-" + std::to_string(i / 100));
        fs::create_directories(tray);
        char name[32];
        std::snprintf(name, sizeof(name), "module-%06zu.bin", i);
        CamTest::TestImage image = MixImage(i);
        std::ofstream(tray / name, std::ios::binary).write(reinterpret_cast<const char *>(image.Data()), kOtpImageSize);
    }
    const fs::path judged = temp.Path() / "judged.jsonl";
    if (Camhost({ "inspect", "--json", "--no-log", (temp.Path() / "images").string() }, judged, errors) != 1) {
        std::fprintf(stderr, "camhost inspect did not judge the mix:\n%s", CamTest::FileContents(errors).c_str());
        return 1;
    }
    std::vector<nlohmann::json> lines;
    std::istringstream judgedLines(CamTest::FileContents(judged));
    for (std::string line; std::getline(judgedLines, line);) {
        /* The records only: the end line is written again after the copies. */
        if (nlohmann::json parsed = nlohmann::json::parse(line); !parsed.contains("batchEnd"))
            lines.push_back(std::move(parsed));
    }

    /* camhost report reads on one thread: the figures are those of one core. */
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof(one), &one);

    std::printf("camhost report on one core; medians of %d runs; %zu judged images repeated\n\n", repeats, images);
    std::printf("| records | input MB | seconds | us per record | input MB per second | page KB |\n");
    std::printf("|---|---|---|---|---|---|\n");
    double goalSeconds = 0, goalPage = 0;
    for (size_t count : sizes) {
        const fs::path records = temp.Path() / ("records-" + std::to_string(count) + ".jsonl");
        const fs::path page = temp.Path() / "page.html";
        WriteRecords(lines, count, records);
        const double megabytes = static_cast<double>(fs::file_size(records)) / 1e6;
        std::vector<double> seconds;
        for (int r = 0; r < repeats + 1; ++r) { /* the first run warms the page cache */
            auto start = std::chrono::steady_clock::now();
            int status = Camhost({ "report", "-o", page.string(), records.string() }, "/dev/null", errors);
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (status != 0) {
                std::fprintf(stderr, "camhost report: status %d:\n%s", status, CamTest::FileContents(errors).c_str());
                return 1;
            }
            if (r > 0)
                seconds.push_back(took);
        }
        const double median = Median(seconds), pageBytes = static_cast<double>(fs::file_size(page));
        std::printf("| %zu | %.1f | %.3f | %.2f | %.0f | %.0f |\n", count, megabytes, median,
                    1e6 * median / static_cast<double>(count), megabytes / median, pageBytes / 1024);
        if (count == kGoalRecords) {
            goalSeconds = median;
            goalPage = pageBytes;
        }
        fs::remove(records);
    }
    if (goalSeconds > 0) {
        std::printf("\n| measure | measured | goal |\n|---|---|---|\n");
        std::printf("| seconds for %zu records, one core | %.2f | at most %.1f |\n", kGoalRecords, goalSeconds,
                    kGoalSeconds);
        std::printf("| page MB for %zu records | %.2f | at most %.1f |\n", kGoalRecords, goalPage / 1024 / 1024,
                    kGoalPageBytes / 1024 / 1024);
    }
    return 0;
}
