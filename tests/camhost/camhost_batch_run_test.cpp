// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost batches run as an engineer runs them: order, workers, outcomes and reasons.
#include <sys/stat.h>

#include "camhost_run.h"

namespace CamTest {
namespace {

// Drives camhost batches from the outside: each test writes image files with Image, runs the
// program through Camhost, then checks the exit status, standard error and the records that
// Records and Files take from standard output. The statuses checked follow one scale: 0 when every
// input passes, 1 when one fails its judgement, 2 for a usage error or nothing to judge, and 3
// when an input or list cannot be read or a plug-in crashes or times out. Input order is the
// contract that ties the tests together, since records are matched to inputs by position at any
// worker count. Stalling, leaking and non-unloadable plug-ins replace the default one where a test
// needs a plug-in that misbehaves.
TEST_F(CamhostBatch, RecordsKeepTheInputOrderWhenEightWorkersFinishOutOfOrder)
{
    std::vector<std::string> args = { "--plugin", STALLING_PLUGIN_PATH, "inspect", "--json", "--no-log", "-j", "8" };
    std::vector<std::string> images;
    // The number in the serial falls from 400 for slow0 to 50 for slow7, so the first image named
    // carries the largest one. With eight workers for eight images no image waits behind another,
    // and input order in the output then has to come from camhost itself.
    for (int i = 0; i < 8; ++i)
        images.push_back(
            Image("slow" + std::to_string(i) + ".bin", { "--sn", "SLOW:" + std::to_string(400 - 50 * i) }));
    args.insert(args.end(), images.begin(), images.end());
    RunResult run = Camhost(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<json> records = Records(run.out);
    // Compares the whole list of file names, so a lost, added or swapped record fails here before
    // the verdicts are looked at.
    EXPECT_EQ(Files(records), images);
    for (const json &record : records)
        EXPECT_EQ(record["verdict"], "accepted");
}

// Runs each case with one worker and with eight and compares the two outputs as raw text. Any
// field that depended on the worker or on timing would break the equality, so such values have no
// place in a record.
TEST_F(CamhostBatch, AMixedBatchHasTheSameRecordsAndStatusForOneAndEightWorkers)
{
    std::string good = Image("good.bin", { "--sn", "GOOD" }), bad = Image("bad.bin", { "--bad-checksum" });
    std::string blank = Image("blank.bin", { "--fill", "0xff", "--module-id", "0xff", "--vendor-id", "0xff" });
    std::string other = Image("other.bin", { "--module-id", "0x30", "--sn", "OTHER" });
    std::ofstream(File("short.bin")) << "short";
    struct Case {
        std::vector<std::string> images;
        int status;
    };
    // Has the serial number of good.bin but other AWB values, so its bytes differ and it counts as
    // a second module with a number already taken. copy.bin is byte for byte good.bin and counts
    // as the same module.
    const std::string again = Image("again.bin", { "--sn", "GOOD", "--awb", "1,2,3" });
    const std::string copy = File("copy.bin");
    fs::copy_file(good, copy);
    // The worst input sets the status. In the first case good and copy pass, but again repeats
    // their serial number, which gives 1. In the last case bad and blank alone would give 1, but
    // missing.bin cannot be read, which raises it to 3.
    const Case cases[] = {
        { { good, copy, again }, 1 }, /* one module read twice, then another with its serial number */
        { { copy, good }, 0 },        { { good, bad, copy }, 1 },
        { { blank, other }, 1 },      { { good, File("short.bin"), bad, File("missing.bin"), blank }, 3 },
    };
    for (const Case &c : cases) {
        std::vector<RunResult> runs;
        for (const char *jobs : { "1", "8" }) {
            std::vector<std::string> args = { "inspect", "--json", "--no-log", "-j", jobs };
            args.insert(args.end(), c.images.begin(), c.images.end());
            runs.push_back(Camhost(args));
        }
        SCOPED_TRACE(c.images.size());
        EXPECT_EQ(runs[0].status, c.status) << runs[0].err;
        EXPECT_EQ(runs[1].status, c.status) << runs[1].err;
        EXPECT_EQ(runs[0].out, runs[1].out);
        EXPECT_EQ(Files(Records(runs[1].out)), c.images);
    }
}

// A failing and a valid image alternate on a single worker, so any state left over from one image
// would show in the next record.
TEST_F(CamhostBatch, EveryImageOfAWorkerMeetsANeverUsedObject)
{
    /* The first image fails its test twice; the verdict is cached for the life of an object. */
    std::string bad = Image("bad.bin", { "--bad-checksum" }), good = Image("good.bin", { "--sn", "GOOD" });
    fs::copy_file(bad, File("bad2.bin"));
    fs::copy_file(good, File("good2.bin"));
    // One worker has to take all four images in turn; with more, each image might meet a fresh
    // worker and a reused object could go unnoticed.
    RunResult run = Camhost(
        { "inspect", "--json", "--no-log", "-j", "1", bad, good, File("bad2.bin"), File("good2.bin") });
    std::vector<json> records = Records(run.out);
    ASSERT_EQ(records.size(), 4U) << run.err;
    for (size_t i : { 0, 2 }) {
        EXPECT_EQ(records[i]["verdict"], "rejected");
        // Two entries mean that the test ran twice: -1 on the first try and 4 on the retry. A
        // verdict carried over from an earlier image would change this list for bad2.bin.
        EXPECT_EQ(records[i]["testResults"], json::array({ -1, 4 }));
    }
    EXPECT_EQ(records[1]["verdict"], "accepted");
    EXPECT_EQ(records[1]["testResults"], json::array({ 0 }));
    EXPECT_EQ(records[3]["verdict"], "accepted");
    EXPECT_TRUE(records[3]["duplicateOf"].is_null()) << "the same module read twice repeats nothing";
    // The content of good.bin appears a second time, so the copy is read number 2 and firstRead
    // names the path that came first. duplicateOf stays null, because it is kept for a different
    // module with the same serial number.
    EXPECT_EQ(records[3]["moduleRead"], 2);
    EXPECT_EQ(records[3]["firstRead"], good);
    EXPECT_EQ(records[2]["moduleRead"], 2) << "bad2.bin is a copy of bad.bin: a later read of its module";
}

// Places the hanging image between two good ones, so the third record shows that the batch went on
// after the time limit.
TEST_F(CamhostBatch, APluginThatHangsIsReportedAtItsTimeLimitAndTheBatchGoesOn)
{
    std::string hang = Image("hang.bin", { "--sn", "HANG" });
    std::string a = Image("a.bin", { "--sn", "A" }), b = Image("b.bin", { "--sn", "B" });
    // The steady clock is used because a change of the system time during the run would distort
    // the measured duration.
    auto start = std::chrono::steady_clock::now();
    RunResult run = Camhost(
        { "--plugin", STALLING_PLUGIN_PATH, "inspect", "--json", "--no-log", "--timeout", "1", "-j", "2", a, hang, b });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 3);
    std::vector<json> records = Records(run.out);
    ASSERT_EQ(records.size(), 3U) << run.err;
    EXPECT_EQ(records[0]["verdict"], "accepted");
    EXPECT_EQ(records[1]["verdict"], "timed-out");
    EXPECT_EQ(records[1]["error"], hang + ": the plug-in timed out after 1 s");
    EXPECT_EQ(records[2]["verdict"], "accepted");
    // The lower bound shows that the plug-in was really given its second; the upper one leaves
    // room for a slow machine and still catches a run that ignored --timeout.
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 8.0) << "the time limit, not the default";
    EXPECT_THAT(run.err, HasSubstr("camhost: " + hang + ": the plug-in timed out after 1 s\n"));

