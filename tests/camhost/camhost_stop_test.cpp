// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost inspect stopped by a signal: the records it wrote, its end line, its summary, its status.
#include <signal.h>

#include "camhost_run.h"
#include "module/otp_image.h"

namespace CamTest {
namespace {

// The mid-batch test needs the signal to arrive while records are still being written: it asserts
// that fewer than this many came out. A count small enough to finish before the signal would fail
// that assertion.
constexpr size_t kImages = 40000;

// Ended looks at the process without collecting it and AwaitOutput polls through Ended, so
// AwaitEnd can still fetch the exit status afterwards. Reaping camhost in either helper would take
// that status away from the tests.
class CamhostStop : public CamhostBatch {
protected:
    /*
     * \a count images in a folder of their own, in name order, each with a
     * serial number of its own. An image camhost makes is almost all zeros:
     * each copy is a sparse file holding only its other bytes, so 40,000 of
     * them are written in a moment and take no room.
     */
    std::string ManyImages(size_t count)
    {
        const std::string model = FileContents(Image("model.bin"));
        const fs::path folder = folder_ / "many";
        fs::create_directory(folder);
        for (size_t i = 0; i < count; ++i) {
            std::string image = model;
            const std::string serial = "S" + std::to_string(100000 + i);
            // The whole field is zeroed first, so no tail of the model's own serial number is left
            // behind the new one. The other bytes stay as the model has them, the stored checksum
            // included.
            std::fill_n(image.begin() + HalCamera::kOtpModuleSnOffset, HalCamera::kOtpModuleSnSize, '\0');
            image.replace(HalCamera::kOtpModuleSnOffset, serial.size(), serial);
            char name[32];
            // Zero padding makes name order equal to number order: unpadded, 10.bin would sort
            // before 2.bin, and the test that expects record i to name image i would fail.
            std::snprintf(name, sizeof(name), "%06zu.bin", i);
            const int fd = open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // Setting the full length first leaves a hole that reads back as zeros, so zero bytes
            // never need writing, not even those after the last run.
            EXPECT_EQ(ftruncate(fd, static_cast<off_t>(image.size())), 0);
            // Steps from one run of non-zero bytes to the next. For the bytes 0 0 5 6 0 7 it
            // writes two bytes at offset 2, then one at offset 5. That last run has no zero after
            // it, so find gives npos and the minimum turns it into the image size.
            for (size_t at = 0; (at = image.find_first_not_of('\0', at)) != std::string::npos;) {
                const size_t end = std::min(image.find('\0', at), image.size());
                EXPECT_EQ(pwrite(fd, image.data() + at, end - at, static_cast<off_t>(at)),
                          static_cast<ssize_t>(end - at));
                at = end;
            }
            close(fd);
        }
        return folder.string();
    }

    /* camhost has ended (it is left to be awaited). */
    static bool Ended(pid_t camhost)
    {
        // WNOWAIT leaves an ended child waitable, and WNOHANG returns at once with si_pid still 0
        // while it runs. A failing waitid counts as ended, so a caller polling on this does not
        // wait for a process it cannot see.
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(camhost), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
    }

