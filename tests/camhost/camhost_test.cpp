// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost run as an engineer runs it: a process, its output and exit status.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "log/log_dictionary.h"
#include "support/temp_folder.h"

extern char **environ;

namespace CamTest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using nlohmann::json;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class CamhostRun : public ::testing::Test {
protected:
    /* Runs camhost with these arguments, its output collected in files. */
    Outcome Camhost(std::vector<std::string> args)
    {
        args.insert(args.begin(), CAMHOST_PATH);
        std::istringstream emulator(CAMHOST_EMULATOR);
        std::vector<std::string> prefix{ std::istream_iterator<std::string>(emulator), {} };
        args.insert(args.begin(), prefix.begin(), prefix.end());
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const fs::path out = folder_ / "stdout", err = folder_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        return { WEXITSTATUS(status), FileContents(out), FileContents(err) };
    }

    std::string File(const char *name) { return (folder_ / name).string(); }

    /* The one JSON report of a single image. */
    json Report(const Outcome &run)
    {
        json report = json::parse(run.out, nullptr, false);
        EXPECT_FALSE(report.is_discarded()) << run.out;
        return report;
    }

    TempFolder temp_{ "camhost" };
    const fs::path &folder_ = temp_.Path();
};

TEST_F(CamhostRun, TheSampleImageIsAccepted)
{
    Outcome run = Camhost({ "inspect" });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::StartsWith("sample: ACCEPTED (test result 0)\n"));
    EXPECT_THAT(run.out, HasSubstr("code table     5000:0x"));
    EXPECT_THAT(run.err, HasSubstr("GetOTPTestResult<249>: GetOTPTestResult OTP checksum SUCC"));
}

TEST_F(CamhostRun, AMadeImageRoundTripsItsFields)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("made.bin"), "--module-id", "0x4E", "--vendor-id", "7", "--sn",
                         "SN-0042", "--awb", "0x0102,772,65535", "--codes", "1,2,3,4,0xfffe", "--fill", "0x11" })
                  .status,
              0);
    EXPECT_EQ(fs::file_size(File("made.bin")), 57432U);

    Outcome run = Camhost({ "inspect", "--json", "--no-log", "--sensor-name", "OV13B_LG_WIDE", File("made.bin") });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    json report = Report(run);
    EXPECT_EQ(report["file"], File("made.bin"));
    EXPECT_EQ(report["verdict"], "accepted");
    EXPECT_EQ(report["testResults"], json::array({ 0 }));
    EXPECT_EQ(report["blank"], false);
    EXPECT_EQ(report["moduleId"], 0x4E);
    EXPECT_EQ(report["vendorId"], 7);
    EXPECT_EQ(report["checksum"]["stored"], report["checksum"]["computed"]);
    EXPECT_EQ(report["serialNumber"]["text"], "SN-0042");
    EXPECT_EQ(report["serialNumber"]["hex"], "534e2d30303432" + std::string(46, '0'));
    EXPECT_EQ(report["fuseid"], report["serialNumber"]["hex"]);
    EXPECT_EQ(report["awb"]["values"], json::array({ 0x0102, 772, 65535 }));
    EXPECT_EQ(report["awb"]["hex"], "01020304ffff");
    json codes = json::array();
    for (const json &point : report["codeTable"]["points"])
        codes.push_back(point["code"]);
    EXPECT_EQ(codes, json::array({ 1, 2, 3, 4, 0xfffe }));
    EXPECT_EQ(report["sensorType"], 5);
    EXPECT_EQ(report["makerSuffixes"], json::array({ "_LG" }));
    EXPECT_EQ(report["debugInfo"]["header"], "1111114e07");
    EXPECT_EQ(report["module"]["flashSetting"],
              "60007d0160000000c80000007401000005000000e800000080000000b8000000");
}

