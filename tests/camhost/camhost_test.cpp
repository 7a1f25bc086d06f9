// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost run as an engineer runs it: a process, its output and exit status.
#include <fcntl.h>
#include <pty.h>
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
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "WorkerPool.h"
#include "log/log_dictionary.h"
#include "support/temp_folder.h"

extern char **environ;

namespace CamTest {
namespace {

namespace fs = std::filesystem;

#if defined(__x86_64__)
constexpr uint16_t kForeignElfMachine = 183; /* EM_AARCH64 */
constexpr char kForeignMachine[] = "AArch64";
constexpr char kHostMachine[] = "x86-64";
#elif defined(__aarch64__)
constexpr uint16_t kForeignElfMachine = 62; /* EM_X86_64 */
constexpr char kForeignMachine[] = "x86-64";
constexpr char kHostMachine[] = "AArch64";
#endif

/* The ELF header of a 64-bit little-endian library of the other architecture, and nothing else. */
void WriteForeignElf(const std::string &path)
{
    std::string header(64, '\0');
    header.replace(0, 7,
                   "\x7f"
                   "ELF\x02\x01\x01");
    header[16] = 3; /* ET_DYN */
    header[18] = static_cast<char>(kForeignElfMachine & 0xFF);
    header[19] = static_cast<char>(kForeignElfMachine >> 8);
    std::ofstream(path, std::ios::binary) << header;
}
using ::testing::HasSubstr;
using nlohmann::json;

struct Outcome {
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
};

RunSetup WithEnvironment(std::vector<std::string> environment)
{
    RunSetup setup;
    setup.environment = std::move(environment);
    return setup;
}

RunSetup WithOutput(std::string output)
{
    RunSetup setup;
    setup.output = std::move(output);
    return setup;
}

class CamhostRun : public ::testing::Test {
protected:
    /* Runs camhost with these arguments, its output collected in files. */
    Outcome Camhost(std::vector<std::string> args, const RunSetup &setup = {})
    {
        args.insert(args.begin(), CAMHOST_PATH);
        std::istringstream emulator(CAMHOST_EMULATOR);
        std::vector<std::string> prefix{ std::istream_iterator<std::string>(emulator), {} };
        args.insert(args.begin(), prefix.begin(), prefix.end());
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
        pid_t child = 0;
        int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        const bool collected = setup.output.empty() && setup.outputFd < 0 && !setup.closeOutput;
        return { WEXITSTATUS(status), collected ? FileContents(out) : "", setup.errorFd < 0 ? FileContents(err) : "" };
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

    /* The JSON reports of a batch, one per line. */
    static std::vector<json> Reports(const Outcome &run)
    {
        std::vector<json> reports;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            reports.push_back(json::parse(line, nullptr, false));
            EXPECT_FALSE(reports.back().is_discarded()) << line;
        }
        return reports;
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
    Outcome run = Camhost({ "inspect", "--sample" });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::StartsWith("sample: PASSED; ACCEPTED (test result 0)\n"));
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
    EXPECT_EQ(report["module"]["flashSetting"], "60007d0160000000c80000007401000005000000e800000080000000b8000000");
}

TEST_F(CamhostRun, ABadChecksumIsRejectedAfterTheReEvaluationUntilFixed)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("bad.bin"), "--bad-checksum", "--sn", "BAD-1" }).status, 0);
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);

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

TEST_F(CamhostRun, ABlankImageFailsUnlessAllowed)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("blank.bin"), "--fill", "0xff", "--module-id", "0xff", "--vendor-id",
                        "0xff" })
                  .status,
              0);
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    Outcome run = Camhost({ "inspect", "--no-log", File("blank.bin") });
    EXPECT_EQ(run.status, 1) << "never programmed is a failed module";
    EXPECT_THAT(run.out, HasSubstr("ACCEPTED (test result 0); BLANK: never programmed, bytes 0 to 16378 all 0xff"));
    EXPECT_EQ(Camhost({ "inspect", "--no-log", File("good.bin"), File("blank.bin") }).status, 1);

    Outcome allowed = Camhost(
        { "inspect", "--no-log", "--json", "--allow-blank", File("good.bin"), File("blank.bin") });
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    std::vector<json> reports = Reports(allowed);
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports[1]["blank"], true);
    EXPECT_EQ(reports[1]["verdict"], "accepted") << "the plug-in's own verdict, as it is";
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
        { { "inspect", File("short.bin") }, 1, File("short.bin") + ": 100 bytes, but an OTP image has 57432" },
        { { "inspect", File("missing.bin") }, 3, File("missing.bin") + ": cannot read: No such file or directory" },
        { { "inspect", "--sample", "--plugin", HILOG_STAND_IN_PATH },
          3,
          std::string(HILOG_STAND_IN_PATH) + " is not a camera-module plug-in: no entry point GetSpec" },
        { { "image", "new", "-o", File("x.bin"), "--module-id", "256" },
          2,
          "--module-id 256: expected a number from 0 to 255" },
        { { "image", "new", "-o", File("x.bin"), "--vendor-id", "-1" },
          2,
          "--vendor-id -1: expected a number from 0 to 255" },
        { { "image", "new", "-o", File("x.bin"), "--awb", "1,2,65536" },
          2,
          "--awb 65536: expected a number from 0 to 65535" },
        { { "image", "new", "-o", File("x.bin"), "--sn", std::string(31, 'S') },
          2,
          "serial number of 31 bytes does not fit its 30" },
        { { "image", "fix", File("short.bin") }, 3, File("short.bin") + ": 100 bytes, but an OTP image has 57432" },
        { { "image", "new", "-o", File("x.bin"), "--sn-hex", "zz" },
          2,
          "--sn-hex zz: expected hex digits, two for each byte" },
        { { "image", "new", "-o", File("x.bin"), "--sn-hex", "abc" },
          2,
          "--sn-hex abc: expected hex digits, two for each byte" },
        { { "dict", File("short.bin") }, 3, File("short.bin") + " is not an ELF file" },
        { { "dict", File("nope.json") }, 3, "cannot open " + File("nope.json") + ": No such file or directory" },
        { { "inspect", "--log-level", "-5" }, 2, "--log-level: Value -5 not in range 0 to 5" },
        { { "inspect", "--log-level", "99" }, 2, "--log-level: Value 99 not in range 0 to 5" },
        { { "inspect", "--sample", "--plugin", File("foreign.so") },
          3,
          "cannot load plug-in " + File("foreign.so") + ": built for " + kForeignMachine + ", this host is " +
              kHostMachine },
        { { "frob" }, 2, "unknown command frob" },
        { { "image", "frob" }, 2, "unknown command frob" },
        { { "image", "new" }, 2, "--output is required" },
    };
    WriteForeignElf(File("foreign.so"));
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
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

    Outcome inside = Camhost(
        { "dict", "--decode", word + ":" + std::to_string(HalCamera::kLogFormatOffsets[index] + 1) });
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

/* A format as a pattern of the lines it renders: each conversion any text, the rest literal. */
std::regex Rendered(const std::string &format)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    static const std::regex conversion(R"(%\\\{public\\\}[a-z]+)");
    /* The text of a line drops the format's closing line breaks (written \n). */
    std::string text = format;
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\\n") == 0)
        text.resize(text.size() - 2);
    std::string pattern = std::regex_replace(text, special, R"(\$&)");
    return std::regex(std::regex_replace(pattern, conversion, ".*"));
}

