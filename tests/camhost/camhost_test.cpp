// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost run as an engineer runs it: single images, files, dictionaries, names and terminals.
#include "camhost_run.h"

namespace CamTest {
namespace {

#if defined(__x86_64__)
// The foreign machine is the one of the two that the tests were not built for, so a library made
// for it must be refused on either host. A third architecture needs a branch of its own, because
// the test below uses these names unconditionally.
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
    // An ELF header for 64-bit files is 64 bytes long; fields not set below stay zero.
    std::string header(64, '\0');
    // The magic number is followed by 2 for 64-bit, 1 for little-endian and 1 for the ELF version.
    // The literal is split because a hex escape takes in as many hex digits as follow, so the E of
    // ELF would become part of \x7f.
    header.replace(0, 7,
                   "\x7f"
                   "ELF\x02\x01\x01");
    header[16] = 3; /* ET_DYN */
    // The machine field is two bytes at offset 18, low byte first: 183 is stored as B7 00, and 62
    // as 3E 00.
    header[18] = static_cast<char>(kForeignElfMachine & 0xFF);
    header[19] = static_cast<char>(kForeignElfMachine >> 8);
    std::ofstream(path, std::ios::binary) << header;
}

TEST_F(CamhostRun, TheSampleImageIsAccepted)
{
    RunResult run = Camhost({ "inspect", "--sample" });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::StartsWith("sample: PASSED; ACCEPTED (test result 0)\n"));
    EXPECT_THAT(run.out, HasSubstr("code table     5000:0x"));
    // Without --no-log the plug-in's own log lines go to standard error, while the report stays on
    // standard output.
    EXPECT_THAT(run.err, HasSubstr("GetOTPTestResult<249>: GetOTPTestResult OTP checksum SUCC"));
}

TEST_F(CamhostRun, AMadeImageRoundTripsItsFields)
{
    // Hexadecimal and decimal numbers are mixed on purpose, so both notations are read back as
    // numbers below.
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("made.bin"), "--module-id", "0x4E", "--vendor-id", "7", "--sn",
                        "SN-0042", "--awb", "0x0102,772,65535", "--codes", "1,2,3,4,0xfffe", "--fill", "0x11" })
                  .status,
              0);
    // The same size that the error messages for a short file name as the size of an OTP image.
    EXPECT_EQ(fs::file_size(File("made.bin")), 57432U);

    RunResult run = Camhost({ "inspect", "--json", "--no-log", "--sensor-name", "OV13B_LG_WIDE", File("made.bin") });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    json record = Record(run);
    EXPECT_EQ(record["file"], File("made.bin"));
    EXPECT_EQ(record["verdict"], "accepted");
    EXPECT_EQ(record["testResults"], json::array({ 0 }));
    EXPECT_EQ(record["blank"], false);
    EXPECT_EQ(record["moduleId"], 0x4E);
    EXPECT_EQ(record["vendorId"], 7);
    EXPECT_EQ(record["checksum"]["stored"], record["checksum"]["computed"]);
    EXPECT_EQ(record["serialNumber"]["text"], "SN-0042");
    // The seven characters give 14 hex digits, and 46 zeros fill them up to 60, which is the
    // field's 30 bytes.
    EXPECT_EQ(record["serialNumber"]["hex"], "534e2d30303432" + std::string(46, '0'));
    EXPECT_EQ(record["fuseid"], record["serialNumber"]["hex"]);
    EXPECT_EQ(record["awb"]["values"], json::array({ 0x0102, 772, 65535 }));
    // Each gain is stored high byte first: 0x0102 gives 0102, 772 is 0x0304 and gives 0304, and
    // 65535 gives ffff.
    EXPECT_EQ(record["awb"]["hex"], "01020304ffff");
    json codes = json::array();
    // Only the code of each point is gathered, in table order, so the comparison covers both the
    // values and their sequence.
    for (const json &point : record["codeTable"]["points"])
        codes.push_back(point["code"]);
    EXPECT_EQ(codes, json::array({ 1, 2, 3, 4, 0xfffe }));
    EXPECT_EQ(record["sensorType"], 5);
    // The suffix is recognised inside the sensor name, with more text following it.
    EXPECT_EQ(record["makerSuffixes"], json::array({ "_LG" }));
    // Three bytes still hold the fill value 0x11. The module id 4e and the vendor id 07 were
    // written over the fill after them.
    EXPECT_EQ(record["debugInfo"]["header"], "1111114e07");
    EXPECT_EQ(record["module"]["flashSetting"], "60007d0160000000c80000007401000005000000e800000080000000b8000000");
}

TEST_F(CamhostRun, ABadChecksumIsRejectedAfterTheReEvaluationUntilFixed)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("bad.bin"), "--bad-checksum", "--sn", "BAD-1" }).status, 0);
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);

    /* Each image gets a fresh plug-in: the second is not judged by the first's cached verdict. */
    RunResult run = Camhost({ "inspect", "--json", "--no-log", File("bad.bin"), File("good.bin") });
    // One rejected image is enough for status 1, even though the image after it is accepted.
    EXPECT_EQ(run.status, 1);
    std::istringstream lines(run.out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    json bad = json::parse(first), good = json::parse(second);
    EXPECT_EQ(bad["verdict"], "rejected");
    // Both answers are kept in order: -1 from the first evaluation, then 4 from the second. A good
    // image has a single 0, as the round-trip test shows.
    EXPECT_EQ(bad["testResults"], json::array({ -1, 4 }));
    EXPECT_EQ(bad["checksum"]["offBy"], 1);
    EXPECT_EQ(good["verdict"], "accepted");

    RunResult text = Camhost({ "inspect", "--no-log", File("bad.bin") });
    EXPECT_THAT(text.out, HasSubstr("REJECTED by the checksum test (test result -1, then 4)"));
    EXPECT_THAT(text.out, HasSubstr("off by +1"));

    // The fix rewrites the file in place, so the same path that was rejected above must now pass.
    EXPECT_EQ(Camhost({ "image", "fix", File("bad.bin") }).status, 0);
    EXPECT_EQ(Camhost({ "inspect", "--no-log", File("bad.bin") }).status, 0);
}

