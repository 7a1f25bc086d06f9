// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// CamLogPrintFile: the record, the file of the minute, and what is dropped.
// The camera folder is redirected into a temporary folder of the test.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <tuple>
#include <vector>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "export/host_codes.h"
#include "log_file_interpose.h"
#include "support/plugin_host.h"
#include "support/temp_folder.h"

namespace CamTest {
namespace {

namespace fs = std::filesystem;

#if defined(__aarch64__)
/* The device asks the kernel for the thread id with its system call 178. */
static_assert(SYS_gettid == 178);
#endif

// Checks the files that the plug-in's print function appends to, under a pinned clock, time zone
// and process and thread id. The fixture switches the fakes on and fetches the function; a test
// then prints, and compares the file contents and the recorded fopen calls with exact text. The
// fakes belong to the whole process, so they are switched off again after each test, and a forked
// child inherits them.
timeval Utc(int month, int day, int hour, int minute, int second, long microseconds)
{
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // timegm reads the fields as UTC whatever TZ says, so a test that changes the zone does not
    // move the instant.
    return { timegm(&when), microseconds };
}

/* 7 March 2026, 14:05:09 UTC. */
timeval At(int minuteOffset, long microseconds)
{
    return Utc(3, 7, 14, 5 + minuteOffset, 9, microseconds);
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set anew for each test, because the zone test changes TZ for the whole process; file
        // names and records follow it.
        setenv("TZ", "UTC", 1);
        tzset();
        RedirectCameraFolder(folder_.c_str());
        FakeClock(1, At(0, 123), 0);
        FakeIds(1, 812, 817);
        print_ = host_.CamLogPrintFile();
        // A fatal failure here skips the test's body, which would otherwise call through null.
        ASSERT_NE(print_, nullptr);
    }
    void TearDown() override
    {
        FakeIds(0, 0, 0);
        FakeClock(0, {}, 0);
        RedirectCameraFolder(nullptr);
    }