    /* The text and -q list the image that hung too, not standard error alone. */
    RunResult quiet = Camhost(
        { "--plugin", STALLING_PLUGIN_PATH, "inspect", "-q", "--no-log", "--timeout", "1", "-j", "2", a, hang, b });
    EXPECT_EQ(quiet.status, 3);
    // Compares the whole output, so it also shows that a.bin and b.bin, which pass, are left out
    // under -q.
    EXPECT_EQ(quiet.out, hang + ": FAILED [not-judged: timed-out]; the plug-in timed out after 1 s\n");
}

// Judges each of twelve images in a run of its own first, then requires the batch to give the same
// records for three plug-ins and two worker counts, which makes six batch runs.
TEST_F(CamhostBatch, AlternatingFailingAndValidImagesAreJudgedAsEachAloneWhetherThePluginUnloadsOrNot)
{
    /* A failed test is retried and its verdict kept for the life of the object: a reused one would show. */
    std::string expected;
    std::vector<std::string> images;
    for (int i = 0; i < 12; ++i) {
        const std::string serial = (i % 2 == 0 ? "BAD" : "GOOD") + std::to_string(i);
        images.push_back(i % 2 == 0 ? Image(serial + ".bin", { "--bad-checksum", "--sn", serial })
                                    : Image(serial + ".bin", { "--sn", serial }));
        // Appends the record of this single-image run. After the loop the string holds twelve
        // records in input order, which Records can parse as if they came from one batch.
        expected += Camhost({ "inspect", "--json", "--no-log", images.back() }).out;
    }
    const char kForked[] = "cannot be unloaded (";
    struct Case {
        const char *plugin;
        const char *why; /* of a plug-in that stays loaded */
    };
    // The null plug-in is the default one and must not cause the message about forked processes.
    // The other two stay loaded for different reasons, and each must be told with its own wording.
    const Case cases[] = {
        { nullptr, nullptr },
        { NODELETE_PLUGIN_PATH, "it is marked not to be unloaded" },
        { UNIQUE_PLUGIN_PATH, "it defines the unique symbol gKeptLoaded" },
    };
    for (const Case &c : cases) {
        for (const char *jobs : { "1", "8" }) {
            SCOPED_TRACE(std::string(c.plugin ? c.plugin : "the plug-in") + " -j " + jobs);
            std::vector<std::string> args = { "inspect", "--json", "--no-log", "-j", jobs };
            // --plugin goes in front of the subcommand, hence the insertion at the beginning
            // rather than at the end.
            if (c.plugin != nullptr)
                args.insert(args.begin(), { "--plugin", c.plugin });
            args.insert(args.end(), images.begin(), images.end());
            RunResult run = Camhost(args);
            EXPECT_EQ(run.status, 1) << run.err;
            /* Every record as the image's alone, but for the build id of another plug-in file. */
            std::vector<json> records = Records(run.out), once = Records(expected);
            // An assertion that ends the test, since the loop indexes both lists with the same i.
            ASSERT_EQ(records.size(), once.size());
            for (size_t i = 0; i < records.size(); ++i) {
                EXPECT_EQ(records[i]["verdict"], i % 2 == 0 ? "rejected" : "accepted") << i;
                records[i].erase("pluginBuildId");
                once[i].erase("pluginBuildId");
                EXPECT_EQ(records[i], once[i]) << i;
            }
            const size_t said = run.err.find(kForked);
            if (c.why == nullptr) {
                EXPECT_EQ(said, std::string::npos) << run.err;
            } else {
                EXPECT_THAT(run.err, HasSubstr(std::string("camhost: ") + c.plugin + " " + kForked + c.why +
                                               "): each image is judged in a process forked from one load\n"));
                // Searching from one character past the first hit finds only a second occurrence.
                // Had there been no hit, npos + 1 would wrap to 0 and this check would pass, but
                // the one before it has then already failed.
                EXPECT_EQ(run.err.find(kForked, said + 1), std::string::npos) << "said once";
            }
        }
    }
}

// Mixes two crashing images and a hanging one into ten valid ones and checks that just those three
// lose their verdict, with identical output for one and eight workers.
TEST_F(CamhostBatch, ACrashingAndAHangingImageCostOnlyTheirOwnRecords)
{
    std::string crash = Image("crash.bin", { "--sn", "CRASH" }), hang = Image("hang.bin", { "--sn", "HANG" });
    std::string again = Image("crash-again.bin", { "--sn", "CRASH" });
    std::vector<std::string> valid, images;
    for (int i = 0; i < 10; ++i)
        valid.push_back(Image("valid" + std::to_string(i) + ".bin", { "--sn", "VALID" + std::to_string(i) }));
    images = valid;
    // The positions hold in the final list because each insertion lies behind the one before:
    // crash ends at index 2, hang at 6 and again at 9, among 13 images in all.
    images.insert(images.begin() + 2, crash);
    images.insert(images.begin() + 6, hang);
    images.insert(images.begin() + 9, again);
    std::vector<std::string> outputs;
    for (const char *jobs : { "1", "8" }) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        std::vector<std::string> args = { "--plugin", STALLING_PLUGIN_PATH, "inspect", "--json",
                                          "--no-log", "--timeout",          "1",       "-j",
                                          jobs };
        args.insert(args.end(), images.begin(), images.end());
        RunResult run = Camhost(args);
        EXPECT_EQ(run.status, 3) << run.err;
        std::vector<json> records = Records(run.out);
        // Must stop the test on a mismatch, because the loop below reads a record for each image
        // by index.
        ASSERT_EQ(records.size(), images.size()) << run.err;
        EXPECT_EQ(Files(records), images);
        for (size_t i = 0; i < images.size(); ++i) {
            if (images[i] == crash || images[i] == again) {
                // Aborted is the system's text for SIGABRT. The record names the image as well as
                // the cause, so it can be understood apart from its batch.
                EXPECT_EQ(records[i]["error"], images[i] + ": the plug-in crashed (Aborted)");
                EXPECT_EQ(records[i]["notJudged"], "crashed");
            } else if (images[i] == hang) {
                EXPECT_EQ(records[i]["error"], hang + ": the plug-in timed out after 1 s");
                EXPECT_EQ(records[i]["notJudged"], "timed-out");
            } else {
                EXPECT_EQ(records[i]["verdict"], "accepted") << i;
                EXPECT_EQ(records[i]["testResults"], json::array({ 0 })) << i;
            }
        }
        // The three images without a verdict count as failed and also as modules, so 10 + 3 gives
        // the 13 in both parts of the summary.
        EXPECT_THAT(run.err, HasSubstr(": 10 passed, 3 failed (3 not-judged); 13 modules: "));
        outputs.push_back(run.out);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// Feeds one worker slot enough leaking images to pass the memory limit more than twice, then reads
// from the plug-in's own messages how large each process grew and how many loads it did.
TEST_F(CamhostBatch, APluginThatLeaksAtEveryLoadIsHeldToTheWorkersBound)
{
    /* Each load leaks 8 MiB and says how big its process is then. */
    constexpr size_t kLeak = size_t{ 8 } << 20;
    // The limit divided by the leak is the number of loads that fill one worker, and 5 / 2 makes
    // that two and a half workers' worth. If the limit were 256 MiB, this would be 32 * 5 / 2 = 80
    // images. It is what makes at least three processes necessary below.
    const size_t images = CamTools::kWorkerResidentLimit / kLeak * 5 / 2;
    std::string image = Image("leak.bin", { "--sn", "LEAK" });
    std::ofstream list(File("list"));
    for (size_t i = 0; i < images; ++i) {
        /* Each a file of its own: one file named twice is judged once. */
        const std::string copy = File(("leak" + std::to_string(i) + ".bin").c_str());
        // The copies share one content, so the summary counts one module however many files there
        // are, and the repeated serial number is no failure.
        fs::copy_file(image, copy);
        list << copy << "\n";
    }
    // Flushes the list to disk before camhost opens it; names still in the stream's buffer would
    // be missing from the batch.
    list.close();
    RunResult run = Camhost({ "--plugin", LEAKING_PLUGIN_PATH, "inspect", "--json", "--no-log", "--allow-blank", "-j",
                              "1", "--files-from", File("list") });
    EXPECT_EQ(run.status, 0) << "one module, read again and again";
    EXPECT_EQ(Records(run.out).size(), images);
    EXPECT_THAT(run.err, HasSubstr(std::to_string(images) + " inputs in "));
    EXPECT_THAT(run.err, HasSubstr(": " + std::to_string(images) +
                                   " passed, 0 failed; 1 module: first-pass yield 100.0% (1), final yield 100.0% (1), "
                                   "0 retests\n"));
    // Both maps are keyed by process id: loads counts the load messages of a process, and last
    // keeps the size it reported most recently.
    std::map<long, size_t> loads, last;
    size_t largest = 0, growth = kLeak; /* the most one image adds (more under a sanitizer's shadow) */
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        long process = 0;
        size_t resident = 0;
        // Only a line that yields both numbers counts, so camhost's own messages on the same
        // stream are skipped.
        if (std::sscanf(line.c_str(), "leaking load: process %ld, %zu bytes resident", &process, &resident) == 2) {
            // The first load of a process has no earlier size to compare with, hence the count
            // test. The second test keeps the unsigned subtraction from wrapping to a huge value
            // when a process has shrunk.
            if (loads[process]++ > 0 && resident > last[process])
                growth = std::max(growth, resident - last[process]);
            last[process] = resident;
            largest = std::max(largest, resident);
        }
    }
    /* A worker ends with the job that took it past the limit, however many are queued behind. */
    EXPECT_LE(largest, CamTools::kWorkerResidentLimit + growth);
    // Keeps the bound above meaningful: without a ceiling on growth, one huge step would raise the
    // allowed size along with it. The ceiling is 8 * 8 MiB = 64 MiB.
    EXPECT_LE(growth, 8 * kLeak) << "the leak is what grows (with ThreadSanitizer, its shadow five times over)";
    EXPECT_GE(loads.size(), 3U) << "workers replaced as they grew";
    size_t total = 0;
    for (const auto &[process, count] : loads) {
        EXPECT_LE(count, CamTools::kJobsPerWorker) << process;
        total += count;
    }
    EXPECT_GE(total, images) << "one load for every image (and one trial load per worker)";
}

// Reads lists of names from standard input and from a file, covering NUL, LF and CR LF separators,
// and checks which lists are refused before any image is judged.
TEST_F(CamhostBatch, FilesFromStandardInputSeparatedByNul)
{
    // A line feed is legal in a file name, and only a NUL-separated list can carry such a name
    // unbroken.
    std::string plain = Image("plain.bin"), odd = Image("new\nline.bin", { "--sn", "ODD" });
    // The NUL is built as a one-character string because the literal "\0" would convert to an
    // empty string and the separators would vanish.
    std::string list = odd + std::string(1, '\0') + File("missing.bin") + std::string(1, '\0') + plain +
                       std::string(1, '\0');
    std::ofstream(File("list"), std::ios::binary) << list;
    RunSetup setup;
    setup.input = File("list");
    RunResult run = Camhost({ "inspect", "--json", "--no-log", "--files-from", "-", "--null" }, setup);
    EXPECT_EQ(run.status, 3);
    std::vector<json> records = Records(run.out);
    EXPECT_EQ(Files(records), (std::vector<std::string>{ odd, File("missing.bin"), plain }));
    EXPECT_EQ(records[1]["verdict"], "unreadable");

    /* How a list is read, whichever system wrote it and whether --null (or -0) is given. */
    struct ListCase {
        std::string name;
        std::string list;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> files;
        std::string error;
    };
    const std::string nulCause = ": line 1 holds a NUL byte, which no file name can: a list of names ended by NUL "
                                 "(find -print0) needs --null\n";
    // An empty error means that standard error is not compared. The two refused lists expect
    // status 2 and no records. With CR LF ends the CR is dropped and the blank line skipped, while
    // under --null the CR belongs to the name, so that name matches no file and the status is 3.
    const ListCase cases[] = {
        { "short -0", list, { "-0" }, 3, { odd, File("missing.bin"), plain }, "" },
        { "NUL-separated without --null",
          plain + std::string(1, '\0') + File("missing.bin") + std::string(1, '\0'),
          {},
          2,
          {},
          "camhost: standard input" + nulCause },
        { "one NUL in a line",
          plain + "\n" + plain + std::string(1, '\0') + "\n",
          {},
          2,
          {},
          "camhost: standard input: line 2" + nulCause.substr(std::string(": line 1").size()) },
        { "CR LF line ends",
          plain + "\r\n\r\n" + File("missing.bin") + "\r\n",
          {},
          3,
          { plain, File("missing.bin") },
          "" },
        { "a CR kept with --null", plain + "\r" + std::string(1, '\0'), { "--null" }, 3, { plain + "\r" }, "" },
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is rewritten for every case, so it is truncated first, and binary mode
        // keeps the CR and NUL bytes as they are.
        std::ofstream(File("case-list"), std::ios::binary | std::ios::trunc) << c.list;
        RunSetup fromList;
        fromList.input = File("case-list");
        std::vector<std::string> args{ "inspect", "--json", "--no-log", "--files-from", "-" };
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult read = Camhost(args, fromList);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(Files(Records(read.out)), c.files);
        if (!c.error.empty()) {
            EXPECT_EQ(read.err, c.error) << "refused before anything is judged";
        }
    }

    std::ofstream(File("lines")) << plain << "\n\n" << File("missing.bin") << "\n";
    RunResult lines = Camhost({ "inspect", "--json", "--no-log", "--files-from", File("lines") });
    EXPECT_EQ(Files(Records(lines.out)), (std::vector<std::string>{ plain, File("missing.bin") }));
    // A list that cannot be opened gives status 3, like an unreadable image, and not the 2 of a
    // list whose content is refused.
    RunResult none = Camhost({ "inspect", "--files-from", File("no-list") });
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.err, "camhost: " + File("no-list") + ": cannot read: No such file or directory\n");
}