TEST_F(CamhostRun, ABlankImageFailsUnlessAllowed)
{
    // The two ids are set to 0xff as well, because they are written over the fill and would
    // otherwise break the unbroken run of 0xff that makes an image blank.
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("blank.bin"), "--fill", "0xff", "--module-id", "0xff", "--vendor-id",
                        "0xff" })
                  .status,
              0);
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    RunResult run = Camhost({ "inspect", "--no-log", File("blank.bin") });
    EXPECT_EQ(run.status, 1) << "never programmed is a failed module";
    // The plug-in accepts the image and the blank finding comes on top of that, so the exit status
    // cannot be read from the verdict alone.
    EXPECT_THAT(run.out, HasSubstr("ACCEPTED (test result 0); BLANK: never programmed, bytes 0 to 16378 all 0xff"));
    EXPECT_EQ(Camhost({ "inspect", "--no-log", File("good.bin"), File("blank.bin") }).status, 1);

    RunResult allowed = Camhost(
        { "inspect", "--no-log", "--json", "--allow-blank", File("good.bin"), File("blank.bin") });
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    std::vector<json> records = Records(allowed.out);
    ASSERT_EQ(records.size(), 2U);
    // The option changes the exit status only; the record still says that the image is blank.
    EXPECT_EQ(records[1]["blank"], true);
    EXPECT_EQ(records[1]["verdict"], "accepted") << "the plug-in's own verdict, as it is";
}

TEST_F(CamhostRun, UnusableInputGivesOneLineAndItsStatus)
{
    std::ofstream(File("short.bin"), std::ios::binary) << std::string(100, 'x');
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 is for arguments that are refused, 3 for a file or plug-in that cannot be used, and
    // 1 for a file that was read but is no OTP image. Each message must match in full, the path
    // included.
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
        { { "image", "fix", File("short.bin") },
          1,
          File("short.bin") + ": 100 bytes, but an OTP image has 57432; not fixed, the file is as it was" },
        { { "image", "fix", File("missing.bin") },
          3,
          File("missing.bin") + ": cannot read: No such file or directory" },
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
    // The table only names this library. It has to exist before the loop runs the case that loads
    // it, or the message would be about a missing file.
    WriteForeignElf(File("foreign.so"));
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        RunResult run = Camhost(c.args);
        EXPECT_EQ(run.status, c.status);
        // Equality and not a substring: a second line, or a usage text after the message, would
        // fail here.
        EXPECT_EQ(run.err, "camhost: " + c.message + "\n");
    }
    // Several of the refused commands named this output file, so arguments must be checked before
    // anything is created.
    EXPECT_FALSE(fs::exists(File("x.bin")));
    EXPECT_EQ(FileContents(File("short.bin")), std::string(100, 'x')) << "a dump that is no image is left alone";
    // For these two only the status is fixed; the wording of the message is left open.
    EXPECT_EQ(Camhost({ "inspect", "--no-such-option" }).status, 2);
    EXPECT_EQ(Camhost({}).status, 2);
}

TEST_F(CamhostRun, DictListsTheLibrarysFormatsAndDecodesAReference)
{
    RunResult run = Camhost({ "dict" });
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string header, columns, line;
    std::getline(lines, header);
    std::getline(lines, columns);
    // The first line states the number of formats and the size in bytes, and the second holds
    // column titles. Both are read off before the entries are compared.
    EXPECT_THAT(header, HasSubstr(std::to_string(HalCamera::kLogFormatCount) + " formats in " +
                                  std::to_string(HalCamera::kLogDictionarySize) + " bytes"));
    size_t i = 0;
    for (; std::getline(lines, line); ++i) {
        // Stops a listing with too many lines before the index runs past the dictionary. The check
        // after the loop finds one with too few.
        ASSERT_LT(i, HalCamera::kLogFormatCount);
        std::string format(HalCamera::kLogDictionary[i].format);
        // A line break inside a format is listed as a backslash and an n, which keeps one entry to
        // a line. The step of 2 passes both new characters.
        for (size_t at = 0; (at = format.find('\n', at)) != std::string::npos; at += 2)
            format.replace(at, 1, "\\n");
        char expected[16];
        // The offset is right-aligned in six columns with two spaces after it, so offset 42 is
        // listed as four spaces, 42 and two spaces.
        std::snprintf(expected, sizeof(expected), "%6u  ", HalCamera::kLogFormatOffsets[i]);
        EXPECT_EQ(line, expected + format);
    }
    EXPECT_EQ(i, HalCamera::kLogFormatCount);

    // The label is 15 characters long, and the word after it takes 10: 0x and eight hex digits.
    std::string word = header.substr(header.find("reference word ") + 15, 10);
    const auto index = static_cast<size_t>(HalCamera::LogFormat::SetSensorIndex);
    std::string offset = std::to_string(HalCamera::kLogFormatOffsets[index]);
    RunResult decoded = Camhost({ "dict", "--decode", word + ":" + offset });
    EXPECT_EQ(decoded.status, 0);
    // The backslash and n belong to the format as it is listed; the real newline after them ends
    // the output line.
    EXPECT_EQ(decoded.out, "T:%{public}u SetSensorIndex<90>: %{public}s nIndex = %{public}d\\n\n");

    RunResult inside = Camhost(
        { "dict", "--decode", word + ":" + std::to_string(HalCamera::kLogFormatOffsets[index] + 1) });
    EXPECT_EQ(inside.status, 1);
    EXPECT_THAT(inside.err, HasSubstr("is not the start of an entry"));
    RunResult foreign = Camhost({ "dict", "--decode", "0x1:0" });
    EXPECT_EQ(foreign.status, 1);
    // The refusal also names the word that would have been right.
    EXPECT_THAT(foreign.err, HasSubstr("the word is not this file's build-id word " + word));
}

TEST_F(CamhostRun, DictJsonDecodesLikeTheLibraryItWasWrittenFrom)
{
    RunResult written = Camhost({ "dict", "--json" });
    ASSERT_EQ(written.status, 0) << written.err;
    json data = json::parse(written.out);
    EXPECT_EQ(data["formats"].size(), HalCamera::kLogFormatCount);
    EXPECT_EQ(data["size"], HalCamera::kLogDictionarySize);
    std::ofstream(File("dict.json")) << written.out;

    /* The listing and every answer are the library's. */
    RunResult fromLibrary = Camhost({ "dict" });
    RunResult fromJson = Camhost({ "dict", File("dict.json") });
    ASSERT_EQ(fromJson.status, 0) << fromJson.err;
    // The comparison starts at the build id because the two runs read different files, and what
    // stands before it may differ.
    EXPECT_EQ(fromJson.out.substr(fromJson.out.find(": build id")),
              fromLibrary.out.substr(fromLibrary.out.find(": build id")));
    char word[16];
    std::snprintf(word, sizeof(word), "0x%08x", data["referenceWord"].get<uint32_t>());
    const auto index = static_cast<size_t>(HalCamera::LogFormat::SetSensorIndex);
    // One offset that starts an entry and one that does not, so failures are compared as well as
    // successes.
    for (uint32_t offset : { HalCamera::kLogFormatOffsets[index], HalCamera::kLogFormatOffsets[index] + 1 }) {
        std::string reference = word + (":" + std::to_string(offset));
        RunResult library = Camhost({ "dict", "--decode", reference });
        RunResult file = Camhost({ "dict", "--decode", reference, File("dict.json") });
        EXPECT_EQ(file.status, library.status) << reference;
        EXPECT_EQ(file.out, library.out) << reference;
    }
}

