// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost inspect on batches of image files, beside the floor of reading them.
//
// Writes N images of a fixed mix (valid, bad checksum, blank, another module
// id) to a temporary folder, then times, each as the median of a few runs on
// a warm page cache: two floors on one core (this process reads every file
// and sums its checksummed range; it loads the plug-in, gets both objects and
// unloads it N times, its platform libraries kept loaded), camhost -j 1 and
// camhost -j <all cores>, and what camhost's module rules add to it: the
// content hash of every image and its read taken by ModuleReads. The ratios
// of that one run come last.
#include <dlfcn.h>
#include <elf.h>
#include <sched.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hilog_stand_in.h"
#include "module/otp_image.h"
#include "record/ModuleReads.h"
#include "support/ContentHash.h"
#include "support/TextBytes.h"
#include "support/plugin_host.h"
#include "support/temp_folder.h"
#include "tools/elf/elf_file.h"
#include "support/test_image.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using HalCamera::kOtpChecksumRange;
using HalCamera::kOtpImageSize;

/* Image i of the mix: six of ten valid, two with a bad checksum, one blank, one of another module. */
CamTest::TestImage MixImage(size_t i)
{
    CamTest::TestImage image = CamTest::TestImage::Patterned(static_cast<uint32_t>(i));
    switch (i % 10) {
        case 3:
        case 7:
            image.WithModuleId(0x4E).WithBadChecksum();
            break;
        case 5:
            image = CamTest::TestImage(0xFF);
            return image;
        case 9:
            image.WithModuleId(0x30);
            break;
        default:
            image.WithModuleId(0x4E).WithGoodChecksum();
            break;
    }
    /* The serial number lies outside the checksummed range: every module its own. */
    std::snprintf(reinterpret_cast<char *>(image.Record().moduleSn), sizeof(image.Record().moduleSn), "BENCH-%08zu", i);
    return image;
}

void WriteImages(const fs::path &folder, size_t count)
{
    fs::create_directories(folder);
    for (size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "module-%06zu.bin", i);
        CamTest::TestImage image = MixImage(i);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(image.Data()), kOtpImageSize);
    }
}

double Seconds(const std::function<void()> &run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/* The floor: open, read and close every file, and sum its checksummed range. */
void Floor(const std::vector<std::string> &files)
{
    static uint8_t buffer[kOtpImageSize];
    uint64_t total = 0;
    for (const std::string &file : files) {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || read(fd, buffer, sizeof(buffer)) != static_cast<ssize_t>(sizeof(buffer))) {
            std::perror(file.c_str());
            std::exit(1);
        }
        close(fd);
        for (size_t i = 0; i < kOtpChecksumRange; ++i)
            total += buffer[i];
    }
    volatile uint64_t kept = total;
    (void)kept;
}

/*
 * What the module rules add to camhost's work on each image: its content
 * hash (in the worker, of the image it has just read) and its read taken by
 * the rules (in camhost), with the serial number in hex as the record
 * carries it. Only those two are timed, image by image: the files are read
 * into one buffer, as a worker reads them, so that the hash meets the image
 * where the worker's meets it.
 */
double HashAndModuleRules(const std::vector<std::string> &files)
{
    static uint8_t image[kOtpImageSize];
    CamTools::ModuleReads modules;
    std::chrono::steady_clock::duration spent{};
    for (const std::string &file : files) {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || read(fd, image, sizeof(image)) != static_cast<ssize_t>(sizeof(image))) {
            std::perror(file.c_str());
            std::exit(1);
        }
        close(fd);
        const auto &record = *reinterpret_cast<const HalCamera::OtpImage *>(image);
        const std::string serial = CamTools::ToHex(record.moduleSn, sizeof(record.moduleSn));
        const auto start = std::chrono::steady_clock::now();
        CamTools::ModuleRead read{ serial, CamTools::ContentHash::Of(image, sizeof(image)), true, true, file };
        modules.Take(read);
        spent += std::chrono::steady_clock::now() - start;
    }
    if (modules.Counts().modules != files.size()) {
        std::fprintf(stderr, "the mix is one module an image, not %zu modules\n", modules.Counts().modules);
        std::exit(1);
    }
    return std::chrono::duration<double>(spent).count();
}