// Checks the order and reach of a folder walk, and how folders without files are treated when they
// stand alone or beside an image.
TEST_F(CamhostBatch, AFolderIsWalkedRecursivelyInNameOrder)
{
    fs::create_directories(folder_ / "line" / "b" / "c");
    fs::create_directories(folder_ / "empty");
    // Files are created out of order, z before a, so that the sorted result cannot come from the
    // order of creation.
    std::string z = Image("line/z.bin", { "--sn", "Z" }), a = Image("line/a.bin", { "--sn", "A" });
    std::string c = Image("line/b/c/1.bin", { "--sn", "C" }), b = Image("line/b/0.bin", { "--sn", "B" });
    // This link leads back to the folder being walked. Following it would list a.bin and the rest
    // again under line/b/up, without end, so the walk must not descend into linked folders.
    fs::create_symlink(folder_ / "line", folder_ / "line" / "b" / "up");
    RunResult run = Camhost({ "inspect", "--json", "--no-log", File("line") });
    EXPECT_EQ(run.status, 0) << run.err;
    // Folders and files are sorted together by name: b comes between a.bin and z.bin, and its
    // whole content is listed there before z.bin.
    EXPECT_EQ(Files(Records(run.out)),
              (std::vector<std::string>{ File("line") + "/a.bin", File("line") + "/b/0.bin",
                                         File("line") + "/b/c/1.bin", File("line") + "/z.bin" }));
    RunResult empty = Camhost({ "inspect", File("empty") });
    EXPECT_EQ(empty.status, 2) << "nothing judged is no success";
    EXPECT_EQ(empty.err, "camhost: " + File("empty") + ": a folder that holds no file\n" +
                             "camhost: no image to inspect in the folders and lists given\n");
    // The same empty folder beside a valid image is only mentioned on standard error, and the
    // image alone decides the status.
    RunResult beside = Camhost({ "inspect", "--no-log", "-q", File("empty"), a });
    EXPECT_EQ(beside.status, 0) << "said, and no failure of the batch: " << beside.err;
    EXPECT_EQ(beside.out, "");
    EXPECT_EQ(beside.err, "camhost: " + File("empty") + ": a folder that holds no file\n");
}