/* A format as a pattern of the lines it renders: each conversion any text, the rest literal. */
std::regex Rendered(const std::string &format)
{
    // The characters with a meaning in a regular expression, braces included. That is why the
    // conversion pattern below looks for braces with a backslash before them.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    static const std::regex conversion(R"(%\\\{public\\\}[a-z]+)");
    /* The text of a line drops the format's closing line breaks (written \n). */
    std::string text = format;
    // A loop, since a format may end in more than one written line break. Breaks in the middle are
    // kept.
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\\n") == 0)
        text.resize(text.size() - 2);
    // Escaping has to come first; done second, it would also escape the ".*" put in for
    // conversions. "nIndex = %{public}d" becomes "nIndex = %\{public\}d", and then "nIndex = .*".
    std::string pattern = std::regex_replace(text, special, R"(\$&)");
    return std::regex(std::regex_replace(pattern, conversion, ".*"));
}

TEST_F(CamhostRun, ALogOfReferencesDecodesToTheLinesItStandsFor)
{
    /* The same exchange twice: its log as text, and as a device's dictionary log holds it. */
    RunResult text = Camhost({ "inspect", "--sample" });
    RunResult references = Camhost({ "inspect", "--sample", "--log-references" });
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(references.status, 0) << references.err;
    // How the log is written must not change the report.
    EXPECT_EQ(references.out, text.out);
    std::ofstream(File("device.log")) << references.err;

    /* The plug-in at hand is not the log's: the build's dictionary is found in share/ by its word. */
    RunSetup fromLog;
    // The log is handed over as standard input, which is where "-" makes the decoder read from.
    fromLog.input = File("device.log");
    RunResult decoded = Camhost({ "--plugin", File("elsewhere.so"), "dict", "--decode", "-" }, fromLog);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "");

    std::istringstream textLines(text.err), referenceLines(references.err), decodedLines(decoded.out);
    // Group 1 is the head of a log line, meaning its level, domain and tag, which the references
    // leave readable. The rest is a word of eight hex digits, a colon and a decimal offset.
    const std::regex reference(R"(([A-Z] [0-9A-F]{5}/\w+: )[0-9a-f]{8}:[0-9]+)");
    /* The log names its input first, and decodes to that line as it is. */
    std::string marker;
    // Only the log of references starts with a marker. Reading it here, and its decoded copy
    // below, lets the three streams advance line by line together in the loop.
    ASSERT_TRUE(std::getline(referenceLines, marker));
    EXPECT_EQ(marker, "camhost log: sample");
    std::string decodedMarker;
    ASSERT_TRUE(std::getline(decodedLines, decodedMarker));
    EXPECT_EQ(decodedMarker, marker);
    size_t lines = 0;
    for (std::string plain, held, back; std::getline(textLines, plain); ++lines) {
        ASSERT_TRUE(std::getline(referenceLines, held));
        ASSERT_TRUE(std::getline(decodedLines, back));
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(held, parts, reference)) << held;
        const std::string head = parts[1];
        // Decoding may replace the reference only; the head in front of it has to come through
        // unchanged.
        ASSERT_EQ(back.substr(0, head.size()), head) << back;
        // The decoded line holds a format without values while the text log holds the rendered
        // line, so the two can only be matched as pattern and text.
        EXPECT_TRUE(std::regex_match(plain.substr(head.size()), Rendered(back.substr(head.size()))))
            << plain << "\n is not what " << back << " renders";
    }
    // The loop passes without checking anything if the log is empty, so a minimum number of lines
    // is asked for.
    EXPECT_GE(lines, 3U);
    // The text report serves as a scratch string here and is not read again. The read has to fail,
    // because the decoded log should be used up.
    EXPECT_FALSE(std::getline(decodedLines, text.out)) << "a line more than the log";
}

TEST_F(CamhostRun, ABatchsLogOfReferencesNamesEachInputBeforeItsLines)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("bad.bin"), "--sn", "BAD-1", "--bad-checksum" }).status, 0);
    /* A name that holds something shaped like a reference, and a backslash. */
    const std::string odd = File("0x00000001:0 tray\\7.bin");
    fs::copy_file(File("good.bin"), odd);
    // The four cases are accepted, rejected, oddly named and missing. The missing file decides the
    // batch's status, as 3 outranks the 1 of a rejection.
    const std::vector<std::string> inputs{ File("good.bin"), File("bad.bin"), odd, File("missing.bin") };
    std::vector<std::string> args{ "inspect", "--log-references", "-j", "3" };
    args.insert(args.end(), inputs.begin(), inputs.end());
    RunResult batch = Camhost(args);
    EXPECT_EQ(batch.status, 3);

    /* The log split at its markers: each input's part is the log of that input judged alone. */
    std::map<std::string, std::string> parts;
    std::vector<std::string> named;
    std::istringstream lines(batch.err);
    // A marker line switches to that input's part, and later lines are added to it. The pointer
    // stays valid as parts are added, because a std::map does not move its elements. Camhost's own
    // messages belong to no part and are left out, as is anything before the first marker.
    for (std::string line, *part = nullptr; std::getline(lines, line);) {
        if (line.rfind("camhost log: ", 0) == 0) {
            named.push_back(line.substr(std::string("camhost log: ").size()));
            part = &parts[named.back()];
        } else if (part != nullptr && line.rfind("camhost: ", 0) != 0) {
            *part += line + "\n";
        }
    }
    // With three workers the images may finish in any order, yet the markers must follow the order
    // of the arguments.
    EXPECT_EQ(named, (std::vector<std::string>{ inputs[0], inputs[1], File("0x00000001:0 tray\\\\7.bin"), inputs[3] }))
        << "one marker an input, in input order, the name escaped: " << batch.err;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(inputs[i]);
        RunResult alone = Camhost({ "inspect", "--log-references", inputs[i] });
        // The run on a single image starts with its own marker, so the first line is dropped
        // before the comparison.
        std::string own = alone.err.substr(alone.err.find('\n') + 1);
        EXPECT_FALSE(own.empty());
        EXPECT_EQ(parts[named[i]], own);
    }
    EXPECT_EQ(parts[named[3]], "") << "a file not read has no lines";

    /* The markers come through dict --decode as they are: no reference in a name is decoded. */
    std::ofstream(File("device.log")) << batch.err;
    RunSetup fromLog;
    fromLog.input = File("device.log");
    RunResult decoded = Camhost({ "dict", "--decode", "-" }, fromLog);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    // The newlines around the marker show that it stands as a line of its own.
    EXPECT_THAT(decoded.out, HasSubstr("\ncamhost log: " + named[2] + "\n"));

    /* Without the references, or with the lines hidden, no marker. */
    for (const char *option : { "--no-log", "--log-level=3" }) {
        std::vector<std::string> plain{ "inspect", option, inputs[0], inputs[1] };
        // Hidden lines win: with --no-log the references are asked for as well, and still no
        // marker may appear.
        if (std::string(option) == "--no-log")
            plain.push_back("--log-references");
        EXPECT_EQ(Camhost(plain).err.find("camhost log:"), std::string::npos) << option;
    }
}