TEST_F(CamhostRun, ABadChecksumIsRejectedAfterTheReEvaluationUntilFixed)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("bad.bin"), "--bad-checksum" }).status, 0);
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin") }).status, 0);

    /* Each image gets a fresh plug-in: the second is not judged by the first's cached verdict. */
    Outcome run = Camhost({ "inspect", "--json", "--no-log", File("bad.bin"), File("good.bin") });
    EXPECT_EQ(run.status, 1);
    std::istringstream lines(run.out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    json bad = json::parse(first), good = json::parse(second);
    EXPECT_EQ(bad["verdict"], "rejected");
    EXPECT_EQ(bad["testResults"], json::array({ -1, 4 }));
    EXPECT_EQ(bad["checksum"]["offBy"], 1);
    EXPECT_EQ(good["verdict"], "accepted");

    Outcome text = Camhost({ "inspect", "--no-log", File("bad.bin") });
    EXPECT_THAT(text.out, HasSubstr("REJECTED by the checksum test (test result -1, then 4)"));
    EXPECT_THAT(text.out, HasSubstr("off by +1"));

    EXPECT_EQ(Camhost({ "image", "fix", File("bad.bin") }).status, 0);
    EXPECT_EQ(Camhost({ "inspect", "--no-log", File("bad.bin") }).status, 0);
}

TEST_F(CamhostRun, ABlankImageIsCalledBlank)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("blank.bin"), "--fill", "0xff", "--module-id", "0xff",
                         "--vendor-id", "0xff" })
                  .status,
              0);
    Outcome run = Camhost({ "inspect", "--no-log", File("blank.bin") });
    EXPECT_EQ(run.status, 0) << "module id 0xff is not checksummed";
    EXPECT_THAT(run.out, HasSubstr("BLANK: never programmed, bytes 0 to 16378 all 0xff"));
}

TEST_F(CamhostRun, UnusableInputGivesOneLineAndItsStatus)
{
    std::ofstream(File("short.bin"), std::ios::binary) << std::string(100, 'x');
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        { { "inspect", File("short.bin") }, 3, File("short.bin") + ": 100 bytes, but an OTP image has 57432" },
        { { "inspect", File("missing.bin") }, 3, File("missing.bin") + ": cannot read: No such file or directory" },
        { { "inspect", "--plugin", HILOG_STAND_IN_PATH },
          3,
          std::string(HILOG_STAND_IN_PATH) + " is not a camera-module plug-in: no entry point GetSpec" },
        { { "image", "new", "-o", File("x.bin"), "--module-id", "256" }, 2, "--module-id 256: expected a number from 0 to 255" },
        { { "image", "new", "-o", File("x.bin"), "--vendor-id", "-1" }, 2, "--vendor-id -1: expected a number from 0 to 255" },
        { { "image", "new", "-o", File("x.bin"), "--awb", "1,2,65536" }, 2, "--awb 65536: expected a number from 0 to 65535" },
        { { "image", "new", "-o", File("x.bin"), "--sn", std::string(31, 'S') }, 2, "serial number of 31 bytes does not fit its 30" },
        { { "image", "fix", File("short.bin") }, 3, File("short.bin") + ": 100 bytes, but an OTP image has 57432" },
        { { "dict", File("short.bin") }, 3, File("short.bin") + ": " + File("short.bin") + " is not an ELF file" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Outcome run = Camhost(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, "camhost: " + c.message + "\n");
    }
    EXPECT_FALSE(fs::exists(File("x.bin")));
    EXPECT_EQ(Camhost({ "inspect", "--no-such-option" }).status, 2);
    EXPECT_EQ(Camhost({}).status, 2);
}

TEST_F(CamhostRun, DictListsTheLibrarysFormatsAndDecodesAReference)
{
    Outcome run = Camhost({ "dict" });
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string header, columns, line;
    std::getline(lines, header);
    std::getline(lines, columns);
    EXPECT_THAT(header, HasSubstr(std::to_string(HalCamera::kLogFormatCount) + " formats in " +
                                  std::to_string(HalCamera::kLogDictionarySize) + " bytes"));
    size_t i = 0;
    for (; std::getline(lines, line); ++i) {
        ASSERT_LT(i, HalCamera::kLogFormatCount);
        std::string format(HalCamera::kLogDictionary[i].format);
        for (size_t at = 0; (at = format.find('\n', at)) != std::string::npos; at += 2)
            format.replace(at, 1, "\\n");
        char expected[16];
        std::snprintf(expected, sizeof(expected), "%6u  ", HalCamera::kLogFormatOffsets[i]);
        EXPECT_EQ(line, expected + format);
    }
    EXPECT_EQ(i, HalCamera::kLogFormatCount);

    std::string word = header.substr(header.find("reference word ") + 15, 10);
    const auto index = static_cast<size_t>(HalCamera::LogFormat::SetSensorIndex);
    std::string offset = std::to_string(HalCamera::kLogFormatOffsets[index]);
    Outcome decoded = Camhost({ "dict", "--decode", word + ":" + offset });
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.out, "T:%{public}u SetSensorIndex<90>: %{public}s nIndex = %{public}d\\n\n");

    Outcome inside = Camhost({ "dict", "--decode", word + ":" + std::to_string(HalCamera::kLogFormatOffsets[index] + 1) });
    EXPECT_EQ(inside.status, 1);
    EXPECT_THAT(inside.err, HasSubstr("is not the start of an entry"));
    Outcome foreign = Camhost({ "dict", "--decode", "0x1:0" });
    EXPECT_EQ(foreign.status, 1);
    EXPECT_THAT(foreign.err, HasSubstr("the word is not this file's build-id word " + word));
}