// Fills a folder with entries that cannot be read as images and checks that each gives the same
// record whether the walk finds it or the user names it.
TEST_F(CamhostBatch, AFolderEntryThatIsNotAFileIsTheRecordItsNameWouldBe)
{
    fs::create_directories(folder_ / "lot" / "tray");
    fs::create_directories(folder_ / "empty" / "inner");
    std::string good = Image("lot/good.bin");
    fs::create_symlink(folder_ / "lot" / "gone.bin", folder_ / "lot" / "dangling.bin");
    // The two links point at each other, so resolving either one fails, unlike the dangling link,
    // whose target simply does not exist.
    fs::create_symlink(folder_ / "lot" / "loop-b", folder_ / "lot" / "loop-a");
    fs::create_symlink(folder_ / "lot" / "loop-a", folder_ / "lot" / "loop-b");
    // Opening a FIFO for reading normally blocks until something writes to it, so the entry's type
    // has to be found out without waiting on its content.
    ASSERT_EQ(mkfifo((folder_ / "lot" / "tray" / "pipe").c_str(), 0600), 0);
    const std::vector<std::string> odd{ File("lot") + "/dangling.bin", File("lot") + "/loop-a", File("lot") + "/loop-b",
                                        File("lot") + "/tray/pipe" };

    // The folder empty holds just another folder, which still counts as holding no file. That
    // message comes in addition to the records and does not replace any.
    RunResult walked = Camhost({ "inspect", "--json", "--no-log", File("lot"), File("empty") });
    EXPECT_EQ(walked.status, 3) << "an entry that could not be read is the station's to look at";
    std::vector<json> records = Records(walked.out);
    EXPECT_EQ(Files(records), (std::vector<std::string>{ odd[0], good, odd[1], odd[2], odd[3] }));
    EXPECT_THAT(walked.err, HasSubstr("camhost: " + File("empty") + ": a folder that holds no file\n"));
    for (const std::string &name : odd) {
        SCOPED_TRACE(name);
        RunResult given = Camhost({ "inspect", "--json", "--no-log", name });
        EXPECT_EQ(given.status, 3);
        auto walkedRecord = std::find_if(records.begin(), records.end(),
                                         [&](const json &record) { return record["file"] == name; });
        // Stops here when the name has no record, because the lines below dereference the
        // iterator.
        ASSERT_NE(walkedRecord, records.end());
        EXPECT_EQ(*walkedRecord, Record(given)) << "the same record as the name on the command line";
        EXPECT_EQ((*walkedRecord)["notJudged"], "unreadable");
        EXPECT_THAT(walked.err, HasSubstr("camhost: " + (*walkedRecord)["error"].get<std::string>() + "\n"));
    }

    RunResult quiet = Camhost({ "inspect", "-q", "--no-log", File("lot") });
    EXPECT_EQ(quiet.status, 3);
    EXPECT_THAT(quiet.out, HasSubstr(odd[3] + ": FAILED [not-judged: unreadable]; cannot read: not a regular file\n"));
}