TEST_F(CamhostRun, DictDecodeTakesReferencesWithOrWithout0xAndLinesOfLogText)
{
    json dictionary = json::parse(Camhost({ "dict", "--json" }).out);
    char word[16];
    // The word is written without 0x, so the cases can put either prefix in front of it.
    std::snprintf(word, sizeof(word), "%08x", dictionary["referenceWord"].get<uint32_t>());
    const std::string index = std::to_string(HalCamera::LogFormatOffset(HalCamera::LogFormat::SetSensorIndex));
    const std::string inside = std::to_string(HalCamera::LogFormatOffset(HalCamera::LogFormat::SetSensorIndex) + 1);
    // A raw string, so the \n at its end is a backslash and an n, the way a format is listed.
    const std::string format = R"(T:%{public}u SetSensorIndex<90>: %{public}s nIndex = %{public}d\n)";
    const std::string ref = std::string(word) + ":" + index;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err; /* contained in standard error; empty: none at all */
    };
    // A value that is one reference gives just the format; a value with text around it gives that
    // text with the references replaced. The short word 0x1 is accepted standing alone, while 1:2
    // within a line is left as text. Status 1 means a reference was not found, 2 that the value
    // holds none, and 3 that the plug-in needed to look further could not be opened.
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
        RunResult run = Camhost(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        // An empty expectation has to be compared exactly, since a substring check for an empty
        // string passes on any output.
        if (c.err.empty())
            EXPECT_EQ(run.err, "");
        else
            EXPECT_THAT(run.err, HasSubstr(c.err));
    }
}

TEST_F(CamhostRun, ADamagedDictJsonDecodesNothing)
{
    json good = json::parse(Camhost({ "dict", "--json" }).out);
    // Changes a single key in a copy of the sound dictionary, so a case fails for that key alone
    // and the original stays fit for the next one.
    auto with = [&good](const char *key, json value) {
        json changed = good;
        changed[key] = std::move(value);
        return changed.dump();
    };
    json overlapping = good;
    // The second entry now starts one byte after the first and so lies within its text.
    overlapping["formats"][1]["offset"] = overlapping["formats"][0]["offset"].get<uint32_t>() + 1;
    json pastTheEnd = good;
    // The size is made equal to the last entry's offset, which leaves that entry's text beyond the
    // end.
    pastTheEnd["size"] = good["formats"].back()["offset"];
    // One fault a case. "4E90" has a capital letter, "abc" is half a byte short, and "00" is one
    // byte where the word takes four. Flipping the lowest bit always gives a different word, and 1
    // << 32 is one more than the largest 32-bit number. The last text nests 300,000 deep, so a
    // reader that recursed without a limit could run out of stack.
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
        { "{\"formats\": " + std::string(300000, '[') + std::string(300000, ']') + "}",
          "nested deeper than 64 arrays and objects" },
    };
    for (const auto &[text, why] : cases) {
        // Only the first 60 characters go into the trace, as the last text is over 600,000
        // characters long.
        SCOPED_TRACE(text.substr(0, 60));
        std::ofstream(File("bad.json"), std::ios::trunc) << text;
        RunResult run = Camhost({ "dict", "--decode", "0x1:0", File("bad.json") });
        EXPECT_EQ(run.status, 3);
        // A dictionary found to be damaged must give no output at all, not even for entries that
        // read well.
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, ::testing::StartsWith("camhost: " + File("bad.json") + ": not a log dictionary: "));
        EXPECT_THAT(run.err, HasSubstr(why));
    }
}