    /* Waits until camhost has written at least \a bytes to standard output (or has ended). */
    void AwaitOutput(pid_t camhost, uintmax_t bytes)
    {
        std::error_code error;
        // The wait is bounded: 20000 rounds of a 1 ms sleep, so 20 seconds or somewhat more.
        // Running out is not reported here; the caller's own checks on the output have to notice
        // it.
        for (int i = 0; i < 20000 && fs::file_size(folder_ / "stdout", error) < bytes; ++i) {
            if (Ended(camhost))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(CamhostStop, ASignalMidBatchWritesAGaplessPrefixOfWholeRecordsAnEndLineAndTheSummary)
{
    // The folder is filled once, before the loop, and both signal cases inspect the same images.
    const std::string many = ManyImages(kImages);
    const struct {
        int signal;
        const char *name;
        bool toGroup; /* as a terminal's Ctrl-C: camhost and its workers alike */
        // The expected status is 128 plus the signal number, as shells report it: 128 + 2 for
        // SIGINT gives 130, 128 + 15 for SIGTERM gives 143.
        int status;
    } cases[] = { { SIGINT, "SIGINT", true, 130 }, { SIGTERM, "SIGTERM", false, 143 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup setup;
        // A negative pid given to kill names a process group, so the SIGINT case works only if
        // camhost leads a group of its own. The test process has to stay outside that group or it
        // would be hit as well.
        setup.ownGroup = true;
        const pid_t camhost = Launch({ "inspect", "--json", "--no-log", "-j", "4", many }, setup);
        // Half a mebibyte of output shows that records are flowing before the signal is sent.
        AwaitOutput(camhost, 512 * 1024);
        kill(c.toGroup ? -camhost : camhost, c.signal);
        const int status = AwaitEnd(camhost, 60);
        // The exit status below has a meaning only for a process that exited. Camhost must catch
        // the signal and exit by itself, not die of it.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        const std::string out = FileContents(folder_ / "stdout"), err = FileContents(folder_ / "stderr");
        EXPECT_EQ(WEXITSTATUS(status), c.status) << err;

        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n') << "every line whole";
        std::vector<json> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);) {
            // With exceptions turned off a broken line becomes a discarded value, so the assertion
            // can print the line that failed.
            lines.push_back(json::parse(line, nullptr, false));
            ASSERT_FALSE(lines.back().is_discarded()) << line;
        }
        const json end = lines.back();
        // Once the end line is taken off, the vector holds records only, and its size is the
        // number that the end line, the summary and the report must all agree on.
        lines.pop_back();
        ASSERT_TRUE(end.contains("batchEnd")) << end;
        const size_t written = lines.size();
        EXPECT_GT(written, 0U);
        EXPECT_LT(written, kImages) << "the signal came in the middle of the batch";
        for (size_t i = 0; i < written; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "/%06zu.bin", i);
            // Comparing by position finds gaps as well as disorder: were image 7 missing, record 7
            // would name 000008.bin.
            ASSERT_EQ(lines[i].value("file", ""), many + name) << "records " << i << " on are no prefix";
            /* Every image is good: one the signal reached would say crashed. */
            ASSERT_EQ(lines[i]["outcome"], "passed") << lines[i];
        }
        EXPECT_EQ(end["batchEnd"]["complete"], false);
        EXPECT_EQ(end["batchEnd"]["interruptedBy"], c.name);
        EXPECT_EQ(end["batchEnd"]["records"], written);
        EXPECT_EQ(end["batchEnd"]["inputs"], kImages);
        EXPECT_EQ(end["batchEnd"]["passed"], written);
        EXPECT_EQ(end["batchEnd"]["failed"], 0);
        EXPECT_THAT(err, HasSubstr("; interrupted by " + std::string(c.name) + ": " + std::to_string(written) + " of " +
                                   std::to_string(kImages) + " inputs written\n"));

        const std::string stream_ = File("interrupted.jsonl");
        // The stream is copied away because the next Camhost run puts its own output in the
        // folder's stdout file. Overwriting is allowed since the second signal case uses the same
        // name again, and copy_file would otherwise throw.
        fs::copy_file(folder_ / "stdout", stream_, fs::copy_options::overwrite_existing);
        RunResult report = Camhost({ "report", "-o", File("page.html"), stream_ });
        const std::string notice = stream_ + ": the batch was interrupted by " + c.name + ": " +
                                   std::to_string(written) + " of " + std::to_string(kImages) + " inputs have records";
        EXPECT_EQ(report.status, 0) << report.err;
        EXPECT_EQ(report.err, "camhost: " + notice + "\n");
        const std::string page = FileContents(File("page.html"));
        EXPECT_THAT(page, HasSubstr("<section id=\"notices\""));
        EXPECT_THAT(page, HasSubstr("<p>" + notice + "</p>"));
        EXPECT_LT(page.find("id=\"notices\""), page.find("id=\"glance\"")) << "the notice stands first";
    }
}

TEST_F(CamhostStop, AStopFinishesOnlyTheImageEachWorkerIsOnAndDropsThoseQueuedBehind)
{
    /* Each worker holds many of these queued; judged, they would take 6 s. */
    constexpr size_t kSlow = 40;
    std::vector<std::string> args = { "--plugin", STALLING_PLUGIN_PATH, "inspect", "--json", "--no-log", "-j", "2" };
    std::vector<std::string> files;
    for (size_t i = 0; i < kSlow; ++i) {
        char name[32], serial[32];
        std::snprintf(name, sizeof(name), "slow-%02zu.bin", i);
        // The serial number tells the stalling plug-in how long to hold the image, here 300 ms,
        // and the number after the dash keeps the serials apart. Forty images at 300 ms shared by
        // two workers give 6 s.
        std::snprintf(serial, sizeof(serial), "SLOW:300-%02zu", i);
        files.push_back(Image(name, { "--sn", serial }));
    }
    args.insert(args.end(), files.begin(), files.end());
    RunSetup setup;
    setup.ownGroup = true;
    const pid_t camhost = Launch(args, setup);
    // One byte is enough: the first record has begun to appear, while most of the forty images are
    // still waiting.
    AwaitOutput(camhost, 1);
    kill(-camhost, SIGINT);
    const int status = AwaitEnd(camhost, 60);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const std::string out = FileContents(folder_ / "stdout"), err = FileContents(folder_ / "stderr");
    EXPECT_EQ(WEXITSTATUS(status), 130) << err;

    std::vector<json> records = Records(out);
    /* The first record, the image each of the two workers was on, one more that had just begun. */
    EXPECT_GE(records.size(), 1U);
    EXPECT_LE(records.size(), 6U) << "the images queued behind were judged too";
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i].value("file", ""), files[i]) << "records " << i << " on are no prefix";
        // The signal went to the whole group, workers included, so an accepted verdict shows that
        // a worker does not drop its image when the signal reaches it.
        EXPECT_EQ(records[i]["verdict"], "accepted") << "the image in hand ran to its end: " << records[i];
    }
    ASSERT_FALSE(out.empty());
    // Picks out the last line. The search starts before the final newline: in "a\nb\n", of size 4,
    // it starts at 2, finds the newline at 1 and takes "b\n". With a single line nothing is found,
    // and npos + 1 wraps to 0, which takes the whole output.
    const json end = json::parse(out.substr(out.rfind('\n', out.size() - 2) + 1), nullptr, false);
    ASSERT_TRUE(end.contains("batchEnd")) << out;
    EXPECT_EQ(end["batchEnd"]["complete"], false);
    EXPECT_EQ(end["batchEnd"]["interruptedBy"], "SIGINT");
    EXPECT_EQ(end["batchEnd"]["records"], records.size());
    EXPECT_EQ(end["batchEnd"]["inputs"], kSlow);
    EXPECT_THAT(err, HasSubstr("; interrupted by SIGINT: " + std::to_string(records.size()) + " of " +
                               std::to_string(kSlow) + " inputs written\n"));
}