// Lets an independent reader parse the CSV output, with commas and double quotes in both a serial
// number and a file name to force quoting.
TEST_F(CamhostBatch, CsvReadsBackWithPythonsCsvReader)
{
    std::string good = Image("good.bin", { "--sn", "SN,\"1\"" }), bad = Image("bad.bin", { "--bad-checksum" });
    std::string odd = Image("odd, \"name\".bin", { "--sn", "ODD" });
    ASSERT_EQ(Camhost({ "inspect", "--csv", "--no-log", good, bad, odd, File("missing.bin") },
                      WithOutput(File("records.csv")))
                  .status,
              3);
    const std::string reader = File("read.py");
    // strict=True makes the reader raise an error on malformed quoting instead of guessing, and
    // newline='' hands it the row ends untouched. The rows come back as JSON, so the test needs no
    // CSV parser of its own.
    std::ofstream(reader) << "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='') as f:\n"
                             "    print(json.dumps(list(csv.reader(f, strict=True))))\n";
    std::string python = std::string(PYTHON3_PATH) + " " + reader + " " + File("records.csv") + " > " +
                         File("rows.json");
    ASSERT_EQ(std::system(python.c_str()), 0);
    json rows = json::parse(FileContents(File("rows.json")));
    // The order matters as much as the names, since the header row is compared as a whole. A new
    // column has to be added here at the same position as in the output.
    const std::vector<std::string> columns = {
        "file",
        "fileBytes",
        "verdict",
        "error",
        "duplicateOf",
        "duplicateOfBytes",
        "testResults",
        "blank",
        "checksum.tested",
        "checksum.stored",
        "checksum.computed",
        "checksum.offBy",
        "moduleId",
        "vendorId",
        "sensorName",
        "sensorNameBytes",
        "sensorType",
        "makerSuffixes",
        "setOtpResult",
        "serialNumber.result",
        "serialNumber.hex",
        "serialNumber.text",
        "codeTable.result",
        "codeTable.pointCount",
        "codeTable.points",
        "awb.hex",
        "awb.values",
        "debugInfo.result",
        "debugInfo.header",
        "debugInfo.words",
        "fuseid",
        "module.otpLength",
        "module.otpFlag",
        "module.sensorIndex",
        "module.independentDevice",
        "module.supportFreqAdapt",
        "module.oisSupport",
        "module.oisDownloadFw",
        "module.hasPQSetting",
        "module.flashSetting",
        "reportVersion",
        "outcome",
        "reasons",
        "notJudged",
        "sameFileAs",
        "fileTime",
        "pluginBuildId",
        "camhostBuildId",
        "contentHash",
        "moduleRead",
        "firstRead",
        "firstReadBytes",
    };
    // One header row and four records. The row indexes used below rely on this, with row 0 as the
    // header.
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[0], json(columns));
    // Looks a cell up by its column name. A name that is not in the list gives an index one past
    // the end, where at() throws instead of reading a wrong cell.
    auto cell = [&](size_t row, const std::string &column) {
        size_t at = std::find(columns.begin(), columns.end(), column) - columns.begin();
        return rows[row].at(at).get<std::string>();
    };
    for (size_t row = 1; row < rows.size(); ++row)
        EXPECT_EQ(rows[row].size(), columns.size());
    EXPECT_EQ(cell(1, "file"), good);
    EXPECT_EQ(cell(1, "verdict"), "accepted");
    EXPECT_EQ(cell(1, "serialNumber.text"), "SN,\"1\"");
    EXPECT_EQ(cell(1, "testResults"), "[0]");
    EXPECT_EQ(cell(2, "verdict"), "rejected");
    EXPECT_EQ(cell(2, "testResults"), "[-1,4]");
    EXPECT_EQ(cell(2, "checksum.offBy"), "1");
    EXPECT_EQ(cell(3, "file"), odd);
    EXPECT_EQ(cell(4, "verdict"), "unreadable");
    EXPECT_EQ(cell(4, "error"), File("missing.bin") + ": cannot read: No such file or directory");
    // A value that does not exist for an unreadable file is an empty cell, not the word null.
    // Lists, in contrast, are written as JSON text, such as [-1,4].
    EXPECT_EQ(cell(4, "checksum.stored"), "");
    EXPECT_EQ(cell(2, "outcome"), "failed");
    EXPECT_EQ(cell(2, "reasons"), "[\"rejected\"]");
    EXPECT_EQ(cell(4, "notJudged"), "unreadable");
    EXPECT_EQ(cell(4, "reportVersion"), "3");
}