TEST_F(CamhostRun, AFailedWriteLeavesTheFileAsItWas)
{
    struct Fault {
        const char *call;
        const char *error;
    };
    // The three steps at which replacing a file can fail: writing the new content, bringing it to
    // the disk, and moving it into place.
    const Fault faults[] = { { "write", "No space left on device" },
                             { "fsync", "Input/output error" },
                             { "rename", "Input/output error" } };
    const std::string target = File("module.bin");
    // The bad checksum gives "image fix" something to change. On a sound image the run at the end
    // could leave the bytes as they are.
    ASSERT_EQ(Camhost({ "image", "new", "-o", target, "--bad-checksum", "--sn", "ONLY-COPY" }).status, 0);
    // Group read is added so that the mode differs from a file only its owner can open; a
    // replacement that did not carry the mode over would be noticed.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string before = FileContents(target);
    const std::vector<std::vector<std::string>> commands = {
        { "image", "fix", target },
        { "image", "new", "-o", target, "--force", "--fill", "0x22" },
    };
    for (const Fault &fault : faults) {
        for (const std::vector<std::string> &command : commands) {
            SCOPED_TRACE(std::string(fault.call) + " fails in " + ::testing::PrintToString(command));
            // The fault is set through the environment of this one run, so the other runs write
            // normally.
            RunResult run = Camhost(command, WithEnvironment(Faults(fault.call)));
            EXPECT_EQ(run.status, 3);
            EXPECT_EQ(run.err, "camhost: " + target + ": cannot write: " + fault.error + "\n");
            // Comparing inside EXPECT_TRUE keeps a failure from printing two images of 57432 bytes
            // each.
            EXPECT_TRUE(FileContents(target) == before) << "the only copy is intact";
            EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            // Standard output and error of the runs are kept in the same folder, which is why they
            // are in the list. Any further name would be something a failed write left behind.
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

/* A file-size limit is a full disk: the records up to it, camhost's own message and status 3, never SIGXFSZ. */
TEST_F(CamhostRun, AFileSizeLimitIsAWriteErrorNotASignal)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    std::vector<std::string> args = { "inspect", "--no-log", "--json" };
    for (int copy = 0; copy < 20; ++copy) {
        // Each copy has a name of its own, so the twenty records differ and a prefix comparison
        // means something.
        const std::string name = File("good.bin") + std::to_string(copy);
        fs::copy_file(File("good.bin"), name);
        args.push_back(name);
    }
    // The same batch without a limit gives the bytes that the limited one is measured against.
    RunResult whole = Camhost(args, WithOutput(File("whole.jsonl")));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string records = FileContents(File("whole.jsonl"));
    constexpr long kLimit = 4096;
    // The limit has to fall well inside the output; a report shorter than this would not be cut,
    // or hardly.
    ASSERT_GT(records.size(), 2 * kLimit);

    RunSetup limited = WithOutput(File("limited.jsonl"));
    limited.fileSizeLimit = kLimit;
    RunResult cut = Camhost(args, limited);
    EXPECT_EQ(cut.status, 3);
    EXPECT_EQ(cut.err, "camhost: cannot write the report: File too large\n");
    const std::string written = FileContents(File("limited.jsonl"));
    EXPECT_FALSE(written.empty());
    EXPECT_LE(written.size(), static_cast<size_t>(kLimit));
    // What was written must be exactly the start of the full report, with nothing reordered or
    // left out before the cut.
    EXPECT_TRUE(records.starts_with(written)) << "what was written is the batch's records up to the limit";

    /* A plug-in's log is captured in a file of its own: one cut by the limit says so where it ends. */
    int channel[2];
    // A file-size limit applies to regular files and not to pipes, so the notice about the cut can
    // still get out this way.
    ASSERT_EQ(pipe(channel), 0);
    RunSetup logged = WithOutput("/dev/null");
    logged.errorFd = channel[1];
    logged.fileSizeLimit = 100;
    RunResult small = Camhost({ "inspect", File("good.bin") }, logged);
    // The test's own writing end must be closed before reading, or read would never report the end
    // and the loop below would hang.
    close(channel[1]);
    std::string log;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        log.append(buffer, static_cast<size_t>(got));
    close(channel[0]);
    // A log that was cut does not change the outcome: the image is still judged, and its report
    // went to /dev/null.
    EXPECT_EQ(small.status, 0) << log;
    EXPECT_THAT(log, HasSubstr("\ncamhost: the output past here was cut at the file-size limit of 100 bytes\n"));
}

TEST_F(CamhostRun, ANewImageNeverReplacesAFileUnlessForced)
{
    const std::string target = File("made.bin");
    ASSERT_EQ(Camhost({ "image", "new", "-o", target, "--sn", "FIRST" }).status, 0);
    const std::string first = FileContents(target);
    RunResult refused = Camhost({ "image", "new", "-o", target, "--sn", "SECOND" });
    // Status 2, as for a refused argument: nothing failed, the request was turned down before
    // writing.
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "camhost: " + target + " exists; --force replaces it\n");
    EXPECT_TRUE(FileContents(target) == first);

    /* "-" is standard output, byte for byte the file the same options make. */
    RunResult piped = Camhost({ "image", "new", "-o", "-", "--sn", "FIRST" });
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == first);
    // The dash must not be taken for a file name.
    EXPECT_FALSE(fs::exists(File("-")));

    // Writes to /dev/full fail with "No space left on device", which gives a full disk without
    // filling one.
    RunResult full = Camhost({ "image", "new", "-o", "-" }, WithOutput("/dev/full"));
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, "camhost: cannot write the image: No space left on device\n");

    ASSERT_EQ(Camhost({ "image", "new", "-o", target, "--sn", "SECOND", "--force" }).status, 0);
    // The serial numbers differ, so different bytes show that --force really wrote the new image.
    EXPECT_FALSE(FileContents(target) == first);
}

TEST_F(CamhostRun, AReportThatCannotBeWrittenEndsWithStatusThree)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    RunResult full = Camhost({ "inspect", "--no-log", File("good.bin") }, WithOutput("/dev/full"));
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, "camhost: cannot write the report: No space left on device\n");
    RunResult fullJson = Camhost({ "inspect", "--no-log", "--json", File("good.bin") }, WithOutput("/dev/full"));
    EXPECT_EQ(fullJson.status, 3);

    RunSetup closed;
    // Camhost starts with no standard output at all, so its writes fail with "Bad file
    // descriptor".
    closed.closeOutput = true;
    RunResult none = Camhost({ "inspect", "--no-log", File("good.bin") }, closed);
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.err, "camhost: cannot write the report: Bad file descriptor\n");
    // The dictionary listing must notice a failed write too, not only the inspection.
    EXPECT_EQ(Camhost({ "dict" }, closed).status, 3);

    /* A reader that has gone: the batch stops, quietly. */
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    // The reading end is closed before camhost starts, so its first write already finds nobody
    // there. It must exit with status 3 by itself rather than be ended by SIGPIPE.
    close(channel[0]);
    RunSetup broken;
    broken.outputFd = channel[1];
    RunResult gone = Camhost({ "inspect", "--no-log", "--json", File("good.bin"), File("good.bin") }, broken);
    close(channel[1]);
    EXPECT_EQ(gone.status, 3);
    EXPECT_EQ(gone.err, "");
}