    TempFolder temp_{ "camlog" };
    // Refers into temp_, so it must stay declared after it: members are initialised in the order
    // of declaration.
    const fs::path &folder_ = temp_.Path();
    PluginHost host_;
    CamLogPrintFileFunction print_ = nullptr;
};

TEST_F(LogFile, AppendsTheRecordToTheFileOfTheMinute)
{
    host_.HalLogLevel() = 0; /* the level does not gate the file */
    print_("x=%d", 5);
    EXPECT_EQ(std::string(LastCameraPath()), "/data/vendor/camera/camera_03_07_14_05.log");
    EXPECT_EQ(std::string(LastCameraMode()), "ab+");
    print_("%s", "again");
    FakeClock(1, At(1, 999999), 0);
    print_("next minute");

    // The newline leads each record instead of ending it, so the file starts with one and ends
    // without one.
    EXPECT_EQ(FileContents(folder_ / "camera_03_07_14_05.log"),
              "\n03-07 14:05:09.000123  812 817 x=5\n03-07 14:05:09.000123  812 817 again");
    EXPECT_EQ(FileContents(folder_ / "camera_03_07_14_06.log"), "\n03-07 14:06:09.999999  812 817 next minute");
    // Three prints make three opens: the file is opened again for each record.
    EXPECT_EQ(CameraFolderOpenCount(), 3);
}

/*
 * A zone 5 hours 45 minutes east of UTC moves the hour and the minute, and
 * near midnight the day and the month: the records, the file names and the
 * time stamp are all local time.
 */
TEST_F(LogFile, LocalTimeAtAZoneOffsetOfHoursAndMinutes)
{
    // POSIX zone strings count west of UTC as positive, so -5:45 lies east. 14:05 becomes 19:50,
    // and 18:20 on 31 March becomes 00:05 on 1 April.
    setenv("TZ", "<+0545>-5:45", 1);
    tzset();
    std::shared_ptr<HalCamera::ISensorSpec> spec = host_.Spec();
    struct Case {
        timeval now;
        const char *file;
        const char *record;
        const char *stamp;
    };
    const Case cases[] = {
        { At(0, 123), "camera_03_07_19_50.log", "\n03-07 19:50:09.000123  812 817 x=5", "2026-03-07 19:50:09" },
        { Utc(3, 31, 18, 20, 0, 500000), "camera_04_01_00_05.log", "\n04-01 00:05:00.500000  812 817 x=5",
          "2026-04-01 00:05:00" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stamp);
        FakeClock(1, c.now, 0);
        print_("x=%d", 5);
        EXPECT_EQ(FileContents(folder_ / c.file), c.record);
        // Exactly the 19 characters of a stamp and its null. All 20 bytes are compared below, so a
        // null that was not written would show as a z.
        char stamp[20];
        std::memset(stamp, 'z', sizeof(stamp));
        EXPECT_EQ(spec->GetTime(stamp, sizeof(stamp)), HalCamera::kCamSuccess);
        EXPECT_EQ(std::string(stamp, sizeof(stamp)), std::string(c.stamp, sizeof(stamp)));
    }
}

TEST_F(LogFile, CutsALongMessageAt511Characters)
{
    print_("%s", std::string(600, 'a').c_str());
    std::string record = FileContents(folder_ / "camera_03_07_14_05.log");
    const std::string header = "\n03-07 14:05:09.000123  812 817 ";
    // The limit covers the whole record: the header takes 32 characters, its newline included,
    // which leaves 479 of the 600 letters.
    EXPECT_EQ(record.size(), 511U);
    EXPECT_EQ(record, header + std::string(511 - header.size(), 'a'));
}

TEST_F(LogFile, DropsTheRecordItCannotFormat)
{
    print_(nullptr);
    // Carrying out %n would store through this null pointer; the record is dropped before the file
    // is even opened.
    print_("count%n", static_cast<int *>(nullptr));
    EXPECT_EQ(CameraFolderOpenCount(), 0);
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(LogFile, WritesNothingWithoutTheFolder)
{
    RedirectCameraFolder((folder_ / "missing").c_str());
    print_("x=%d", 5);
    // The one open was tried and failed; neither the folder nor a file elsewhere is made in its
    // place.
    EXPECT_EQ(CameraFolderOpenCount(), 1);
    EXPECT_TRUE(fs::is_empty(folder_));
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST_F(LogFile, WithoutAClockWritesTheBareTextToTheFileOfTimeZero)
{
    // With result -1 the faked time answers -1 as well. That second would fall on 31 December at
    // 23:59, but the file is named for second 0, and the text stands without newline, time or ids.
    FakeClock(1, At(0, 123), -1);
    print_("x=%d", 5);
    EXPECT_EQ(std::string(LastCameraPath()), "/data/vendor/camera/camera_01_01_00_00.log");
    EXPECT_EQ(FileContents(folder_ / "camera_01_01_00_00.log"), "x=5");
}

TEST_F(LogFile, NamesTheCallingProcessAndThread)
{
    FakeIds(0, 0, 0);
    long tid = 0;
    pid_t threadId = 0;
    // Printed from a second thread because in the main thread both ids are equal, and a mix-up
    // would not show.
    std::thread caller([&] {
        tid = syscall(SYS_gettid);
        // gettid is not among the interposed functions, so it confirms that the interposed syscall
        // passes the request on.
        threadId = gettid();
        print_("from a thread");
    });
    caller.join();
    EXPECT_NE(tid, static_cast<long>(getpid()));
    EXPECT_EQ(tid, static_cast<long>(threadId)) << "the C library's own answer";
    EXPECT_EQ(FileContents(folder_ / "camera_03_07_14_05.log"),
              "\n03-07 14:05:09.000123  " + std::to_string(getpid()) + " " + std::to_string(tid) + " from a thread");
}

TEST_F(LogFile, RecordsFromManyProcessesAndThreadsArriveWholeAndOnce)
{
    constexpr int kProcesses = 8, kThreads = 4, kRecords = 60;
    // The clock stays faked, so all 8 * 4 * 60 = 1920 records go to the same file.
    FakeIds(0, 0, 0);
    const std::string padding(300, 'x'); /* long records make a torn write show */
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            {
                std::vector<std::thread> threads;
                for (int t = 0; t < kThreads; ++t) {
                    threads.emplace_back([this, p, t, &padding] {
                        for (int n = 0; n < kRecords; ++n)
                            print_("rec p=%d t=%d n=%d %s", p, t, n, padding.c_str());
                    });
                }
                for (std::thread &thread : threads)
                    thread.join();
            }
            // Ends the child here, without the rest of the test, the exit handlers or a second
            // flush of stdio buffers inherited from the parent.
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::string contents = FileContents(folder_ / "camera_03_07_14_05.log");
    ASSERT_FALSE(contents.empty());
    ASSERT_EQ(contents[0], '\n');
    const std::regex record("03-07 14:05:09\\.000123  [0-9]+ [0-9]+ rec p=([0-9]+) t=([0-9]+) n=([0-9]+) x{300}");
    std::set<std::tuple<int, int, int>> seen;
    size_t records = 0, torn = 0;
    // Without its leading newline the contents split into one line per record; otherwise the first
    // line would be empty and count as torn.
    std::istringstream lines(contents.substr(1));
    for (std::string line; std::getline(lines, line); ++records) {
        std::smatch match;
        if (!std::regex_match(line, match, record)) {
            ++torn;
            continue;
        }
        seen.emplace(std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]));
    }
    // A torn record fails the pattern, a lost one lowers records, and a repeated one leaves seen
    // smaller than records.
    EXPECT_EQ(torn, 0U);
    EXPECT_EQ(records, static_cast<size_t>(kProcesses * kThreads * kRecords));
    EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kThreads * kRecords)) << "every record exactly once";
}

} /* namespace */
} /* namespace CamTest */