// Tells a repeated serial number apart from a missing one: the first fails as repeated-serial and
// names the earlier file, the second fails on its own account.
TEST_F(CamhostBatch, ARepeatedSerialNumberIsReportedCountedAndFailsTheBatch)
{
    std::string first = Image("first.bin", { "--sn", "SN-0042" }), other = Image("other.bin", { "--sn", "SN-0043" });
    /* Another module with first's number: other bytes. */
    std::string again = Image("again.bin", { "--sn", "SN-0042", "--awb", "1,2,3" });
    /* No serial number programmed: all zero. */
    std::string blank1 = Image("blank1.bin", { "--sn-hex", "00" }), blank2 = Image("blank2.bin", { "--sn-hex", "00" });
    RunResult run = Camhost({ "inspect", "--json", "--no-log", first, other, again, blank1, blank2 });
    EXPECT_EQ(run.status, 1);
    std::vector<json> records = Records(run.out);
    ASSERT_EQ(records.size(), 5U);
    EXPECT_EQ(records[2]["duplicateOf"], first);
    // The two images without a number share the value zero and still must not be called duplicates
    // of each other; first is not marked either, only the later image is.
    for (size_t i : { 0, 1, 3, 4 })
        EXPECT_TRUE(records[i]["duplicateOf"].is_null()) << i;
    // first and other pass. blank1 and blank2 fail for want of a number and again for its
    // repetition, so 2 + 3 covers the five inputs, each counted as its own module.
    EXPECT_THAT(run.err, HasSubstr("2 passed, 3 failed (2 serial-not-programmed, 1 repeated-serial); 5 modules: "));

    RunResult text = Camhost({ "inspect", "--no-log", "--quiet", first, other, again });
    EXPECT_EQ(text.status, 1);
    EXPECT_THAT(text.out, ::testing::StartsWith(again + ": FAILED [repeated-serial]; ACCEPTED (test result 0)\n"));
    EXPECT_THAT(text.out, HasSubstr("\n  duplicate of   " + first + "\n"));
    EXPECT_EQ(text.out.find(other), std::string::npos) << "--quiet leaves out what passes";
}