TEST_F(CamhostRun, ALogOfReferencesDecodesToTheLinesItStandsFor)
{
    /* The same exchange twice: its log as text, and as a device's dictionary log holds it. */
    Outcome text = Camhost({ "inspect", "--sample" });
    Outcome references = Camhost({ "inspect", "--sample", "--log-references" });
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(references.status, 0) << references.err;
    EXPECT_EQ(references.out, text.out);
    std::ofstream(File("device.log")) << references.err;

    /* The plug-in at hand is not the log's: the build's dictionary is found in share/ by its word. */
    RunSetup fromLog;
    fromLog.input = File("device.log");
    Outcome decoded = Camhost({ "--plugin", File("elsewhere.so"), "dict", "--decode", "-" }, fromLog);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "");

    std::istringstream textLines(text.err), referenceLines(references.err), decodedLines(decoded.out);
    const std::regex reference(R"(([A-Z] [0-9A-F]{5}/\w+: )[0-9a-f]{8}:[0-9]+)");
    size_t lines = 0;
    for (std::string plain, held, back; std::getline(textLines, plain); ++lines) {
        ASSERT_TRUE(std::getline(referenceLines, held));
        ASSERT_TRUE(std::getline(decodedLines, back));
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(held, parts, reference)) << held;
        const std::string head = parts[1];
        ASSERT_EQ(back.substr(0, head.size()), head) << back;
        EXPECT_TRUE(std::regex_match(plain.substr(head.size()), Rendered(back.substr(head.size()))))
            << plain << "\n is not what " << back << " renders";
    }
    EXPECT_GE(lines, 3U);
    EXPECT_FALSE(std::getline(decodedLines, text.out)) << "a line more than the log";
}

TEST_F(CamhostRun, DictDecodeTakesReferencesWithOrWithout0xAndLinesOfLogText)
{
    json dictionary = json::parse(Camhost({ "dict", "--json" }).out);
    char word[16];
    std::snprintf(word, sizeof(word), "%08x", dictionary["referenceWord"].get<uint32_t>());
    const std::string index = std::to_string(HalCamera::LogFormatOffset(HalCamera::LogFormat::SetSensorIndex));
    const std::string inside = std::to_string(HalCamera::LogFormatOffset(HalCamera::LogFormat::SetSensorIndex) + 1);
    const std::string format = R"(T:%{public}u SetSensorIndex<90>: %{public}s nIndex = %{public}d\n)";
    const std::string ref = std::string(word) + ":" + index;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err; /* contained in standard error; empty: none at all */
    };
    const std::vector<Case> cases = {
        { { "dict", "--decode", ref }, 0, format + "\n", "" },
        { { "dict", "--decode", "0x" + ref }, 0, format + "\n", "" },
        { { "dict", "--decode", "0X" + ref, "--decode", ref }, 0, format + "\n" + format + "\n", "" },
        { { "dict", "--decode", "I 02BA5/Tag: " + ref + " then 0x" + ref + "." },
          0,
          "I 02BA5/Tag: " + format + " then " + format + ".\n",
          "" },
        /* Not references: too few digits in a line, glued to a word, a time of day. */
        { { "dict", "--decode", "a 1:2 b x" + ref + " " + ref + "z 14:05:09 " + ref },
          0,
          "a 1:2 b x" + ref + " " + ref + "z 14:05:09 " + format + "\n",
          "" },
        /* A reference not found stays as it stands in its line, and is named. */
        { { "dict", "--decode", "I x: " + std::string(word) + ":" + inside + " and " + ref },
          1,
          "I x: " + std::string(word) + ":" + inside + " and " + format + "\n",
          "offset " + inside + " is not the start of an entry" },
        { { "dict", "--decode", "0x1:0" }, 1, "", "holds no dictionary of it" },
        { { "dict", "--decode", "no reference here" },
          2,
          "",
          "--decode no reference here: no WORD:OFFSET reference in it" },
        { { "dict", "--decode", "zz:1" }, 2, "", "--decode word" },
        { { "--plugin", File("elsewhere.so"), "dict", "--decode", ref }, 0, format + "\n", "" },
        /* Without the plug-in, a word of no build at hand is not decoded, and the rest still is. */
        { { "--plugin", File("elsewhere.so"), "dict", "--decode", "0x1:0", "--decode", "I x: " + ref },
          3,
          "I x: " + format + "\n",
          "reference 0x00000001:0 is not decoded: cannot open " + File("elsewhere.so") +
              ": No such file or directory, and " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Outcome run = Camhost(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        if (c.err.empty())
            EXPECT_EQ(run.err, "");
        else
            EXPECT_THAT(run.err, HasSubstr(c.err));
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
        { with("referenceWord", good["referenceWord"].get<uint32_t>() ^ 1U),
          "referenceWord is not the build id's word" },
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

/* The entries of a folder, by name. */
std::vector<std::string> Entries(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CamhostRun, AFailedWriteLeavesTheFileAsItWas)
{
    struct Fault {
        const char *call;
        const char *error;
    };
    const Fault faults[] = { { "write", "No space left on device" },
                             { "fsync", "Input/output error" },
                             { "rename", "Input/output error" } };
    const std::string target = File("module.bin");
    ASSERT_EQ(Camhost({ "image", "new", "-o", target, "--bad-checksum", "--sn", "ONLY-COPY" }).status, 0);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string before = FileContents(target);
    const std::vector<std::vector<std::string>> commands = {
        { "image", "fix", target },
        { "image", "new", "-o", target, "--force", "--fill", "0x22" },
    };
    for (const Fault &fault : faults) {
        for (const std::vector<std::string> &command : commands) {
            SCOPED_TRACE(std::string(fault.call) + " fails in " + ::testing::PrintToString(command));
            Outcome run = Camhost(command, WithEnvironment(Faults(fault.call)));
            EXPECT_EQ(run.status, 3);
            EXPECT_EQ(run.err, "camhost: " + target + ": cannot write: " + fault.error + "\n");
            EXPECT_TRUE(FileContents(target) == before) << "the only copy is intact";
            EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            EXPECT_EQ(Entries(folder_), (std::vector<std::string>{ "module.bin", "stderr", "stdout" }))
                << "no temporary file is left";
        }
    }

    /* Without a fault the same commands replace the file and keep its permissions. */
    ASSERT_EQ(Camhost({ "image", "fix", target }).status, 0);
    EXPECT_FALSE(FileContents(target) == before);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Camhost({ "inspect", "--no-log", target }).status, 0);
}

TEST_F(CamhostRun, ANewImageNeverReplacesAFileUnlessForced)
{
    const std::string target = File("made.bin");
    ASSERT_EQ(Camhost({ "image", "new", "-o", target, "--sn", "FIRST" }).status, 0);
    const std::string first = FileContents(target);
    Outcome refused = Camhost({ "image", "new", "-o", target, "--sn", "SECOND" });
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "camhost: " + target + " exists; --force replaces it\n");
    EXPECT_TRUE(FileContents(target) == first);

    /* "-" is standard output, byte for byte the file the same options make. */
    Outcome piped = Camhost({ "image", "new", "-o", "-", "--sn", "FIRST" });
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == first);
    EXPECT_FALSE(fs::exists(File("-")));

    Outcome full = Camhost({ "image", "new", "-o", "-" }, WithOutput("/dev/full"));
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, "camhost: cannot write the image: No space left on device\n");

    ASSERT_EQ(Camhost({ "image", "new", "-o", target, "--sn", "SECOND", "--force" }).status, 0);
    EXPECT_FALSE(FileContents(target) == first);
}