/*
 * Loads every library the plug-in needs, for good, as a camhost worker keeps
 * its platform libraries (the C and C++ runtimes are loaded already).
 */
void KeepWhatThePluginNeeds()
{
    CamTools::ElfFile plugin(CamTest::PluginPath());
    for (const CamTools::ElfDynamicTag &tag : plugin.DynamicTags()) {
        if (tag.tag != DT_NEEDED)
            continue;
        const std::string name = plugin.DynamicString(tag.value);
        if (dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", name.c_str(), dlerror());
            std::exit(1);
        }
    }
}

/* The floor of a fresh plug-in per image: load it, get both objects, unload it, \a count times. */
void ReloadFloor(size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        CamTest::PluginHost plugin;
        if (!plugin.Spec() || !plugin.Param()) {
            std::fprintf(stderr, "the plug-in handed out no object\n");
            std::exit(1);
        }
    }
    if (CamTest::PluginLoaded()) {
        std::fprintf(stderr, "the plug-in stayed loaded\n");
        std::exit(1);
    }
}

/* The largest resident size of camhost or any of its workers, in MiB. */
double g_largestMiB = 0;

/* camhost inspect on the folder; fails the benchmark unless it judged every image. */
void Camhost(const fs::path &folder, size_t count, unsigned jobs, const fs::path &errors)
{
    std::vector<std::string> args = { CAMHOST_PATH,         "inspect",      "--json", "--no-log", "-j",
                                      std::to_string(jobs), folder.string() };
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(child, &status, 0, &usage) < 0) {
        std::fprintf(stderr, "cannot run %s: %s\n", CAMHOST_PATH, std::strerror(spawned));
        std::exit(1);
    }
    std::string summary = CamTest::FileContents(errors);
    /* The mix has rejected images: status 1, and every image counted. */
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1 ||
        summary.find("camhost: " + std::to_string(count) + " inputs in") == std::string::npos) {
        std::fprintf(stderr, "camhost -j %u on %zu images: status %d, said:\n%s", jobs, count, status, summary.c_str());
        std::exit(1);
    }
    g_largestMiB = std::max(g_largestMiB, static_cast<double>(usage.ru_maxrss) / 1024);
}

std::string Machine(unsigned cores)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown processor";
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    return model + ", " + std::to_string(cores) + " CPUs to run on";
}

} /* namespace */