// Matches the whole of standard error, so nothing may be printed besides the error for the missing
// file and the closing summary line.
TEST_F(CamhostBatch, ABatchEndsWithItsSummaryOnStandardError)
{
    std::string good = Image("good.bin", { "--sn", "G" }), bad = Image("bad.bin", { "--bad-checksum" });
    std::string blank = Image("blank.bin", { "--fill", "0xff", "--module-id", "0xff", "--vendor-id", "0xff" });
    RunResult run = Camhost({ "inspect", "--no-log", "-j", "3", good, bad, blank, File("missing.bin") });
    EXPECT_EQ(run.status, 3);
    // The reasons come in a fixed order, not that of the inputs: missing.bin is named last but
    // not-judged leads. The missing file also counts as a module, so the yield is 1 of 4, or
    // 25.0%.
    EXPECT_THAT(run.err,
                ::testing::MatchesRegex("camhost: .*missing.bin: cannot read: No such file or directory\n"
                                        "camhost: 4 inputs in [0-9.]+ s, [0-9]+ per second: 1 passed, 3 failed "
                                        "\\(1 not-judged, 1 rejected, 1 blank\\); 4 modules: first-pass yield "
                                        "25.0% \\(1\\), final yield 25.0% \\(1\\), 0 retests\n"));
    RunResult one = Camhost({ "inspect", "--no-log", good });
    EXPECT_EQ(one.err, "") << "no summary for one image";
}

/* What the batch must make of each input of a small mixed batch, in every format. */
struct Expected {
    std::string name;
    std::string outcome;
    std::vector<std::string> reasons;
    std::string notJudged; /* empty: none */
    std::string verdict;   /* what the plug-in said, or what happened instead */
};

// Runs one set of inputs as JSON, CSV, text and quiet text, and checks all four against a single
// table, so the formats cannot drift apart unnoticed.
TEST_F(CamhostBatch, AMixedBatchHasTheSameOutcomesAndReasonsInTextJsonAndCsv)
{
    Image("good.bin", { "--sn", "GOOD" });
    Image("bad.bin", { "--bad-checksum", "--sn", "BAD" });
    Image("blank.bin", { "--fill", "0xff", "--module-id", "0xff", "--vendor-id", "0xff" });
    Image("zero-sn.bin", { "--sn-hex", "00" });
    Image("ff-sn.bin", { "--sn-hex", std::string(60, 'f') });
    Image("other.bin", { "--module-id", "0x30", "--sn", "OTHER" });
    fs::copy_file(File("good.bin"), File("again.bin"));
    fs::create_symlink(File("good.bin"), File("link.bin"));
    std::ofstream(File("short.bin")) << "short";
    // The row order is the input order, and later checks use its indexes: 0 is good.bin, 6 its
    // copy, 7 short.bin and 8 the missing file. Several rows are accepted by the plug-in and still
    // fail, which is why outcome and verdict are separate columns.
    const Expected table[] = {
        { "good.bin", "passed", {}, "", "accepted" },
        { "bad.bin", "failed", { "rejected" }, "", "rejected" },
        { "blank.bin", "failed", { "blank" }, "", "accepted" },
        { "zero-sn.bin", "failed", { "serial-not-programmed" }, "", "accepted" },
        { "ff-sn.bin", "failed", { "serial-not-programmed" }, "", "accepted" },
        { "other.bin", "failed", { "untested-module-id" }, "", "accepted" },
        /* A copy of good.bin: the same module read again. */
        { "again.bin", "passed", {}, "", "accepted" },
        { "short.bin", "failed", { "not-an-otp-image" }, "", "not-an-otp-image" },
        { "missing.bin", "failed", { "not-judged" }, "unreadable", "unreadable" },
    };
    std::vector<std::string> args = { "inspect", "--no-log" };
    for (const Expected &row : table)
        args.push_back(File(row.name.c_str()));
    // Index 3 lies behind inspect, --no-log and good.bin, so the link directly follows its target.
    // It gets no record, and the records stay aligned with the table.
    args.insert(args.begin() + 3, File("link.bin")); /* good.bin once more, through a link */

    // Puts the extra options right behind the subcommand in a copy of args, so the four runs share
    // exactly the same inputs.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = args;
        all.insert(all.begin() + 1, extra.begin(), extra.end());
        return Camhost(all);
    };
    RunResult lines = with({ "--json" }), csv = with({ "--csv" }), text = with({}), quiet = with({ "-q" });
    for (const RunResult *run : { &lines, &csv, &text, &quiet })
        EXPECT_EQ(run->status, 3) << "the worst: a file that cannot be read\n" << run->err;
    EXPECT_THAT(text.err, HasSubstr("camhost: 9 inputs in "));
    // good.bin and again.bin pass, and the listed reasons add up to 7. The nine inputs make eight
    // modules because again.bin is a second read of good.bin.
    EXPECT_THAT(text.err, HasSubstr(": 2 passed, 7 failed (1 not-judged, 1 not-an-otp-image, 1 rejected, "
                                    "1 untested-module-id, 1 blank, 2 serial-not-programmed); 8 modules: "));

    std::vector<json> records = Records(lines.out);
    ASSERT_EQ(records.size(), std::size(table)) << "every input one record, the link folded into good.bin's";
    std::istringstream rows(csv.out);
    std::string headerLine;
    std::getline(rows, headerLine);
    std::vector<std::string> header;
    // getline removes only the line feed; substr drops the one character left before it, which
    // would otherwise stick to the last column name.
    std::istringstream headerCells(headerLine.substr(0, headerLine.size() - 1));
    for (std::string cell; std::getline(headerCells, cell, ',');)
        header.push_back(cell);
    auto column = [&](const char *name) { return std::find(header.begin(), header.end(), name) - header.begin(); };
    for (size_t i = 0; i < std::size(table); ++i) {
        const Expected &row = table[i];
        SCOPED_TRACE(row.name);
        const std::string file = File(row.name.c_str());
        EXPECT_EQ(records[i]["file"], file);
        EXPECT_EQ(records[i]["reportVersion"], 3);
        EXPECT_EQ(records[i]["outcome"], row.outcome);
        EXPECT_EQ(records[i]["reasons"], json(row.reasons));
        EXPECT_EQ(records[i]["notJudged"], row.notJudged.empty() ? json() : json(row.notJudged));
        EXPECT_EQ(records[i]["verdict"], row.verdict);

        /* CSV: the same, in its last columns (no field of these rows needs quotes but reasons). */
        std::string line;
        ASSERT_TRUE(std::getline(rows, line));
        // The list is JSON text with double quotes in it, so it has to go through the CSV quoting
        // before it can be found in the row.
        const std::string reasons = CsvField(json(row.reasons).dump());
        // For missing.bin the searched text is 3, failed, the quoted reasons and unreadable, each
        // between commas. An empty notJudged gives two commas in a row, so a stray value there
        // would fail too.
        EXPECT_THAT(line,
                    HasSubstr("," + std::to_string(3) + "," + row.outcome + "," + reasons + "," + row.notJudged + ","));
        EXPECT_EQ(column("outcome"), column("reportVersion") + 1);

        std::string reasonText;
        for (const std::string &reason : row.reasons)
            reasonText += (reasonText.empty() ? "" : ", ") + reason;
        // Adds the cause behind the reason, which for missing.bin gives FAILED [not-judged:
        // unreadable].
        if (!row.notJudged.empty())
            reasonText += ": " + row.notJudged;
        const std::string headline = file + ": " +
                                     (row.outcome == "passed" ? std::string("PASSED; ")
                                                              : "FAILED [" + reasonText + "]; ");
        // The line feed in front ties the match to the start of a line; adding one to the output
        // lets the very first headline match as well.
        EXPECT_THAT("\n" + text.out, HasSubstr("\n" + headline)) << "text leads with the outcome";
        if (row.outcome == "passed")
            EXPECT_EQ(quiet.out.find(headline), std::string::npos) << "-q leaves out what passed";
        else
            EXPECT_THAT(quiet.out, HasSubstr(headline)) << "-q lists every failed input";
    }
    EXPECT_EQ(records[0]["sameFileAs"], json::array({ File("link.bin") }));
    EXPECT_THAT(text.out, HasSubstr("  same file as   " + File("link.bin") + "\n"));
    EXPECT_TRUE(records[6]["duplicateOf"].is_null());
    // short.bin is no image but can be read, so it has a time too. The pattern allows 60 in the
    // seconds field, as a leap second would give.
    for (size_t i : { 0, 7 })
        EXPECT_THAT(records[i]["fileTime"].get<std::string>(),
                    ::testing::MatchesRegex("20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z"));
    EXPECT_TRUE(records[8]["fileTime"].is_null()) << "a file that cannot be read has none";
    for (const json &record : records) {
        EXPECT_THAT(record["camhostBuildId"].get<std::string>(), ::testing::MatchesRegex("[0-9a-f]{16,}"));
        EXPECT_THAT(record["pluginBuildId"].get<std::string>(), ::testing::MatchesRegex("[0-9a-f]{16,}"));
    }
}