TEST_F(CamhostRun, EveryInputHasOneRecordWhateverItsName)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    // The byte E9 followed by a full stop is not valid UTF-8, so a JSON string cannot hold this
    // name as it is.
    const std::string latin1 = File("caf\xe9.bin");
    fs::copy_file(File("good.bin"), latin1);
    std::ofstream(File("short.bin"), std::ios::binary) << std::string(100, 'x');
    RunResult run = Camhost(
        { "inspect", "--no-log", "--json", File("good.bin"), latin1, File("missing.bin"), File("short.bin") });
    EXPECT_EQ(run.status, 3);
    std::vector<json> records = Records(run.out);
    ASSERT_EQ(records.size(), 4U) << run.err;
    EXPECT_EQ(records[0]["verdict"], "accepted");
    // The hex form appears only where the readable name lost something.
    EXPECT_FALSE(records[0].contains("fileBytes"));
    EXPECT_EQ(records[1]["verdict"], "accepted");
    EXPECT_EQ(records[1]["file"], File("caf\xef\xbf\xbd.bin")) << "readable, the byte as U+FFFD";
    std::string hex;
    // The bytes are taken as unsigned: where char is signed, E9 would be widened to ffffffe9 and
    // no longer fit the two digits.
    for (unsigned char byte : latin1) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        hex += pair;
    }
    EXPECT_EQ(records[1]["fileBytes"], hex) << "and exactly, in hex";
    EXPECT_EQ(records[2]["file"], File("missing.bin"));
    EXPECT_EQ(records[2]["verdict"], "unreadable");
    EXPECT_EQ(records[2]["error"], File("missing.bin") + ": cannot read: No such file or directory");
    EXPECT_EQ(records[3]["verdict"], "not-an-otp-image") << "read, and not an image: never unreadable";
    EXPECT_EQ(records[3]["error"], File("short.bin") + ": 100 bytes, but an OTP image has 57432");
    // The two messages come in the order of the inputs, and the summary follows them.
    EXPECT_THAT(run.err, ::testing::StartsWith("camhost: " + records[2]["error"].get<std::string>() + "\ncamhost: " +
                                               records[3]["error"].get<std::string>() + "\ncamhost: 4 inputs in "));

    /* A sensor name is bytes too. */
    RunResult named = Camhost({ "inspect", "--no-log", "--json", "--sensor-name", "IMX\xff_M02", File("good.bin") });
    EXPECT_EQ(named.status, 0) << named.err;
    json record = Record(named);
    // Read in pairs: 49 4d 58 is IMX, ff is the byte that is not text, and 5f 4d 30 32 is _M02.
    EXPECT_EQ(record["sensorNameBytes"], "494d58ff5f4d3032");
    EXPECT_EQ(record["sensorType"], 6);
}

TEST_F(CamhostRun, ControlCharactersInNamesAreEscaped)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    // Printed raw, this name would erase the terminal's line, return to its start and show a
    // verdict that nobody gave.
    const std::string forged = File("a\x1b[2K\rb.bin: ACCEPTED\nc");
    fs::copy_file(File("good.bin"), forged);
    RunResult text = Camhost({ "inspect", "--no-log", "--sensor-name", "S\x1b]0;t\x07", forged });
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out,
                ::testing::StartsWith(File("a\\e[2K\\rb.bin: ACCEPTED\\nc") + ": PASSED; ACCEPTED (test result 0)\n"));
    EXPECT_THAT(text.out, HasSubstr("from sensor name \"S\\e]0;t\\x07\""));
    // Searched in the whole report and not just its first line, as the sensor name further down
    // carries an escape character too.
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.out.find('\r'), std::string::npos);

    // The added byte makes a path that does not exist, and 9B is itself a control character in the
    // eight-bit sets, so it has to be escaped as well.
    RunResult missing = Camhost({ "inspect", "--no-log", forged + "\x9b" });
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err,
              "camhost: " + File("a\\e[2K\\rb.bin: ACCEPTED\\nc\\x9b") + ": cannot read: No such file or directory\n");
    RunResult fixed = Camhost({ "image", "fix", forged });
    // On a sound image the old and the new checksum are the same, and the line is printed all the
    // same.
    EXPECT_EQ(fixed.out, File("a\\e[2K\\rb.bin: ACCEPTED\\nc") + ": checksum 0x004f -> 0x004f\n");

    RunResult asJson = Camhost({ "inspect", "--no-log", "--json", forged });
    EXPECT_EQ(Record(asJson)["file"], forged) << "JSON keeps the path exactly";

    /* A backslash is escaped too, once, wherever a name is shown: the escapes read back. */
    const std::string slashed = File("tray\\e\x1b.bin"), shown = File("tray\\\\e\\e.bin");
    // The name holds a real backslash and e, then an escape character. If the backslash were not
    // doubled, both would be shown as \e and could not be told apart.
    fs::copy_file(File("good.bin"), slashed);
    struct Shown {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        int status;
        std::string out;
        std::string err;
    };
    // One name is sent through four paths that print it: a normal report, an unreadable file, a
    // crashed plug-in and a fix. Escaping twice on one of them, or not at all, fails that case.
    const Shown cases[] = {
        { { "inspect", "--no-log", slashed }, {}, 0, shown + ": PASSED; ACCEPTED (test result 0)\n", "" },
        { { "inspect", "--no-log", slashed + "x" },
          {},
          3,
          shown + "x: FAILED [not-judged: unreadable]; cannot read: No such file or directory\n",
          "camhost: " + shown + "x: cannot read: No such file or directory\n" },
        { { "inspect", "--no-log", "--plugin", CAMHOST_ODD_PLUGIN_PATH, slashed },
          { "CAMHOST_TEST_PLUGIN=crash" },
          3,
          shown + ": FAILED [not-judged: crashed]; the plug-in crashed (Aborted)\n",
          "camhost: " + shown + ": the plug-in crashed (Aborted)\n" },
        { { "image", "fix", slashed }, {}, 0, shown + ": checksum 0x004f -> 0x004f\n", "" },
    };
    for (const Shown &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        RunResult run = Camhost(c.args, WithEnvironment(c.environment));
        EXPECT_EQ(run.status, c.status);
        // Only the start is compared, since a report goes on after its first line.
        EXPECT_THAT(run.out, ::testing::StartsWith(c.out));
        if (!c.err.empty()) {
            /* A whole line of its own: under an emulator, the emulator's own word on a crash may come first. */
            EXPECT_THAT("\n" + run.err, HasSubstr("\n" + c.err));
        }
    }
    RunResult crashed = Camhost({ "inspect", "--no-log", "--json", "--plugin", CAMHOST_ODD_PLUGIN_PATH, slashed },
                                WithEnvironment({ "CAMHOST_TEST_PLUGIN=crash" }));
    EXPECT_EQ(Record(crashed)["error"], slashed + ": the plug-in crashed (Aborted)") << "the record keeps the bytes";
}

TEST_F(CamhostRun, APluginThatPrintsLeavesTheRecordStreamAlone)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good2.bin"), "--sn", "GOOD-2" }).status, 0);
    RunResult run = Camhost(
        { "inspect", "--plugin", CAMHOST_ODD_PLUGIN_PATH, "--no-log", "--json", File("good.bin"), File("good2.bin") },
        WithEnvironment({ "CAMHOST_TEST_PLUGIN=print" }));
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<json> records = Records(run.out);
    ASSERT_EQ(records.size(), 2U) << run.out;
    EXPECT_EQ(records[0]["verdict"], "accepted");
    // The plug-in's output looks like JSON itself, so two valid lines alone would not prove that
    // they are camhost's records.
    EXPECT_FALSE(records[0].contains("printed by"));
    EXPECT_THAT(run.err, HasSubstr("\"printed by\": \"the plug-in\""));
    // This line does not go through the C library's buffers, so the descriptor itself has to be
    // pointed elsewhere while the plug-in runs.
    EXPECT_THAT(run.err, HasSubstr("a line written straight to descriptor 1\n"));
}