TEST_F(CamhostRun, AReportThatCannotBeWrittenEndsWithStatusThree)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    Outcome full = Camhost({ "inspect", "--no-log", File("good.bin") }, WithOutput("/dev/full"));
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, "camhost: cannot write the report: No space left on device\n");
    Outcome fullJson = Camhost({ "inspect", "--no-log", "--json", File("good.bin") }, WithOutput("/dev/full"));
    EXPECT_EQ(fullJson.status, 3);

    RunSetup closed;
    closed.closeOutput = true;
    Outcome none = Camhost({ "inspect", "--no-log", File("good.bin") }, closed);
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.err, "camhost: cannot write the report: Bad file descriptor\n");
    EXPECT_EQ(Camhost({ "dict" }, closed).status, 3);

    /* A reader that has gone: the batch stops, quietly. */
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    close(channel[0]);
    RunSetup broken;
    broken.outputFd = channel[1];
    Outcome gone = Camhost({ "inspect", "--no-log", "--json", File("good.bin"), File("good.bin") }, broken);
    close(channel[1]);
    EXPECT_EQ(gone.status, 3);
    EXPECT_EQ(gone.err, "");
}

TEST_F(CamhostRun, EveryInputHasOneRecordWhateverItsName)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    const std::string latin1 = File("caf\xe9.bin");
    fs::copy_file(File("good.bin"), latin1);
    std::ofstream(File("short.bin"), std::ios::binary) << std::string(100, 'x');
    Outcome run = Camhost(
        { "inspect", "--no-log", "--json", File("good.bin"), latin1, File("missing.bin"), File("short.bin") });
    EXPECT_EQ(run.status, 3);
    std::vector<json> reports = Reports(run);
    ASSERT_EQ(reports.size(), 4U) << run.err;
    EXPECT_EQ(reports[0]["verdict"], "accepted");
    EXPECT_FALSE(reports[0].contains("fileBytes"));
    EXPECT_EQ(reports[1]["verdict"], "accepted");
    EXPECT_EQ(reports[1]["file"], File("caf\xef\xbf\xbd.bin")) << "readable, the byte as U+FFFD";
    std::string hex;
    for (unsigned char byte : latin1) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        hex += pair;
    }
    EXPECT_EQ(reports[1]["fileBytes"], hex) << "and exactly, in hex";
    EXPECT_EQ(reports[2]["file"], File("missing.bin"));
    EXPECT_EQ(reports[2]["verdict"], "unreadable");
    EXPECT_EQ(reports[2]["error"], File("missing.bin") + ": cannot read: No such file or directory");
    EXPECT_EQ(reports[3]["verdict"], "unreadable");
    EXPECT_EQ(reports[3]["error"], File("short.bin") + ": 100 bytes, but an OTP image has 57432");
    EXPECT_THAT(run.err, ::testing::StartsWith("camhost: " + reports[2]["error"].get<std::string>() + "\ncamhost: " +
                                               reports[3]["error"].get<std::string>() + "\ncamhost: 4 inputs in "));

    /* A sensor name is bytes too. */
    Outcome named = Camhost({ "inspect", "--no-log", "--json", "--sensor-name", "IMX\xff_M02", File("good.bin") });
    EXPECT_EQ(named.status, 0) << named.err;
    json report = Report(named);
    EXPECT_EQ(report["sensorNameBytes"], "494d58ff5f4d3032");
    EXPECT_EQ(report["sensorType"], 6);
}

TEST_F(CamhostRun, ControlCharactersInNamesAreEscaped)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    const std::string forged = File("a\x1b[2K\rb.bin: ACCEPTED\nc");
    fs::copy_file(File("good.bin"), forged);
    Outcome text = Camhost({ "inspect", "--no-log", "--sensor-name", "S\x1b]0;t\x07", forged });
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out,
                ::testing::StartsWith(File("a\\e[2K\\rb.bin: ACCEPTED\\nc") + ": PASSED; ACCEPTED (test result 0)\n"));
    EXPECT_THAT(text.out, HasSubstr("from sensor name \"S\\e]0;t\\x07\""));
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.out.find('\r'), std::string::npos);

    Outcome missing = Camhost({ "inspect", "--no-log", forged + "\x9b" });
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err,
              "camhost: " + File("a\\e[2K\\rb.bin: ACCEPTED\\nc\\x9b") + ": cannot read: No such file or directory\n");
    Outcome fixed = Camhost({ "image", "fix", forged });
    EXPECT_EQ(fixed.out, File("a\\e[2K\\rb.bin: ACCEPTED\\nc") + ": checksum 0x004f -> 0x004f\n");

    Outcome asJson = Camhost({ "inspect", "--no-log", "--json", forged });
    EXPECT_EQ(Report(asJson)["file"], forged) << "JSON keeps the path exactly";
}

TEST_F(CamhostRun, APluginThatPrintsLeavesTheReportStreamAlone)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good2.bin"), "--sn", "GOOD-2" }).status, 0);
    Outcome run = Camhost(
        { "inspect", "--plugin", CAMHOST_ODD_PLUGIN_PATH, "--no-log", "--json", File("good.bin"), File("good2.bin") },
        WithEnvironment({ "CAMHOST_TEST_PLUGIN=print" }));
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<json> reports = Reports(run);
    ASSERT_EQ(reports.size(), 2U) << run.out;
    EXPECT_EQ(reports[0]["verdict"], "accepted");
    EXPECT_FALSE(reports[0].contains("printed by"));
    EXPECT_THAT(run.err, HasSubstr("\"printed by\": \"the plug-in\""));
    EXPECT_THAT(run.err, HasSubstr("a line written straight to descriptor 1\n"));
}

TEST_F(CamhostRun, APluginThatCrashesOrHangsStillGivesEachImageARecord)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good2.bin"), "--sn", "GOOD-2" }).status, 0);
    Outcome crashed = Camhost(
        { "inspect", "--plugin", CAMHOST_ODD_PLUGIN_PATH, "--no-log", "--json", File("good.bin"), File("good2.bin") },
        WithEnvironment({ "CAMHOST_TEST_PLUGIN=crash" }));
    EXPECT_EQ(crashed.status, 3);
    std::vector<json> reports = Reports(crashed);
    ASSERT_EQ(reports.size(), 2U);
    for (const json &report : reports) {
        EXPECT_EQ(report["verdict"], "unreadable");
        EXPECT_EQ(report["outcome"], "failed");
        EXPECT_EQ(report["reasons"], json::array({ "not-judged" }));
        EXPECT_EQ(report["notJudged"], "crashed");
        EXPECT_EQ(report["error"], report["file"].get<std::string>() + ": the plug-in crashed (Aborted)");
    }

    Outcome hung = Camhost(
        { "inspect", "--plugin", CAMHOST_ODD_PLUGIN_PATH, "--no-log", "--json", "--timeout", "1", File("good.bin") },
        WithEnvironment({ "CAMHOST_TEST_PLUGIN=hang" }));
    EXPECT_EQ(hung.status, 3);
    EXPECT_EQ(Report(hung)["error"], File("good.bin") + ": the plug-in timed out after 1 s");
    EXPECT_EQ(Report(hung)["notJudged"], "timed-out");

    /* A file that is no plug-in: every image says why, standard error once. */
    Outcome unusable = Camhost(
        { "inspect", "--plugin", HILOG_STAND_IN_PATH, "--json", File("good.bin"), File("good2.bin") });
    EXPECT_EQ(unusable.status, 3);
    const std::string why = std::string(HILOG_STAND_IN_PATH) +
                            " is not a camera-module plug-in: no entry point GetSpec";
    reports = Reports(unusable);
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports[0]["error"], why);
    EXPECT_EQ(reports[1]["error"], why);
    EXPECT_EQ(reports[1]["notJudged"], "plugin-not-loaded");
    EXPECT_TRUE(reports[1]["pluginBuildId"].is_null());
    EXPECT_THAT(unusable.err, ::testing::StartsWith("camhost: " + why + "\ncamhost: 2 inputs in "));
}