int main(int argc, char **argv)
{
    /* The reload floor writes no log lines, as camhost --no-log writes none. */
    HiLogStandInSetEcho(0);
    std::vector<size_t> sizes = { 1000, 10000 };
    size_t large = 0; /* images judged once on every core alone */
    int repeats = 3;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--quick") {
            sizes = { 20, 100 };
            repeats = 1;
        } else if (arg == "--large") {
            large = 100000;
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--large]\n", argv[0]);
            return 2;
        }
    }
    /* The CPUs this run may use (all online ones, unless it is pinned to fewer). */
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const unsigned cores = sched_getaffinity(0, sizeof(allowed), &allowed) == 0
                               ? static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)))
                               : static_cast<unsigned>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    KeepWhatThePluginNeeds();
    CamTest::TempFolder temp("cam-batch-bench");
    const fs::path errors = temp.Path() / "camhost.stderr";

    struct Timing {
        double floor, reload, one, all, largestMiB, rules;
    };
    std::map<size_t, Timing> timings;
    for (size_t count : sizes) {
        const fs::path folder = temp.Path() / std::to_string(count);
        WriteImages(folder, count);
        std::vector<std::string> files;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder))
            files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        Floor(files); /* warms the page cache */
        g_largestMiB = 0;
        std::vector<double> floor, reload, one, all, rules;
        for (int r = 0; r < repeats; ++r) {
            rules.push_back(HashAndModuleRules(files));
            floor.push_back(Seconds([&] { Floor(files); }));
            reload.push_back(Seconds([&] { ReloadFloor(count); }));
            one.push_back(Seconds([&] { Camhost(folder, count, 1, errors); }));
            all.push_back(Seconds([&] { Camhost(folder, count, cores, errors); }));
        }
        timings[count] = { Median(floor), Median(reload), Median(one), Median(all), g_largestMiB, Median(rules) };
        fs::remove_all(folder);
    }
    double largeSeconds = 0, largeMiB = 0;
    if (large > 0) {
        const fs::path folder = temp.Path() / std::to_string(large);
        WriteImages(folder, large);
        g_largestMiB = 0;
        Camhost(folder, large, cores, errors); /* warms the page cache */
        largeSeconds = Seconds([&] { Camhost(folder, large, cores, errors); });
        largeMiB = g_largestMiB;
        fs::remove_all(folder);
    }

    std::printf("camhost inspect batches on %s; medians of %d runs\n\n", Machine(cores).c_str(), repeats);
    std::printf("| case | images | seconds | us per image | images per second | largest process, MiB |\n"
                "|---|---|---|---|---|---|\n");
    auto row = [](const std::string &name, size_t count, double seconds, const std::string &largest) {
        std::printf("| %s | %zu | %.3f | %.1f | %.0f | %s |\n", name.c_str(), count, seconds,
                    1e6 * seconds / static_cast<double>(count), static_cast<double>(count) / seconds, largest.c_str());
    };
    auto mib = [](double value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.1f", value);
        return std::string(text);
    };
    for (const auto &[count, timing] : timings) {
        row("floor: read and sum, one core", count, timing.floor, "-");
        row("floor: load, get both objects, unload, one core", count, timing.reload, "-");
        row("camhost -j 1", count, timing.one, "-");
        row("camhost -j " + std::to_string(cores), count, timing.all, mib(timing.largestMiB));
        row("of it: content hash and module rules, one core", count, timing.rules, "-");
    }
    if (large > 0)
        row("camhost -j " + std::to_string(cores), large, largeSeconds, mib(largeMiB));

    const size_t small = sizes.front(), big = sizes.back();
    const Timing &most = timings[big], &least = timings[small];
    const double speedGoal = 0.7 * std::min(cores, 8U);
    auto perImage = [](double seconds, size_t count) { return seconds / static_cast<double>(count); };
    std::printf("\n| ratio | measured | goal |\n|---|---|---|\n");
    std::printf("| camhost -j 1 over the read-and-sum floor, %zu images | %.2f | at most 5 |\n", big,
                most.one / most.floor);
    std::printf("| camhost -j 1 over the reload floor, %zu images | %.2f | at most 1.5 |\n", big,
                most.one / most.reload);
    std::printf("| camhost -j %u speed-up over -j 1, %zu images | %.2f | at least %.1f (0.7 x %u cores) |\n", cores,
                big, most.one / most.all, speedGoal, std::min(cores, 8U));
    std::printf("| content hash and module rules over camhost -j 1, %zu images | %.3f | at most 0.05 |\n", big,
                most.rules / most.one);
    std::printf("| cost per image, %zu over %zu images, -j 1 | %.2f | 1 (flat) |\n", big, small,
                perImage(most.one, big) / perImage(least.one, small));
    std::printf("| cost per image, %zu over %zu images, -j %u | %.2f | 1 (flat) |\n", big, small, cores,
                perImage(most.all, big) / perImage(least.all, small));
    if (large > 0)
        std::printf("| seconds for %zu images, -j %u | %.2f | at most 3 |\n", large, cores, largeSeconds);
    return 0;
}