TEST_F(CamhostRun, APluginThatCrashesOrHangsStillGivesEachImageARecord)
{
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good.bin"), "--sn", "GOOD-1" }).status, 0);
    ASSERT_EQ(Camhost({ "image", "new", "-o", File("good2.bin"), "--sn", "GOOD-2" }).status, 0);
    RunResult crashed = Camhost(
        { "inspect", "--plugin", CAMHOST_ODD_PLUGIN_PATH, "--no-log", "--json", File("good.bin"), File("good2.bin") },
        WithEnvironment({ "CAMHOST_TEST_PLUGIN=crash" }));
    EXPECT_EQ(crashed.status, 3);
    std::vector<json> records = Records(crashed.out);
    ASSERT_EQ(records.size(), 2U);
    // The second image is still tried after the first one brought the plug-in down, and both get a
    // full record.
    for (const json &record : records) {
        EXPECT_EQ(record["verdict"], "crashed");
        EXPECT_EQ(record["outcome"], "failed");
        EXPECT_EQ(record["reasons"], json::array({ "not-judged" }));
        EXPECT_EQ(record["notJudged"], "crashed");
        EXPECT_EQ(record["error"], record["file"].get<std::string>() + ": the plug-in crashed (Aborted)");
    }

    // Without the limit of one second this run would wait for the hanging plug-in and never
    // return.
    RunResult hung = Camhost(
        { "inspect", "--plugin", CAMHOST_ODD_PLUGIN_PATH, "--no-log", "--json", "--timeout", "1", File("good.bin") },
        WithEnvironment({ "CAMHOST_TEST_PLUGIN=hang" }));
    EXPECT_EQ(hung.status, 3);
    EXPECT_EQ(Record(hung)["error"], File("good.bin") + ": the plug-in timed out after 1 s");
    EXPECT_EQ(Record(hung)["notJudged"], "timed-out");
    EXPECT_EQ(Record(hung)["verdict"], "timed-out");

    /* A file that is no plug-in: every image says why, standard error once. */
    RunResult unusable = Camhost(
        { "inspect", "--plugin", HILOG_STAND_IN_PATH, "--json", File("good.bin"), File("good2.bin") });
    EXPECT_EQ(unusable.status, 3);
    const std::string why = std::string(HILOG_STAND_IN_PATH) +
                            " is not a camera-module plug-in: no entry point GetSpec";
    records = Records(unusable.out);
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0]["error"], why);
    EXPECT_EQ(records[1]["error"], why);
    EXPECT_EQ(records[1]["notJudged"], "plugin-not-loaded");
    EXPECT_EQ(records[1]["verdict"], "plugin-not-loaded");
    // No plug-in was loaded, so there is no build id to give; the key is still there, as null.
    EXPECT_TRUE(records[1]["pluginBuildId"].is_null());
    // The summary follows the message directly, which shows that it is not repeated for the second
    // image.
    EXPECT_THAT(unusable.err, ::testing::StartsWith("camhost: " + why + "\ncamhost: 2 inputs in "));
}

TEST_F(CamhostRun, APluginNamedWithoutASlashIsTheFileInTheCurrentFolder)
{
    fs::copy_file(CAMHOST_ODD_PLUGIN_PATH, folder_ / "my-plugin.so");
    RunSetup here;
    // The dynamic loader looks for a name without a slash in its library folders and not in the
    // current one, so camhost has to make a path of the name first. Running it in this folder
    // tests that.
    here.folder = folder_.string();
    RunResult run = Camhost({ "inspect", "--sample", "--plugin", "my-plugin.so", "--no-log" }, here);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::StartsWith("sample: PASSED; ACCEPTED"));
}