TEST_F(CamhostRun, APluginNamedWithoutASlashIsTheFileInTheCurrentFolder)
{
    fs::copy_file(CAMHOST_ODD_PLUGIN_PATH, folder_ / "my-plugin.so");
    RunSetup here;
    here.folder = folder_.string();
    Outcome run = Camhost({ "inspect", "--sample", "--plugin", "my-plugin.so", "--no-log" }, here);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::StartsWith("sample: PASSED; ACCEPTED"));
}

TEST_F(CamhostRun, TheProgressLineIsSeenWhileAnImageIsHeldCutToTheTerminalAndClearedBeforeEveryOtherLine)
{
    /* The second image holds its exchange for a second and a half: the line must show meanwhile. */
    std::vector<std::string> args{ "--plugin", STALLING_PLUGIN_PATH, "inspect", "--log-level", "3", "-j", "2" };
    const char *serials[] = { "FIRST", "SLOW:1500", "THIRD" };
    for (int i = 0; i < 3; ++i) {
        args.push_back(File(("image-" + std::to_string(i) + "-" + std::string(80, 'x') + ".bin").c_str()));
        ASSERT_EQ(Camhost({ "image", "new", "-o", args.back(), "--sn", serials[i] }).status, 0);
    }
    args.push_back(File("missing.bin"));

    /* Standard error is a terminal 40 columns wide, read as camhost writes to it. */
    int terminal = -1;
    int side = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 40;
    ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, &size), 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(side, &mode), 0);
    cfmakeraw(&mode);
    ASSERT_EQ(tcsetattr(side, TCSANOW, &mode), 0);
    std::string screen;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t got; (got = read(terminal, buffer, sizeof(buffer))) > 0;)
            screen.append(buffer, static_cast<size_t>(got));
    });
    RunSetup setup;
    setup.errorFd = side;
    Outcome run = Camhost(args, setup);
    close(side);
    reader.join();
    close(terminal);
    EXPECT_EQ(run.status, 3);

    const std::string clear = "\r\x1b[K";
    size_t drawn = 0;
    for (size_t at = screen.find(clear + "["); at != std::string::npos;
         at = screen.find(clear + "[", at + 1), ++drawn) {
        const size_t start = at + clear.size();
        const size_t end = screen.find_first_of("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 39U) << "cut, never wrapped: " << screen.substr(start, end - start);
        EXPECT_EQ(screen.compare(end, clear.size(), clear), 0) << "cleared before anything else";
    }
    EXPECT_GE(drawn, 4U) << "redrawn at a steady rate while the image is held: " << screen;
    EXPECT_THAT(screen, HasSubstr(clear + "[1/4] ")) << "done/total while the second image is held";
    EXPECT_THAT(screen, ::testing::ContainsRegex("\\[[0-9]/4\\] [0-9]+ per second, [01] failed"));
    /* The plug-in's log lines and camhost's own start lines of their own. */
    for (const std::string line : { "D 02BA0/", "I 02BA5/", "camhost: " }) {
        size_t seen = 0;
        for (size_t at = screen.find(line); at != std::string::npos; at = screen.find(line, at + 1), ++seen) {
            const bool atLineStart = at == 0 || screen[at - 1] == '\n' ||
                                     (at >= clear.size() &&
                                      screen.compare(at - clear.size(), clear.size(), clear) == 0);
            EXPECT_TRUE(atLineStart) << screen.substr(at < 60 ? 0 : at - 60, 80);
        }
        EXPECT_GE(seen, 1U) << line;
    }
}

/* The JSON records of a batch, one a line. */
std::vector<json> Records(const std::string &out)
{
    std::vector<json> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        records.push_back(json::parse(line, nullptr, false));
    return records;
}