// Checks that a run without inputs is refused with one fixed message, and that the built-in sample
// needs an explicit --sample.
TEST_F(CamhostBatch, NoInputIsAUsageErrorAndTheSampleIsJudgedOnlyWhenAsked)
{
    std::string dump = Image("dump.bin");
    /* An empty list from find | xargs, an empty variable, a file taken as an option's value. */
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             { "inspect" }, { "inspect", "-q" }, { "inspect", "--json", "--sensor-name", dump } }) {
        SCOPED_TRACE(::testing::PrintToString(args));
        RunResult run = Camhost(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "camhost: inspect: no input; name images, folders or --files-from, or --sample\n");
    }
    EXPECT_EQ(Camhost({ "inspect", "--sample", dump }).status, 2) << "the sample or inputs, not both";
    RunResult sample = Camhost({ "inspect", "--sample", "--json", "--no-log" });
    EXPECT_EQ(sample.status, 0) << sample.err;
    EXPECT_EQ(Record(sample)["file"], "sample");
    // The sample is not read from a file, so there is no modification time to report.
    EXPECT_TRUE(Record(sample)["fileTime"].is_null());
}

// Reaches one file three ways, by the folder walk, through a link inside that folder and by its
// own name, and expects a single record.
TEST_F(CamhostBatch, OneFileReachedByManyNamesIsJudgedOnceAndNeverRepeatsItself)
{
    fs::create_directories(folder_ / "line");
    std::string module = Image("line/a.bin", { "--sn", "ONE" });
    fs::create_symlink(folder_ / "line" / "a.bin", folder_ / "line" / "b-link.bin");
    RunResult run = Camhost({ "inspect", "--json", "--no-log", File("line"), module });
    EXPECT_EQ(run.status, 0) << "the same module is no repeat of itself: " << run.err;
    std::vector<json> records = Records(run.out);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0]["file"], module);
    // The first name reached becomes the record's file. The others follow in the order met, so the
    // path given on the command line appears here again although it equals file.
    EXPECT_EQ(records[0]["sameFileAs"], json::array({ File("line") + "/b-link.bin", module }));
    EXPECT_TRUE(records[0]["duplicateOf"].is_null());
}

// Compares standard error exactly for options that clash, lack a partner or are out of range.
TEST_F(CamhostBatch, OptionsThatCannotWorkTogetherAreUsageErrors)
{
    // None of these commands names an input either, yet the message is about the option, so
    // options have to be checked before the inputs.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        { { "inspect", "--null" }, "camhost: --null requires --files-from\n" },
        { { "inspect", "--csv", "--json" }, "camhost: --json excludes --csv\n" },
        { { "inspect", "-j", "0" }, "camhost: --jobs: Value 0 not in range 1 to 4096\n" },
    };
    for (const auto &[args, message] : cases) {
        RunResult run = Camhost(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(run.out, "");
    }
}

/* camhost report over records written by hand: the keys inspect --json writes, no more. */

} /* namespace */
} /* namespace CamTest */