TEST_F(CamhostRun, TheProgressLineIsSeenWhileAnImageIsHeldCutToTheTerminalAndClearedBeforeEveryOtherLine)
{
    /* The second image holds its exchange for a second and a half: the line must show meanwhile. */
    std::vector<std::string> args{ "--plugin", STALLING_PLUGIN_PATH, "inspect", "--log-level", "3", "-j", "2" };
    const char *serials[] = { "FIRST", "SLOW:1500", "THIRD" };
    for (int i = 0; i < 3; ++i) {
        // The long names give camhost's lines more text than 40 columns can show.
        args.push_back(File(("image-" + std::to_string(i) + "-" + std::string(80, 'x') + ".bin").c_str()));
        ASSERT_EQ(Camhost({ "image", "new", "-o", args.back(), "--sn", serials[i] }).status, 0);
    }
    // A fourth input that cannot be read makes camhost print a message of its own between the
    // redraws, and sets status 3.
    args.push_back(File("missing.bin"));

    /* Standard error is a terminal 40 columns wide, read as camhost writes to it. */
    PseudoTerminal terminal(40);
    RunSetup setup;
    setup.errorFd = terminal.Side();
    RunResult run = Camhost(args, setup);
    const std::string screen = terminal.Bytes();
    EXPECT_EQ(run.status, 3);

    // A carriage return and the sequence that erases to the end of the line. Followed by an
    // opening bracket, it marks one drawing of the progress line.
    const std::string clear = "\r\x1b[K";
    size_t drawn = 0;
    for (size_t at = screen.find(clear + "["); at != std::string::npos;
         at = screen.find(clear + "[", at + 1), ++drawn) {
        const size_t start = at + clear.size();
        // A drawing ends at the next carriage return or line feed. Finding neither would mean that
        // the last one was never cleared.
        const size_t end = screen.find_first_of("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        // At most 39 of the 40 columns, because a character in the last column can make a terminal
        // wrap, and the clearing sequence erases only one row.
        EXPECT_LE(end - start, 39U) << "cut, never wrapped: " << screen.substr(start, end - start);
        EXPECT_EQ(screen.compare(end, clear.size(), clear), 0) << "cleared before anything else";
    }
    // The held image alone lasts 1.5 s; at a redraw every fifth of a second that leaves room for
    // about seven, so four allows for a slow machine.
    EXPECT_GE(drawn, 4U) << "redrawn at a steady rate while the image is held: " << screen;
    EXPECT_THAT(screen, HasSubstr(clear + "[1/4] ")) << "done/total while the second image is held";
    EXPECT_THAT(screen, ::testing::ContainsRegex("\\[[0-9]/4\\] [0-9]+ per second, [01] failed"));
    /* The plug-in's log lines and camhost's own start lines of their own. */
    for (const std::string line : { "D 02BA0/", "I 02BA5/", "camhost: " }) {
        size_t seen = 0;
        for (size_t at = screen.find(line); at != std::string::npos; at = screen.find(line, at + 1), ++seen) {
            // A line starts properly at the very beginning, after a newline, or right behind a
            // clearing sequence. Anywhere else it would be stuck to the end of a progress line.
            const bool atLineStart = at == 0 || screen[at - 1] == '\n' ||
                                     (at >= clear.size() &&
                                      screen.compare(at - clear.size(), clear.size(), clear) == 0);
            // On failure it shows up to 60 characters before the place, without running past the
            // start.
            EXPECT_TRUE(atLineStart) << screen.substr(at < 60 ? 0 : at - 60, 80);
        }
        // Guards the loop above, which checks nothing if this kind of line never appears.
        EXPECT_GE(seen, 1U) << line;
    }
}

// Both tests need a batch whose length is known in advance, which the stalling plug-in gives by
// holding each image for a set time.
class CamhostProgress : public CamhostBatch {
protected:
    /* inspect --json of \a count images, each held \a milliseconds by the stalling plug-in, one at a time. */
    std::vector<std::string> SlowBatch(size_t count, int milliseconds)
    {
        // With a single worker the holding times add up: 40 images of 100 ms take 4 s at least.
        std::vector<std::string> args{ "--plugin", STALLING_PLUGIN_PATH, "inspect", "--json", "--no-log", "-j", "1" };
        for (size_t i = 0; i < count; ++i) {
            char name[32], serial[32];
            std::snprintf(name, sizeof(name), "slow-%02zu.bin", i);
            std::snprintf(serial, sizeof(serial), "SLOW:%d-%02zu", milliseconds, i);
            args.push_back(Image(name, { "--sn", serial }));
        }
        return args;
    }
};

TEST_F(CamhostProgress, TheProgressLineStaysOnTheTerminalWhileTheReportsGoToAFile)
{
    /* Forty images of a tenth of a second each: a record every tenth, a redraw every fifth. */
    constexpr size_t kImages = 40;
    std::vector<std::string> args = SlowBatch(kImages, 100);
    PseudoTerminal terminal(100);
    // The records go to a file while the terminal gets standard error only, so the progress line
    // must not depend on where the records go.
    RunSetup setup = WithOutput(File("lot.jsonl"));
    setup.errorFd = terminal.Side();
    RunResult run = Camhost(args, setup);
    // The pieces carry the time at which they were read, which lets the test rebuild what the
    // terminal showed at a given moment.
    const std::vector<PseudoTerminal::Piece> &pieces = terminal.Finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Records(FileContents(File("lot.jsonl"))).size(), kImages);

    /* The screen's last line after each piece read: is it the progress line? */
    const std::regex progress("\\[[0-9]+/40\\] [0-9]+ per second.*");
    std::vector<std::pair<std::chrono::steady_clock::time_point, bool>> shown;
    LastLine screen;
    for (const PseudoTerminal::Piece &piece : pieces) {
        // The pieces are fed to one screen in order, since a piece may end in the middle of a line
        // and means something only on top of those before it.
        screen.Write(piece.bytes);
        shown.emplace_back(piece.at, std::regex_match(screen.Text(), progress));
    }
    const auto first = std::find_if(shown.begin(), shown.end(), [](const auto &state) { return state.second; });
    ASSERT_NE(first, shown.end()) << "never drawn: " << terminal.Bytes();
    // Searching backwards gives the last moment the line was shown. The base of that reverse
    // iterator is the piece after it, the one that cleared the line; if there is none, the line
    // was still showing at the end.
    const auto last = std::find_if(shown.rbegin(), shown.rend(), [](const auto &state) { return state.second; });
    ASSERT_NE(last.base(), shown.end()) << "never cleared at the end";
    const auto from = first->first, to = last.base()->first;
    /* Each image sleeps its tenth of a second: the batch lasts four seconds at least, however loaded the machine. */
    ASSERT_GE(to - from, std::chrono::seconds(3));

    /* Looked at every 10 ms from its first draw to its last clear, the line is seen nearly always. */
    size_t samples = 0, seen = 0;
    auto state = first;
    for (auto at = from; at < to; at += std::chrono::milliseconds(10), ++samples) {
        // Moves on to the latest piece read by this moment. Its state holds until the next piece
        // arrives, so several samples may count the same one.
        while (std::next(state) != shown.end() && std::next(state)->first <= at)
            ++state;
        seen += state->second ? 1 : 0;
    }
    // Four fifths, in whole numbers: of 400 samples at least 320 must show the line. A line
    // cleared for a record and drawn again only at the next redraw would fall short.
    EXPECT_GE(seen * 10, samples * 8) << "the progress line shown in " << seen << " of " << samples
                                      << " samples: " << terminal.Bytes();
}

TEST_F(CamhostProgress, ReportsOnTheProgressLinesOwnTerminalStillClearItFirst)
{
    constexpr size_t kImages = 8;
    std::vector<std::string> args = SlowBatch(kImages, 150);
    /* Standard output and error the same terminal, the one a user types camhost on. */
    PseudoTerminal terminal(100);
    RunSetup setup;
    // The terminal now receives records and progress line mixed, so a record written without
    // clearing first would land behind the progress text.
    setup.outputFd = terminal.Side();
    setup.errorFd = terminal.Side();
    RunResult run = Camhost(args, setup);
    const std::string screen = terminal.Bytes();
    EXPECT_EQ(run.status, 0);

    // Only counts from 1 to 7 are accepted, so a drawing before the first record or after the last
    // does not satisfy this.
    EXPECT_THAT(screen, ::testing::ContainsRegex("\r\x1b\\[K\\[[1-7]/8\\] ")) << "drawn between the records";
    /* Each line left on the screen is a record, or camhost's summary: never a record after the progress line. */
    LastLine lines;
    lines.Write(screen);
    size_t records = 0;
    for (const std::string &line : lines.Ended()) {
        if (line.rfind("camhost: ", 0) == 0)
            continue;
        // Text of a progress line left in front of a record would make the line invalid JSON.
        EXPECT_TRUE(json::accept(line)) << "neither a record nor camhost's own line: " << line;
        // The batch's end line is valid JSON too, but it stands for no image, so it is not
        // counted.
        records += IsEndLine(line) ? 0 : 1;
    }
    EXPECT_EQ(records, kImages) << screen;
}

} /* namespace */
} /* namespace CamTest */