/* One CSV field as the writer quotes it. */
std::string CsvField(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::vector<std::string> Files(const std::vector<json> &records)
{
    std::vector<std::string> files;
    for (const json &record : records)
        files.push_back(record.value("file", "?"));
    return files;
}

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

TEST_F(CamhostBatch, ReportsKeepTheInputOrderWhenEightWorkersFinishOutOfOrder)
{
    std::vector<std::string> args = { "--plugin", STALLING_PLUGIN_PATH, "inspect", "--json", "--no-log", "-j", "8" };
    std::vector<std::string> images;
    for (int i = 0; i < 8; ++i)
        images.push_back(
            Image("slow" + std::to_string(i) + ".bin", { "--sn", "SLOW:" + std::to_string(400 - 50 * i) }));
    args.insert(args.end(), images.begin(), images.end());
    Outcome run = Camhost(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<json> records = Records(run.out);
    EXPECT_EQ(Files(records), images);
    for (const json &record : records)
        EXPECT_EQ(record["verdict"], "accepted");
}

TEST_F(CamhostBatch, AMixedBatchHasTheSameReportsAndStatusForOneAndEightWorkers)
{
    std::string good = Image("good.bin", { "--sn", "GOOD" }), bad = Image("bad.bin", { "--bad-checksum" });
    std::string blank = Image("blank.bin", { "--fill", "0xff", "--module-id", "0xff", "--vendor-id", "0xff" });
    std::string other = Image("other.bin", { "--module-id", "0x30", "--sn", "OTHER" });
    std::ofstream(File("short.bin")) << "short";
    struct Case {
        std::vector<std::string> images;
        int status;
    };
    const std::string again = File("again.bin");
    fs::copy_file(good, again);
    const Case cases[] = {
        { { good, other, again }, 1 }, /* the same serial number twice */
        { { other, good }, 0 },        { { good, bad, other }, 1 },
        { { blank, other }, 1 },       { { good, File("short.bin"), bad, File("missing.bin"), blank }, 3 },
    };
    for (const Case &c : cases) {
        std::vector<Outcome> runs;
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

TEST_F(CamhostBatch, EveryImageOfAWorkerMeetsANeverUsedObject)
{
    /* The first image fails its test twice; the verdict is cached for the life of an object. */
    std::string bad = Image("bad.bin", { "--bad-checksum" }), good = Image("good.bin", { "--sn", "GOOD" });
    fs::copy_file(bad, File("bad2.bin"));
    fs::copy_file(good, File("good2.bin"));
    Outcome run = Camhost(
        { "inspect", "--json", "--no-log", "-j", "1", bad, good, File("bad2.bin"), File("good2.bin") });
    std::vector<json> records = Records(run.out);
    ASSERT_EQ(records.size(), 4U) << run.err;
    for (size_t i : { 0, 2 }) {
        EXPECT_EQ(records[i]["verdict"], "rejected");
        EXPECT_EQ(records[i]["testResults"], json::array({ -1, 4 }));
    }
    EXPECT_EQ(records[1]["verdict"], "accepted");
    EXPECT_EQ(records[1]["testResults"], json::array({ 0 }));
    EXPECT_EQ(records[3]["verdict"], "accepted");
    EXPECT_EQ(records[3]["duplicateOf"], good) << "the same module twice";
}

TEST_F(CamhostBatch, APluginThatHangsIsReportedAtItsTimeLimitAndTheBatchGoesOn)
{
    std::string hang = Image("hang.bin", { "--sn", "HANG" });
    std::string a = Image("a.bin", { "--sn", "A" }), b = Image("b.bin", { "--sn", "B" });
    auto start = std::chrono::steady_clock::now();
    Outcome run = Camhost(
        { "--plugin", STALLING_PLUGIN_PATH, "inspect", "--json", "--no-log", "--timeout", "1", "-j", "2", a, hang, b });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 3);
    std::vector<json> records = Records(run.out);
    ASSERT_EQ(records.size(), 3U) << run.err;
    EXPECT_EQ(records[0]["verdict"], "accepted");
    EXPECT_EQ(records[1]["verdict"], "unreadable");
    EXPECT_EQ(records[1]["error"], hang + ": the plug-in timed out after 1 s");
    EXPECT_EQ(records[2]["verdict"], "accepted");
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 8.0) << "the time limit, not the default";
    EXPECT_THAT(run.err, HasSubstr("camhost: " + hang + ": the plug-in timed out after 1 s\n"));

    /* The text and -q list the image that hung too, not standard error alone. */
    Outcome quiet = Camhost(
        { "--plugin", STALLING_PLUGIN_PATH, "inspect", "-q", "--no-log", "--timeout", "1", "-j", "2", a, hang, b });
    EXPECT_EQ(quiet.status, 3);
    EXPECT_EQ(quiet.out, hang + ": FAILED [not-judged: timed-out]; the plug-in timed out after 1 s\n");
}

TEST_F(CamhostBatch, AlternatingFailingAndValidImagesAreJudgedAsEachAloneWhetherThePluginUnloadsOrNot)
{
    /* A failed test is retried and its verdict kept for the life of the object: a reused one would show. */
    std::string expected;
    std::vector<std::string> images;
    for (int i = 0; i < 12; ++i) {
        const std::string serial = (i % 2 == 0 ? "BAD" : "GOOD") + std::to_string(i);
        images.push_back(i % 2 == 0 ? Image(serial + ".bin", { "--bad-checksum", "--sn", serial })
                                    : Image(serial + ".bin", { "--sn", serial }));
        expected += Camhost({ "inspect", "--json", "--no-log", images.back() }).out;
    }
    const char kForked[] = "cannot be unloaded (";
    struct Case {
        const char *plugin;
        const char *why; /* of a plug-in that stays loaded */
    };
    const Case cases[] = {
        { nullptr, nullptr },
        { NODELETE_PLUGIN_PATH, "it is marked not to be unloaded" },
        { UNIQUE_PLUGIN_PATH, "it defines the unique symbol gKeptLoaded" },
    };
    for (const Case &c : cases) {
        for (const char *jobs : { "1", "8" }) {
            SCOPED_TRACE(std::string(c.plugin ? c.plugin : "the plug-in") + " -j " + jobs);
            std::vector<std::string> args = { "inspect", "--json", "--no-log", "-j", jobs };
            if (c.plugin != nullptr)
                args.insert(args.begin(), { "--plugin", c.plugin });
            args.insert(args.end(), images.begin(), images.end());
            Outcome run = Camhost(args);
            EXPECT_EQ(run.status, 1) << run.err;
            /* Every record as the image's alone, but for the build id of another plug-in file. */
            std::vector<json> records = Records(run.out), once = Records(expected);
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
                EXPECT_EQ(run.err.find(kForked, said + 1), std::string::npos) << "said once";
            }
        }
    }
}

TEST_F(CamhostBatch, ACrashingAndAHangingImageCostOnlyTheirOwnRecords)
{
    std::string crash = Image("crash.bin", { "--sn", "CRASH" }), hang = Image("hang.bin", { "--sn", "HANG" });
    std::string again = Image("crash-again.bin", { "--sn", "CRASH" });
    std::vector<std::string> valid, images;
    for (int i = 0; i < 10; ++i)
        valid.push_back(Image("valid" + std::to_string(i) + ".bin", { "--sn", "VALID" + std::to_string(i) }));
    images = valid;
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
        Outcome run = Camhost(args);
        EXPECT_EQ(run.status, 3) << run.err;
        std::vector<json> records = Records(run.out);
        ASSERT_EQ(records.size(), images.size()) << run.err;
        EXPECT_EQ(Files(records), images);
        for (size_t i = 0; i < images.size(); ++i) {
            if (images[i] == crash || images[i] == again) {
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
        EXPECT_THAT(run.err, HasSubstr(": 10 passed, 3 failed (3 not-judged)\n"));
        outputs.push_back(run.out);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST_F(CamhostBatch, APluginThatLeaksAtEveryLoadIsHeldToTheWorkersBound)
{
    /* Each load leaks 8 MiB and says how big its process is then. */
    constexpr size_t kLeak = size_t{ 8 } << 20;
    const size_t images = CamTools::kWorkerResidentLimit / kLeak * 5 / 2;
    std::string image = Image("leak.bin", { "--sn", "LEAK" });
    std::ofstream list(File("list"));
    for (size_t i = 0; i < images; ++i) {
        /* Each a file of its own: one file named twice is judged once. */
        const std::string copy = File(("leak" + std::to_string(i) + ".bin").c_str());
        fs::copy_file(image, copy);
        list << copy << "\n";
    }
    list.close();
    Outcome run = Camhost({ "--plugin", LEAKING_PLUGIN_PATH, "inspect", "--json", "--no-log", "--allow-blank", "-j",
                            "1", "--files-from", File("list") });
    EXPECT_EQ(run.status, 1) << "the same serial number, again and again";
    EXPECT_EQ(Records(run.out).size(), images);
    EXPECT_THAT(run.err, HasSubstr(std::to_string(images) + " inputs in "));
    EXPECT_THAT(run.err, HasSubstr(": 1 passed, " + std::to_string(images - 1) + " failed (" +
                                   std::to_string(images - 1) + " repeated-serial)\n"));
    std::map<long, size_t> loads, last;
    size_t largest = 0, growth = kLeak; /* the most one image adds (more under a sanitizer's shadow) */
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        long process = 0;
        size_t resident = 0;
        if (std::sscanf(line.c_str(), "leaking load: process %ld, %zu bytes resident", &process, &resident) == 2) {
            if (loads[process]++ > 0 && resident > last[process])
                growth = std::max(growth, resident - last[process]);
            last[process] = resident;
            largest = std::max(largest, resident);
        }
    }
    /* A worker that has passed the limit still runs the one job queued behind. */
    EXPECT_LE(largest, CamTools::kWorkerResidentLimit + 2 * growth);
    EXPECT_LE(growth, 8 * kLeak) << "the leak is what grows (with ThreadSanitizer, its shadow five times over)";
    EXPECT_GE(loads.size(), 3U) << "workers replaced as they grew";
    size_t total = 0;
    for (const auto &[process, count] : loads) {
        EXPECT_LE(count, CamTools::kJobsPerWorker) << process;
        total += count;
    }
    EXPECT_GE(total, images) << "one load for every image (and one trial load per worker)";
}

TEST_F(CamhostBatch, FilesFromStandardInputSeparatedByNul)
{
    std::string plain = Image("plain.bin"), odd = Image("new\nline.bin", { "--sn", "ODD" });
    std::string list = odd + std::string(1, '\0') + File("missing.bin") + std::string(1, '\0') + plain +
                       std::string(1, '\0');
    std::ofstream(File("list"), std::ios::binary) << list;
    RunSetup setup;
    setup.input = File("list");
    Outcome run = Camhost({ "inspect", "--json", "--no-log", "--files-from", "-", "--null" }, setup);
    EXPECT_EQ(run.status, 3);
    std::vector<json> records = Records(run.out);
    EXPECT_EQ(Files(records), (std::vector<std::string>{ odd, File("missing.bin"), plain }));
    EXPECT_EQ(records[1]["verdict"], "unreadable");

    std::ofstream(File("lines")) << plain << "\n\n" << File("missing.bin") << "\n";
    Outcome lines = Camhost({ "inspect", "--json", "--no-log", "--files-from", File("lines") });
    EXPECT_EQ(Files(Records(lines.out)), (std::vector<std::string>{ plain, File("missing.bin") }));
    Outcome none = Camhost({ "inspect", "--files-from", File("no-list") });
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.err, "camhost: " + File("no-list") + ": cannot read: No such file or directory\n");
}

TEST_F(CamhostBatch, AFolderIsWalkedRecursivelyInNameOrder)
{
    fs::create_directories(folder_ / "line" / "b" / "c");
    fs::create_directories(folder_ / "empty");
    std::string z = Image("line/z.bin", { "--sn", "Z" }), a = Image("line/a.bin", { "--sn", "A" });
    std::string c = Image("line/b/c/1.bin", { "--sn", "C" }), b = Image("line/b/0.bin", { "--sn", "B" });
    fs::create_symlink(folder_ / "line", folder_ / "line" / "b" / "up");
    Outcome run = Camhost({ "inspect", "--json", "--no-log", File("line") });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Files(Records(run.out)),
              (std::vector<std::string>{ File("line") + "/a.bin", File("line") + "/b/0.bin",
                                         File("line") + "/b/c/1.bin", File("line") + "/z.bin" }));
    Outcome empty = Camhost({ "inspect", File("empty") });
    EXPECT_EQ(empty.status, 2) << "nothing judged is no success";
    EXPECT_EQ(empty.err, "camhost: no image to inspect in the folders and lists given\n");
}

TEST_F(CamhostBatch, CsvReadsBackWithPythonsCsvReader)
{
    std::string good = Image("good.bin", { "--sn", "SN,\"1\"" }), bad = Image("bad.bin", { "--bad-checksum" });
    std::string odd = Image("odd, \"name\".bin", { "--sn", "ODD" });
    ASSERT_EQ(
        Camhost({ "inspect", "--csv", "--no-log", good, bad, odd, File("missing.bin") }, WithOutput(File("report.csv")))
            .status,
        3);
    const std::string reader = File("read.py");
    std::ofstream(reader) << "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='') as f:\n"
                             "    print(json.dumps(list(csv.reader(f, strict=True))))\n";
    std::string python = std::string(PYTHON3_PATH) + " " + reader + " " + File("report.csv") + " > " +
                         File("rows.json");
    ASSERT_EQ(std::system(python.c_str()), 0);
    json rows = json::parse(FileContents(File("rows.json")));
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
    };
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[0], json(columns));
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
    EXPECT_EQ(cell(4, "checksum.stored"), "");
    EXPECT_EQ(cell(2, "outcome"), "failed");
    EXPECT_EQ(cell(2, "reasons"), "[\"rejected\"]");
    EXPECT_EQ(cell(4, "notJudged"), "unreadable");
    EXPECT_EQ(cell(4, "reportVersion"), "2");
}