TEST_F(CamhostStop, AStreamWithoutItsEndLineIsReportedAsCutShort)
{
    RunResult run = Camhost({ "inspect", "--json", "--no-log", Image("a.bin"), Image("b.bin") });
    ASSERT_EQ(run.status, 0) << run.err;
    // Cutting just before the end line leaves two whole records with their newlines, which the
    // count below confirms before the report is tried.
    const std::string records = run.out.substr(0, run.out.find("{\"batchEnd\":"));
    ASSERT_EQ(std::count(records.begin(), records.end(), '\n'), 2);
    std::ofstream(File("cut.jsonl"), std::ios::binary) << records;
    RunResult report = Camhost({ "report", "-o", File("page.html"), File("cut.jsonl") });
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_THAT(report.err, HasSubstr("cut.jsonl: no end line: the batch was cut short"));
    EXPECT_THAT(FileContents(File("page.html")), HasSubstr("cut.jsonl: no end line: the batch was cut short"));
}

TEST_F(CamhostStop, AStreamCutInItsLastLineIsReportedAsCutShortFromItsWholeRecords)
{
    RunResult run = Camhost({ "inspect", "--json", "--no-log", Image("a.bin"), Image("b.bin") });
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t second = run.out.find('\n') + 1, end = run.out.find("{\"batchEnd\":");
    // Guards the first case below: the cut 40 bytes into the second record must fall inside that
    // record and not reach the end line.
    ASSERT_LT(second + 40, end);
    struct Case {
        const char *name;
        std::string stream;
        int status;
        size_t records;     /* on the page */
        std::string notice; /* after the stream's name, on standard error and on the page */
    };
    // The final newline decides. A last line without one is partial if it does not parse, and
    // still counts if it does, as when end - 1 drops only the newline. A bad line that has its
    // newline was not cut short, so it is an error and no page is written.
    const Case cases[] = {
        { "killed in a record", run.out.substr(0, second + 40), 0, 1,
          ":2: the last line is partial and was left out: the batch was cut short" },
        { "killed in the end line", run.out.substr(0, end + 20), 0, 2,
          ":3: the last line is partial and was left out: the batch was cut short" },
        { "a whole record, only its newline missing", run.out.substr(0, end - 1), 0, 2,
          ": no end line: the batch was cut short" },
        { "a bad line that ends with its newline", run.out.substr(0, second) + "{\"file\":\n", 3, 0,
          ":2: not a record of camhost inspect --json" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(File("cut.jsonl"), std::ios::binary | std::ios::trunc) << c.stream;
        // Known text is put back before each case, so a page left untouched can be told from a new
        // one, and no case reads the page of the case before.
        std::ofstream(File("page.html"), std::ios::binary | std::ios::trunc) << "the page before";
        RunResult report = Camhost({ "report", "-o", File("page.html"), File("cut.jsonl") });
        EXPECT_EQ(report.status, c.status) << report.err;
        EXPECT_THAT(report.err, HasSubstr(File("cut.jsonl") + c.notice));
        const std::string page = FileContents(File("page.html"));
        if (c.status != 0) {
            EXPECT_EQ(page, "the page before");
            continue;
        }
        EXPECT_THAT(page, HasSubstr("<p>" + File("cut.jsonl") + c.notice));
        EXPECT_EQ(PageData(page)["inputs"], c.records);
    }
}

TEST_F(CamhostStop, APluginThatHangsHoldsAStopToItsTimeLimitAndASecondSignalEndsCamhostAtOnce)
{
    const std::string good = Image("good.bin"), hang = Image("hang.bin", { "--sn", "HANG" });
    for (const char *timeout : { "1", "0" }) {
        SCOPED_TRACE(timeout);
        // The mark is named after the time limit, so the second round cannot take the first
        // round's mark for its own.
        const std::string mark = File(("stalled-" + std::string(timeout)).c_str());
        const pid_t camhost = Launch({ "--plugin", STALLING_PLUGIN_PATH, "inspect", "--json", "--no-log", "--timeout",
                                       timeout, "-j", "2", good, hang, good },
                                     WithEnvironment({ "CAMHOST_TEST_STALL_MARK=" + mark }));
        AwaitOutput(camhost, 1);
        /* The hanging image is in hand once the plug-in has made its mark (a slow emulator takes a while). */
        for (int wait = 0; wait < 3000 && !fs::exists(mark); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(mark)) << "the plug-in never stalled";
        kill(camhost, SIGTERM);
        if (std::string(timeout) == "1") {
            /* The image in hand runs to its time limit, then the batch ends in order. */
            const int status = AwaitEnd(camhost, 30);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 143);
            std::vector<json> records = Records(FileContents(folder_ / "stdout"));
            // Two of the three inputs have records: the first good image and the hanging one. The
            // last input gets none.
            ASSERT_EQ(records.size(), 2U);
            EXPECT_EQ(records[1]["notJudged"], "timed-out");
            continue;
        }
        /* With no time limit it waits for the hanging image; a second signal ends it now. */
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The pause gives the first signal time to act; had it ended camhost, Ended would say so
        // here.
        EXPECT_FALSE(Ended(camhost)) << "still waiting for the image in hand";
        kill(camhost, SIGTERM);
        const int status = AwaitEnd(camhost, 5);
        // This time camhost must die of the signal itself and not exit with status 143, which sets
        // a forced end apart from an orderly stop.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
}

} /* namespace */
} /* namespace CamTest */