TEST_F(CamhostRun, DictJsonDecodesLikeTheLibraryItWasWrittenFrom)
{
    Outcome written = Camhost({ "dict", "--json" });
    ASSERT_EQ(written.status, 0) << written.err;
    json data = json::parse(written.out);
    EXPECT_EQ(data["formats"].size(), HalCamera::kLogFormatCount);
    EXPECT_EQ(data["size"], HalCamera::kLogDictionarySize);
    std::ofstream(File("dict.json")) << written.out;

    /* The listing and every answer are the library's. */
    Outcome fromLibrary = Camhost({ "dict" });
    Outcome fromJson = Camhost({ "dict", File("dict.json") });
    ASSERT_EQ(fromJson.status, 0) << fromJson.err;
    EXPECT_EQ(fromJson.out.substr(fromJson.out.find(": build id")),
              fromLibrary.out.substr(fromLibrary.out.find(": build id")));
    char word[16];
    std::snprintf(word, sizeof(word), "0x%08x", data["referenceWord"].get<uint32_t>());
    const auto index = static_cast<size_t>(HalCamera::LogFormat::SetSensorIndex);
    for (uint32_t offset : { HalCamera::kLogFormatOffsets[index], HalCamera::kLogFormatOffsets[index] + 1 }) {
        std::string reference = word + (":" + std::to_string(offset));
        Outcome library = Camhost({ "dict", "--decode", reference });
        Outcome file = Camhost({ "dict", "--decode", reference, File("dict.json") });
        EXPECT_EQ(file.status, library.status) << reference;
        EXPECT_EQ(file.out, library.out) << reference;
    }
}

TEST_F(CamhostRun, ADamagedDictJsonDecodesNothing)
{
    json good = json::parse(Camhost({ "dict", "--json" }).out);
    auto with = [&good](const char *key, json value) {
        json changed = good;
        changed[key] = std::move(value);
        return changed.dump();
    };
    json overlapping = good;
    overlapping["formats"][1]["offset"] = overlapping["formats"][0]["offset"].get<uint32_t>() + 1;
    json pastTheEnd = good;
    pastTheEnd["size"] = good["formats"].back()["offset"];
    const std::pair<std::string, std::string> cases[] = {
        { "{ \"buildId\": ", "[json.exception.parse_error" },
        { "{}", "no buildId" },
        { with("buildId", "4E90"), "buildId is not lower-case hex" },
        { with("buildId", "abc"), "buildId is not lower-case hex" },
        { with("buildId", "00"), "buildId has fewer than four bytes" },
        { with("referenceWord", good["referenceWord"].get<uint32_t>() ^ 1U), "referenceWord is not the build id's word" },
        { with("size", 1ULL << 32), "no size, or one past the offsets a reference can hold" },
        { with("formats", 7), "no formats" },
        { with("formats", json::array({ { { "offset", 0 } } })), "a format without offset or text" },
        { overlapping.dump(), "overlaps another or the end" },
        { pastTheEnd.dump(), "overlaps another or the end" },
    };
    for (const auto &[text, why] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        std::ofstream(File("bad.json"), std::ios::trunc) << text;
        Outcome run = Camhost({ "dict", "--decode", "0x1:0", File("bad.json") });
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, ::testing::StartsWith("camhost: " + File("bad.json") + ": not a log dictionary: "));
        EXPECT_THAT(run.err, HasSubstr(why));
    }
}

} /* namespace */
} /* namespace CamTest */