TEST_F(CamhostBatch, ARepeatedSerialNumberIsReportedCountedAndFailsTheBatch)
{
    std::string first = Image("first.bin", { "--sn", "SN-0042" }), other = Image("other.bin", { "--sn", "SN-0043" });
    std::string again = Image("again.bin", { "--sn", "SN-0042" });
    /* No serial number programmed: all zero. */
    std::string blank1 = Image("blank1.bin", { "--sn-hex", "00" }), blank2 = Image("blank2.bin", { "--sn-hex", "00" });
    Outcome run = Camhost({ "inspect", "--json", "--no-log", first, other, again, blank1, blank2 });
    EXPECT_EQ(run.status, 1);
    std::vector<json> records = Records(run.out);
    ASSERT_EQ(records.size(), 5U);
    EXPECT_EQ(records[2]["duplicateOf"], first);
    for (size_t i : { 0, 1, 3, 4 })
        EXPECT_TRUE(records[i]["duplicateOf"].is_null()) << i;
    EXPECT_THAT(run.err, HasSubstr("2 passed, 3 failed (2 serial-not-programmed, 1 repeated-serial)\n"));

    Outcome text = Camhost({ "inspect", "--no-log", "--quiet", first, other, again });
    EXPECT_EQ(text.status, 1);
    EXPECT_THAT(text.out, ::testing::StartsWith(again + ": FAILED [repeated-serial]; ACCEPTED (test result 0)\n"));
    EXPECT_THAT(text.out, HasSubstr("\n  duplicate of   " + first + "\n"));
    EXPECT_EQ(text.out.find(other), std::string::npos) << "--quiet leaves out what passes";
}

TEST_F(CamhostBatch, ABatchEndsWithItsSummaryOnStandardError)
{
    std::string good = Image("good.bin", { "--sn", "G" }), bad = Image("bad.bin", { "--bad-checksum" });
    std::string blank = Image("blank.bin", { "--fill", "0xff", "--module-id", "0xff", "--vendor-id", "0xff" });
    Outcome run = Camhost({ "inspect", "--no-log", "-j", "3", good, bad, blank, File("missing.bin") });
    EXPECT_EQ(run.status, 3);
    EXPECT_THAT(run.err,
                ::testing::MatchesRegex("camhost: .*missing.bin: cannot read: No such file or directory\n"
                                        "camhost: 4 inputs in [0-9.]+ s, [0-9]+ per second: 1 passed, 3 failed "
                                        "\\(1 not-judged, 1 rejected, 1 blank\\)\n"));
    Outcome one = Camhost({ "inspect", "--no-log", good });
    EXPECT_EQ(one.err, "") << "no summary for one image";
}

/* What the batch must make of each input of a small mixed batch, in every format. */
struct Expected {
    std::string name;
    std::string outcome;
    std::vector<std::string> reasons;
    std::string notJudged; /* empty: none */
};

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
    const Expected table[] = {
        { "good.bin", "passed", {}, "" },
        { "bad.bin", "failed", { "rejected" }, "" },
        { "blank.bin", "failed", { "blank" }, "" },
        { "zero-sn.bin", "failed", { "serial-not-programmed" }, "" },
        { "ff-sn.bin", "failed", { "serial-not-programmed" }, "" },
        { "other.bin", "passed", {}, "" },
        { "again.bin", "failed", { "repeated-serial" }, "" },
        { "short.bin", "failed", { "not-an-otp-image" }, "" },
        { "missing.bin", "failed", { "not-judged" }, "unreadable" },
    };
    std::vector<std::string> args = { "inspect", "--no-log" };
    for (const Expected &row : table)
        args.push_back(File(row.name.c_str()));
    args.insert(args.begin() + 3, File("link.bin")); /* good.bin once more, through a link */

    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = args;
        all.insert(all.begin() + 1, extra.begin(), extra.end());
        return Camhost(all);
    };
    Outcome lines = with({ "--json" }), csv = with({ "--csv" }), text = with({}), quiet = with({ "-q" });
    for (const Outcome *run : { &lines, &csv, &text, &quiet })
        EXPECT_EQ(run->status, 3) << "the worst: a file that cannot be read\n" << run->err;
    EXPECT_THAT(text.err, HasSubstr("camhost: 9 inputs in "));
    EXPECT_THAT(text.err, HasSubstr(": 2 passed, 7 failed (1 not-judged, 1 not-an-otp-image, 1 rejected, 1 blank, "
                                    "2 serial-not-programmed, 1 repeated-serial)\n"));

    std::vector<json> records = Records(lines.out);
    ASSERT_EQ(records.size(), std::size(table)) << "every input one record, the link folded into good.bin's";
    std::istringstream rows(csv.out);
    std::string headerLine;
    std::getline(rows, headerLine);
    std::vector<std::string> header;
    std::istringstream headerCells(headerLine.substr(0, headerLine.size() - 1));
    for (std::string cell; std::getline(headerCells, cell, ',');)
        header.push_back(cell);
    auto column = [&](const char *name) { return std::find(header.begin(), header.end(), name) - header.begin(); };
    for (size_t i = 0; i < std::size(table); ++i) {
        const Expected &row = table[i];
        SCOPED_TRACE(row.name);
        const std::string file = File(row.name.c_str());
        EXPECT_EQ(records[i]["file"], file);
        EXPECT_EQ(records[i]["reportVersion"], 2);
        EXPECT_EQ(records[i]["outcome"], row.outcome);
        EXPECT_EQ(records[i]["reasons"], json(row.reasons));
        EXPECT_EQ(records[i]["notJudged"], row.notJudged.empty() ? json() : json(row.notJudged));

        /* CSV: the same, in its last columns (no field of these rows needs quotes but reasons). */
        std::string line;
        ASSERT_TRUE(std::getline(rows, line));
        const std::string reasons = CsvField(json(row.reasons).dump());
        EXPECT_THAT(line,
                    HasSubstr("," + std::to_string(2) + "," + row.outcome + "," + reasons + "," + row.notJudged + ","));
        EXPECT_EQ(column("outcome"), column("reportVersion") + 1);

        std::string reasonText;
        for (const std::string &reason : row.reasons)
            reasonText += (reasonText.empty() ? "" : ", ") + reason;
        if (!row.notJudged.empty())
            reasonText += ": " + row.notJudged;
        const std::string headline = file + ": " +
                                     (row.outcome == "passed" ? std::string("PASSED; ")
                                                              : "FAILED [" + reasonText + "]; ");
        EXPECT_THAT("\n" + text.out, HasSubstr("\n" + headline)) << "text leads with the outcome";
        if (row.outcome == "passed")
            EXPECT_EQ(quiet.out.find(headline), std::string::npos) << "-q leaves out what passed";
        else
            EXPECT_THAT(quiet.out, HasSubstr(headline)) << "-q lists every failed input";
    }
    EXPECT_EQ(records[0]["sameFileAs"], json::array({ File("link.bin") }));
    EXPECT_THAT(text.out, HasSubstr("  same file as   " + File("link.bin") + "\n"));
    EXPECT_EQ(records[6]["duplicateOf"], File("good.bin"));
    for (size_t i : { 0, 7 })
        EXPECT_THAT(records[i]["fileTime"].get<std::string>(),
                    ::testing::MatchesRegex("20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z"));
    EXPECT_TRUE(records[8]["fileTime"].is_null()) << "a file that cannot be read has none";
    for (const json &record : records) {
        EXPECT_THAT(record["camhostBuildId"].get<std::string>(), ::testing::MatchesRegex("[0-9a-f]{16,}"));
        EXPECT_THAT(record["pluginBuildId"].get<std::string>(), ::testing::MatchesRegex("[0-9a-f]{16,}"));
    }
}

TEST_F(CamhostBatch, NoInputIsAUsageErrorAndTheSampleIsJudgedOnlyWhenAsked)
{
    std::string dump = Image("dump.bin");
    /* An empty list from find | xargs, an empty variable, a file taken as an option's value. */
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             { "inspect" }, { "inspect", "-q" }, { "inspect", "--json", "--sensor-name", dump } }) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Outcome run = Camhost(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "camhost: inspect: no input; name images, folders or --files-from, or --sample\n");
    }
    EXPECT_EQ(Camhost({ "inspect", "--sample", dump }).status, 2) << "the sample or inputs, not both";
    Outcome sample = Camhost({ "inspect", "--sample", "--json", "--no-log" });
    EXPECT_EQ(sample.status, 0) << sample.err;
    EXPECT_EQ(Report(sample)["file"], "sample");
    EXPECT_TRUE(Report(sample)["fileTime"].is_null());
}

TEST_F(CamhostBatch, OneFileReachedByManyNamesIsJudgedOnceAndNeverRepeatsItself)
{
    fs::create_directories(folder_ / "line");
    std::string module = Image("line/a.bin", { "--sn", "ONE" });
    fs::create_symlink(folder_ / "line" / "a.bin", folder_ / "line" / "b-link.bin");
    Outcome run = Camhost({ "inspect", "--json", "--no-log", File("line"), module });
    EXPECT_EQ(run.status, 0) << "the same module is no repeat of itself: " << run.err;
    std::vector<json> records = Records(run.out);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0]["file"], module);
    EXPECT_EQ(records[0]["sameFileAs"], json::array({ File("line") + "/b-link.bin", module }));
    EXPECT_TRUE(records[0]["duplicateOf"].is_null());
}

TEST_F(CamhostBatch, OptionsThatCannotWorkTogetherAreUsageErrors)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        { { "inspect", "--null" }, "camhost: --null requires --files-from\n" },
        { { "inspect", "--csv", "--json" }, "camhost: --json excludes --csv\n" },
        { { "inspect", "-j", "0" }, "camhost: --jobs: Value 0 not in range 1 to 4096\n" },
    };
    for (const auto &[args, message] : cases) {
        Outcome run = Camhost(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(run.out, "");
    }
}

/* camhost report over records written by hand: the keys inspect --json writes, no more. */
class CamhostReport : public CamhostRun {
protected:
    static json Record(const std::string &file, const std::vector<std::string> &reasons)
    {
        json record = { { "reportVersion", 2 },
                        { "file", file },
                        { "outcome", reasons.empty() ? "passed" : "failed" },
                        { "reasons", reasons },
                        { "notJudged", nullptr },
                        { "fileTime", "2026-12-01T08:00:00Z" },
                        { "pluginBuildId", "12d0" },
                        { "camhostBuildId", "a3a8" },
                        { "verdict", "accepted" } };
        if (!reasons.empty() && reasons.front() == "not-judged")
            record["notJudged"] = "crashed";
        return record;
    }
    std::string Lines(const char *name, const std::vector<json> &records)
    {
        std::string text;
        for (const json &record : records)
            text += record.dump() + "\n";
        std::ofstream(File(name), std::ios::binary) << text;
        return File(name);
    }
    /* The figures the page carries in its data block. */
    static json PageData(const std::string &page)
    {
        const std::string open = "<script type=\"application/json\" id=\"batch-data\">";
        size_t start = page.find(open);
        EXPECT_NE(start, std::string::npos);
        start += open.size();
        return json::parse(page.substr(start, page.find("</script>", start) - start));
    }
};

TEST_F(CamhostReport, TheFiguresAreThoseOfTheRecordsFromFilesAndStandardInput)
{
    json rejected = Record("day1/bad.bin", { "rejected" });
    rejected["checksum"] = { { "tested", true }, { "offBy", -3 } };
    json passed = Record("day1/good.bin", {});
    passed["codeTable"] = { { "points", { { { "code", 10 }, { "reference", 5000 } } } } };
    passed["awb"] = { { "values", { 500, 1000, 250 } } };
    std::string first = Lines("first.jsonl", { passed, rejected, Record("day2/a.bin", { "not-judged" }) });
    std::string second = Lines("second.jsonl", { Record("day2/b.bin", { "blank", "repeated-serial" }) });
    Outcome run = Camhost({ "report", "-o", File("page.html"), first, "-" }, [&] {
        RunSetup setup;
        setup.input = second;
        return setup;
    }());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    json data = PageData(FileContents(File("page.html")));
    EXPECT_EQ(data["inputs"], 4);
    EXPECT_EQ(data["passed"], 1);
    EXPECT_EQ(data["failed"], 2);
    EXPECT_EQ(data["notJudged"], 1);
    EXPECT_DOUBLE_EQ(data["yield"].get<double>(), 0.25);
    EXPECT_EQ(data["reasons"].size(), 4U);
    EXPECT_EQ(data["notJudgedWhy"], json::parse(R"([{"id":"crashed","inputs":1}])"));
    EXPECT_EQ(data["failing"]["total"], 3);
    EXPECT_EQ(data["folders"]["listed"][0]["folder"], "day2") << "worst first";
    EXPECT_EQ(data["codes"][0]["min"], 10);
    EXPECT_EQ(data["codes"][0]["reference"], 5000);
    EXPECT_EQ(data["awb"]["cells"].size(), 1U);
    EXPECT_DOUBLE_EQ(data["awb"]["xMin"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(data["awb"]["yMin"].get<double>(), 0.25);
    EXPECT_EQ(data["offBy"]["min"], -3);
    EXPECT_EQ(data["timeSpan"]["first"], "2026-12-01T08:00:00Z");
}

TEST_F(CamhostReport, TextsFromTheBatchCannotBecomeMarkupOrScript)
{
    /* The folder, which the data block carries too, holds every special. */
    const std::string folder = "</script><script>alert(1)</script><img src=x onerror=alert(2)>\u2028&amp;";
    json record = Record(folder + "/x.bin", { "rejected" });
    record["serialNumber"] = { { "text", "<b>SN</b>" }, { "hex", "3c" } };
    Outcome run = Camhost({ "report", "-o", File("page.html"), Lines("odd.jsonl", { record }) });
    ASSERT_EQ(run.status, 0) << run.err;
    std::string page = FileContents(File("page.html"));
    EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>SN"), std::string::npos);
    EXPECT_THAT(page, HasSubstr("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x "
                                "onerror=alert(2)&gt;\u2028&amp;amp;/x.bin"));
    EXPECT_THAT(page, HasSubstr("&lt;b&gt;SN&lt;/b&gt;"));

    const std::string open = "<script type=\"application/json\" id=\"batch-data\">";
    EXPECT_EQ(page.find("<script"), page.find(open)) << "no script element before the data block";
    size_t start = page.find(open) + open.size();
    std::string block = page.substr(start, page.find("</script>", start) - start);
    EXPECT_EQ(block.find_first_of("<>&"), std::string::npos) << block;
    EXPECT_EQ(block.find("\u2028"), std::string::npos) << "U+2028 is an escape in the data block";
    EXPECT_EQ(json::parse(block)["folders"]["listed"][0]["folder"],
              "\u2026" + folder.substr(folder.size() - 60, std::string::npos))
        << "a chart label keeps the end of a long name";
}

TEST_F(CamhostReport, APageStaysSmallWhateverTheNamesAndTheirNumber)
{
    /* Long names full of specials, each in a folder of its own, judged by as many builds. */
    std::vector<json> records;
    for (int i = 0; i < 3000; ++i) {
        json record = Record(std::string(1000, '<') + std::to_string(i) + "/" + std::string(3000, '&'),
                             { "rejected", "repeated-serial" });
        record["duplicateOf"] = std::string(2000, '"') + std::to_string(i % 7);
        record["pluginBuildId"] = "id-" + std::to_string(i);
        records.push_back(std::move(record));
    }
    Outcome run = Camhost({ "report", "-o", File("page.html"), Lines("long.jsonl", records) });
    ASSERT_EQ(run.status, 0) << run.err;
    std::string page = FileContents(File("page.html"));
    EXPECT_LT(page.size(), 2U * 1024 * 1024);
    EXPECT_THAT(page, ::testing::ContainsRegex("The first [0-9]+ of 3000 failing inputs are listed"));
    EXPECT_THAT(page, ::testing::ContainsRegex("The worst [0-9]+ of 3000 folders are listed"));
    EXPECT_THAT(page, ::testing::ContainsRegex("[0-9]+ of 3000 inputs that repeat a serial number are listed"));
    EXPECT_THAT(page, HasSubstr("2992 others (2992)"));
}

TEST_F(CamhostReport, BadInputIsRefusedWholeAndLeavesThePageAsItWas)
{
    json good = Record("good.bin", {});
    json old = good;
    old.erase("reportVersion");
    json later = good;
    later["reportVersion"] = 3;
    json contradicting = good;
    contradicting["outcome"] = "failed";
    const struct {
        const char *name;
        std::string text;
        int status;
        std::string message;
    } cases[] = {
        { "text", "inputs: 10\n", 3, ":1: not a record of camhost inspect --json: parse error at line 1, column 1" },
        { "array", "[1, 2]\n", 3, ":1: not a record of camhost inspect --json: not a JSON object" },
        { "old", good.dump() + "\n" + old.dump() + "\n", 3,
          ":2: not a record of camhost inspect --json: a record without \"reportVersion\", written by an older "
          "camhost: judge the batch again with this one" },
        { "later", later.dump() + "\n", 3,
          ":1: not a record of camhost inspect --json: a record of report version 3, but this camhost reads "
          "version 2" },
        { "contradicting", contradicting.dump() + "\n", 3,
          ":1: not a record of camhost inspect --json: a record whose \"outcome\" disagrees with its \"reasons\"" },
        { "unknown-reason", Record("x.bin", { "dusty" }).dump() + "\n", 3,
          ":1: not a record of camhost inspect --json: unknown reason \"dusty\"" },
        { "cut", good.dump().substr(0, 40) + "\n", 3, ":1: not a record of camhost inspect --json: parse error" },
        { "empty", "", 2, "no records to report: the input holds no line of camhost inspect --json" },
        { "blank-lines", "\n\n", 2, "no records to report" },
    };
    const std::string page = File("page.html");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(page, std::ios::binary | std::ios::trunc) << "the page of yesterday";
        std::string input = File(c.name);
        std::ofstream(input, std::ios::binary) << c.text;
        Outcome run = Camhost({ "report", "-o", page, input });
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.err, ::testing::StartsWith("camhost: "));
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(FileContents(page), "the page of yesterday");
        for (const std::string &entry : Entries(folder_))
            EXPECT_THAT(entry, ::testing::Not(::testing::StartsWith(".page.html"))) << "a temporary file is left";
    }
    Outcome missing = Camhost({ "report", "-o", page, File("missing.jsonl") });
    EXPECT_EQ(missing.status, 3);
    EXPECT_THAT(missing.err, HasSubstr("missing.jsonl: cannot read: No such file or directory"));
    std::string records = Lines("records.jsonl", { good });
    Outcome over = Camhost({ "report", "-o", records, records });
    EXPECT_EQ(over.status, 2);
    EXPECT_THAT(over.err, HasSubstr("records.jsonl: the page would replace it\n"));
    EXPECT_EQ(FileContents(records), good.dump() + "\n");
    Outcome noOutput = Camhost({ "report", File("text") });
    EXPECT_EQ(noOutput.status, 2);
    EXPECT_EQ(noOutput.err, "camhost: --output is required\n");
}

} /* namespace */
} /* namespace CamTest */
