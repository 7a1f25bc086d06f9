// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost report run as an engineer runs it: the figures, the names and refused input.
#include <regex>

#include "camhost_run.h"

namespace CamTest {
namespace {

// Runs camhost report as a child process on record streams built by hand, then checks its exit
// status, its standard error and the page it wrote. Record() makes one record, and Lines() writes
// records with their end line to the test's own temporary folder and returns the path, which goes
// to Camhost() as an argument. The page is then read back, either as text for its markup or
// through PageData() for the figures in its data block. Runs within a test share that folder, so a
// page has to be read before a later run with the same -o replaces it.
class CamhostReport : public CamhostRun {
protected:
    // Hides CamhostRun::Record(), which parses a run's output, so within these tests the name
    // means this builder. The outcome follows from the reasons, and a test that wants the two to
    // disagree has to overwrite "outcome" afterwards.
    static json Record(const std::string &file, const std::vector<std::string> &reasons)
    {
        json record = { { "reportVersion", 3 },
                        { "file", file },
                        { "outcome", reasons.empty() ? "passed" : "failed" },
                        { "reasons", reasons },
                        { "notJudged", nullptr },
                        { "fileTime", "2026-12-01T08:00:00Z" },
                        { "pluginBuildId", "12d0" },
                        { "camhostBuildId", "a3a8" },
                        { "verdict", "accepted" } };
        // Looks at the first reason alone, so a record that is to carry a cause in "notJudged"
        // must list "not-judged" first. The figures by cause, such as notJudgedWhy, are checked
        // against this value.
        if (!reasons.empty() && reasons.front() == "not-judged")
            record["notJudged"] = "crashed";
        return record;
    }
    /* The end line of a stream of \a records records. */
    static json EndLine(size_t records)
    {
        // "inputs" and "records" are the same number: a batch that ran to its end with a record
        // for each input. The object carries no options and no station, which is why a page made
        // from it calls the options "not recorded".
        return { { "batchEnd", { { "complete", true }, { "inputs", records }, { "records", records } } },
                 { "reportVersion", 3 } };
    }
    /* The records as inspect --json writes them, its end line after them. */
    std::string Lines(const char *name, const std::vector<json> &records)
    {
        std::string text;
        // dump() without an indent writes no raw newline, even for a name that holds one, so each
        // record stays on one line.
        for (const json &record : records)
            text += record.dump() + "\n";
        text += EndLine(records.size()).dump() + "\n";
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before the path reaches camhost. A second call with the same name replaces the
        // first file.
        std::ofstream(File(name), std::ios::binary) << text;
        return File(name);
    }
};

// Four records, two folders: day1 has one pass and one failure, day2 has two failures. That gives
// the yield of 1 / 4 = 0.25 and puts day2 before day1 in the folder list.
TEST_F(CamhostReport, TheFiguresAreThoseOfTheRecordsFromFilesAndStandardInput)
{
    json rejected = Record("day1/bad.bin", { "rejected" });
    rejected["checksum"] = { { "tested", true }, { "offBy", -3 } };
    json passed = Record("day1/good.bin", {});
    // The extra pair of braces makes "points" an array of one object; without it the library would
    // build a plain object.
    passed["codeTable"] = { { "points", { { { "code", 10 }, { "reference", 5000 } } } } };
    // The expected corner of the chart follows from these three: 500 / 1000 = 0.5 for xMin and 250
    // / 1000 = 0.25 for yMin.
    passed["awb"] = { { "values", { 500, 1000, 250 } } };
    std::string first = Lines("first.jsonl", { passed, rejected, Record("day2/a.bin", { "not-judged" }) });
    std::string second = Lines("second.jsonl", { Record("day2/b.bin", { "blank", "repeated-serial" }) });
    // The lambda is called on the spot to get a RunSetup with just the input set. The "-" among
    // the arguments makes camhost read the second file from standard input, after the first one by
    // name.
    RunResult run = Camhost({ "report", "-o", File("page.html"), first, "-" }, [&] {
        RunSetup setup;
        setup.input = second;
        return setup;
    }());
    // ASSERT ends the test here, since the checks below need the page of a run that succeeded.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    json data = PageData(FileContents(File("page.html")));
    EXPECT_EQ(data["inputs"], 4);
    EXPECT_EQ(data["passed"], 1);
    EXPECT_EQ(data["failed"], 3) << "the one not judged among them";
    EXPECT_EQ(data["notJudged"], 1);
    EXPECT_DOUBLE_EQ(data["yield"].get<double>(), 0.25);
    // rejected, not-judged, blank and repeated-serial. The last two come from one record, so there
    // are four reasons but three failing inputs.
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
    // The folder itself contains slashes, in its closing tags. The label expected below shows that
    // the folder runs to the last slash, not the first.
    json record = Record(folder + "/x.bin", { "rejected" });
    record["serialNumber"] = { { "text", "<b>SN</b>" }, { "hex", "3c" } };
    RunResult run = Camhost({ "report", "-o", File("page.html"), Lines("odd.jsonl", { record }) });
    ASSERT_EQ(run.status, 0) << run.err;
    std::string page = FileContents(File("page.html"));
    // Each of these strings would be in the page if a name had been copied into it unescaped.
    EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>SN"), std::string::npos);
    /* U+2028 would show as a space: the page shows it as an escape. */
    EXPECT_THAT(page, HasSubstr("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x "
                                "onerror=alert(2)&gt;\\u{2028}&amp;amp;/x.bin"));
    EXPECT_THAT(page, HasSubstr("&lt;b&gt;SN&lt;/b&gt;"));

    const std::string open = "<script type=\"application/json\" id=\"batch-data\">";
    // Both searches have to stop at the same place: a script element smuggled in by a name shown
    // earlier in the page would be found first.
    EXPECT_EQ(page.find("<script"), page.find(open)) << "no script element before the data block";
    size_t start = page.find(open) + open.size();
    // The block is cut at the first closing tag, as a browser would do it. A raw closing tag
    // within the data would leave half a document, and the parse below would fail.
    std::string block = page.substr(start, page.find("</script>", start) - start);
    EXPECT_EQ(block.find_first_of("<>&"), std::string::npos) << block;
    EXPECT_EQ(block.find("\u2028"), std::string::npos) << "U+2028 is an escape in the data block";
    // The folder as the page shows it, with U+2028 spelled out in eight characters. That makes 75
    // characters, so the label drops the first 15 and begins, after the ellipsis, with
    // "t>alert(1)".
    const std::string shown = "</script><script>alert(1)</script><img src=x onerror=alert(2)>\\u{2028}&amp;";
    EXPECT_EQ(json::parse(block)["folders"]["listed"][0]["folder"],
              "\u2026" + shown.substr(shown.size() - 60, std::string::npos))
        << "a chart label keeps the end of a long name";
}

// The input is about 18 MB and the page may take 2 MiB, so both the length of the names and the
// number of rows have to be bounded.
TEST_F(CamhostReport, APageStaysSmallWhateverTheNamesAndTheirNumber)
{
    /* Long names full of specials, each in a folder of its own, judged by as many builds. */
    std::vector<json> records;
    for (int i = 0; i < 3000; ++i) {
        // A name is some 4,000 characters, nearly all of which grow when escaped: '<' to four
        // characters and '&' to five. A limit counted before escaping would let a row grow to
        // several times that size. The number keeps the 3,000 folders distinct.
        json record = Record(std::string(1000, '<') + std::to_string(i) + "/" + std::string(3000, '&'),
                             { "rejected", "repeated-serial" });
        // Seven different values over all the records, unlike the build ids below, which are
        // different in each.
        record["duplicateOf"] = std::string(2000, '"') + std::to_string(i % 7);
        record["pluginBuildId"] = "id-" + std::to_string(i);
        records.push_back(std::move(record));
    }
    RunResult run = Camhost({ "report", "-o", File("page.html"), Lines("long.jsonl", records) });
    ASSERT_EQ(run.status, 0) << run.err;
    std::string page = FileContents(File("page.html"));
    EXPECT_LT(page.size(), 2U * 1024 * 1024);
    EXPECT_THAT(page, ::testing::ContainsRegex("The first [0-9,]+ of 3,000 failing inputs are listed"));
    EXPECT_THAT(page, ::testing::ContainsRegex("The worst [0-9,]+ of 3,000 folders are listed"));
    EXPECT_THAT(page, ::testing::ContainsRegex("[0-9,]+ of 3,000 inputs that repeat a serial number are listed"));
    // 3,000 builds with one record each: eight are named, and the other 2,992 are summed up with
    // their 2,992 records.
    EXPECT_THAT(page, HasSubstr("2,992 others (2,992)"));
}

TEST_F(CamhostReport, SpreadsDrawARobustRangeAndLimitsCountTheModulesOutside)
{
    /* Forty modules from 100 to 139, and two blank ones passed with 0 and 65535. */
    std::vector<json> records;
    // The name takes its number from records.size(), so it has to be made before the push_back.
    // The record has no reasons and therefore counts as passed.
    auto module = [&](int code) {
        json record = Record("lot/m" + std::to_string(records.size()) + ".bin", {});
        record["codeTable"] = { { "points", { { { "code", code }, { "reference", 120 } } } } };
        records.push_back(std::move(record));
    };
    for (int code = 100; code < 140; ++code)
        module(code);
    // These two values pass like the rest but lie far from them. A range drawn from the plain
    // minimum to the maximum would squeeze the forty modules into a sliver.
    module(0);
    module(65535);
    /* Bad checksums off by -1, +1 (twice) and +2: a bin each. */
    for (int offBy : { -1, 1, 1, 2 }) {
        // The offset +1 comes twice, so the count of records is added to keep the two file names
        // apart. These records are rejected and have no code table, so they leave the spread of
        // codes alone.
        json record = Record("lot/bad" + std::to_string(offBy) + "-" + std::to_string(records.size()) + ".bin",
                             { "rejected" });
        record["checksum"] = { { "tested", true }, { "offBy", offBy } };
        records.push_back(std::move(record));
    }
    const std::string limits = File("limits.json");
    std::ofstream(limits) << R"({"codes": [{"low": 105, "high": 130}], "awb": [null, null]})";
    RunResult run = Camhost({ "report", "-o", File("page.html"), "--limits", limits, Lines("spread.jsonl", records) });
    ASSERT_EQ(run.status, 0) << run.err;
    json data = PageData(FileContents(File("page.html")));
    const json &code = data["codes"][0];
    EXPECT_EQ(code["below"], 1) << "0 is counted below the range, not drawn in it";
    EXPECT_EQ(code["above"], 1);
    // The drawn range has to leave out 0 and 65535 and stay near 100 to 139, while the two are
    // still reported by the counts below and above it.
    EXPECT_GE(code["binStart"].get<int>(), 1);
    EXPECT_LE(code["binEnd"].get<int>(), 200) << code.dump();
    // A value equal to a limit is inside it. Below 105 are 0 and the five from 100 to 104, which
    // makes 6; above 130 are the nine from 131 to 139 and 65535, which makes 10.
    EXPECT_EQ(code["limit"]["below"], 6) << "0 and 100 to 104";
    EXPECT_EQ(code["limit"]["above"], 10) << "131 to 139 and 65535";
    EXPECT_TRUE(code["limit"]["cpk"].is_number());
    const json &offBy = data["offBy"];
    EXPECT_EQ(offBy["binWidth"], 1);
    EXPECT_EQ(offBy["binStart"], -1);
    // With a width of 1 and a start of -1 the bins stand for -1, 0, +1 and +2. The 0 keeps its
    // empty bin, so the values beside it do not close up.
    EXPECT_EQ(offBy["bins"], json::parse("[1, 0, 2, 1]")) << "-1, 0, +1 and +2 each a bin of its own";
    EXPECT_THAT(FileContents(File("page.html")), HasSubstr("<table id=\"limit-table\">"));

    // The same records without limits. This run replaces page.html, so it has to come after the
    // checks of the first page.
    RunResult without = Camhost({ "report", "-o", File("page.html"), File("spread.jsonl") });
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_THAT(FileContents(File("page.html")), HasSubstr("No limits were given"));
}

TEST_F(CamhostReport, TheSpreadCountsEachPassedModuleOnceInOneFileAndAcrossFiles)
{
    /* A module and its copy, a retest (a rejected read, then a good one), and a module of other values. */
    auto read = [&](const std::string &file, const std::vector<std::string> &reasons, const char *serial,
                    const char *hash, int code) {
        // The serial number and the content hash say which reads belong together. The same pair
        // twice is a copy of one read; the same serial number with another hash is another read of
        // that module.
        json record = Record(file, reasons);
        record["serialNumber"] = { { "result", 0 }, { "hex", serial }, { "text", serial } };
        // 31 zeros and one digit make a hash of 32 characters.
        record["contentHash"] = std::string(31, '0') + hash;
        record["codeTable"] = { { "points", { { { "code", code }, { "reference", 120 } } } } };
        return record;
    };
    const json m1 = read("lot/m1.bin", {}, "01", "a", 100), copy = read("lot/m1-copy.bin", {}, "01", "a", 100);
    const json bad = read("lot/m2.bin", { "rejected" }, "02", "b", 900),
               retest = read("lot/m2-again.bin", {}, "02", "c", 200);
    const json m3 = read("lot/m3.bin", {}, "03", "d", 400);
    const std::string limits = File("limits.json");
    // Only m1's 100 is under 150. The rejected 900 is under the upper limit, so it would not show
    // in "above" if it were counted by mistake; the count and the mean would show it.
    std::ofstream(limits) << R"({"codes": [{"low": 150, "high": 1000}], "awb": [null, null]})";
    const struct {
        const char *name;
        std::vector<std::vector<json>> files;
    } cases[] = {
        { "one file", { { m1, copy, bad, retest, m3 } } },
        { "the copy in a second file", { { m1, bad, retest, m3 }, { copy } } },
    };
    // Both cases hold the same five reads and expect the same figures, so how a batch is split
    // into files must make no difference.
    for (const auto &c : cases) {
        std::vector<std::string> args = { "report", "-o", File("page.html"), "--limits", limits };
        for (size_t i = 0; i < c.files.size(); ++i)
            args.push_back(Lines(("run" + std::to_string(i) + ".jsonl").c_str(), c.files[i]));
        RunResult run = Camhost(args);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        const std::string page = FileContents(File("page.html"));
        json data = PageData(page);
        const json &code = data["codes"][0];
        EXPECT_EQ(code["count"], 3) << c.name << ": the copy is the same module, the rejected read no pass";
        // The modules count with 100, 200 and 400, so the mean is 700 / 3, about 233.3. Counting
        // the copy too would give 800 / 4 = 200.
        EXPECT_NEAR(code["mean"].get<double>(), 700.0 / 3, 1e-9) << c.name;
        EXPECT_EQ(code["min"], 100) << c.name;
        EXPECT_EQ(code["limit"]["below"], 1) << c.name << ": m1 once, not with its copy";
        EXPECT_EQ(code["limit"]["above"], 0) << c.name;
        EXPECT_THAT(page, HasSubstr("3 modules from 100 to 400")) << c.name;
        EXPECT_THAT(page, HasSubstr("Each module counts once")) << c.name;
        // m1, its copy, the retest and m3 passed. The reads are counted here, while "modules"
        // counts the three serial numbers and finds one retest, that of 02; the copy is none.
        EXPECT_EQ(data["passed"], 4) << c.name << ": the reads' figures stay reads";
        EXPECT_EQ(data["modules"]["modules"], 3) << c.name;
        EXPECT_EQ(data["modules"]["retests"], 1) << c.name;
    }
}

TEST_F(CamhostReport, ABadLimitsFileIsAUsageErrorAndWritesNoPage)
{
    // The text is a std::string because the deep case is built at run time. Its 300,000 brackets
    // must end in an ordinary exit: a crash from deep recursion would end camhost by a signal,
    // which Camhost() reports as a failure.
    const struct {
        const char *name;
        std::string text;
        const char *message;
    } cases[] = {
        { "not-json", "{codes", "not JSON" },
        { "deep", "{\"codes\": " + std::string(300000, '[') + std::string(300000, ']') + "}",
          "nested deeper than 64 arrays and objects" },
        { "array", "[1, 2]", "not a JSON object of \"codes\" and \"awb\"" },
        { "unknown-key", R"({"code": []})", "unknown key \"code\" (a limits file has \"codes\" and \"awb\")" },
        { "too-many", R"({"awb": [null, null, null, null]})", "\"awb\" has 4 entries, but there are 3" },
        { "no-high", R"({"codes": [{"low": 1}]})", "\"codes\"[0] needs a number \"low\" and a number \"high\"" },
        { "upside-down", R"({"codes": [null, {"low": 9, "high": 1}]})", "\"codes\"[1]: \"low\" is above \"high\"" },
        { "empty", R"({"codes": [null]})", "no limit in it" },
    };
    // The cases share one page path, and no case may create it, so a page left by one case would
    // fail the later ones too.
    const std::string page = File("page.html"), records = Lines("one.jsonl", { Record("a.bin", {}) });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string limits = File(c.name);
        std::ofstream(limits, std::ios::binary) << c.text;
        RunResult run = Camhost({ "report", "-o", page, "--limits", limits, records });
        EXPECT_EQ(run.status, 2);
        // Standard error is compared whole, so a second message or a different prefix fails as
        // well.
        EXPECT_EQ(run.err, "camhost: --limits " + limits + ": " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(page));
    }
    // A limits file that cannot be read is a usage error with status 2, whereas records that
    // cannot be read give status 3.
    RunResult missing = Camhost({ "report", "-o", page, "--limits", File("none.json"), records });
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("none.json: cannot read: No such file or directory"));
}

TEST_F(CamhostReport, TheHeaderNamesTheRunAndNamesNeverLookAlike)
{
    /* Names that a page could show alike: a newline or its escape, a byte that is not UTF-8 or U+FFFD. */
    json newline = Record("lot/a\nb.bin", { "rejected" });
    // A backslash and an n, where the name above has a real newline. The page writes the newline
    // as \n and doubles a backslash of the name itself, so the two stay apart.
    json escaped = Record("lot/a\\nb.bin", { "rejected" });
    json latin1 = Record("lot/caf\xEF\xBF\xBD.bin", { "rejected" });
    // JSON text has to be UTF-8, so "file" cannot hold the byte e9 and has U+FFFD in its place.
    // The real name is in "fileBytes", the one field that tells this record from the next.
    latin1["fileBytes"] = "6c6f742f636166e92e62696e"; /* lot/caf\xe9.bin */
    json replacement = Record("lot/caf\xEF\xBF\xBD.bin", { "rejected" });
    // Written by hand instead of through Lines(), whose end line has neither options nor a
    // station.
    json end = { { "batchEnd",
                   { { "complete", true },
                     { "records", 4 },
                     { "inputs", 4 },
                     { "options", { { "allowBlank", true }, { "sensorName", nullptr } } },
                     { "station", "line-2/st-7" } } },
                 { "reportVersion", 3 } };
    const std::string judged = File("judged.jsonl");
    std::ofstream(judged, std::ios::binary) << newline.dump() << "\n"
                                            << escaped.dump() << "\n"
                                            << latin1.dump() << "\n"
                                            << replacement.dump() << "\n"
                                            << end.dump() << "\n";
    const std::string bare = Lines("bare.jsonl", { Record("other/x.bin", {}) });
    // The zone is fixed so that the local times are known: 08:00 UTC in December is 09:00 CET.
    RunResult run = Camhost({ "report", "-o", File("page.html"), judged }, WithEnvironment({ "TZ=Europe/Berlin" }));
    ASSERT_EQ(run.status, 0) << run.err;
    std::string page = FileContents(File("page.html"));
    EXPECT_THAT(page, HasSubstr("<td class=\"file\">lot/a\\nb.bin</td>"));
    EXPECT_THAT(page, HasSubstr("<td class=\"file\">lot/a\\\\nb.bin</td>"));
    EXPECT_THAT(page, HasSubstr("<td class=\"file\">lot/caf\\xe9.bin</td>"));
    EXPECT_THAT(page, HasSubstr("<td class=\"file\">lot/caf\xEF\xBF\xBD.bin</td>"));
    EXPECT_THAT(page, HasSubstr("<td id=\"options\" class=\"\">--allow-blank yes, --sensor-name not given</td>"));
    EXPECT_THAT(page, HasSubstr("<td id=\"station\" class=\"\">line-2/st-7</td>"));
    EXPECT_THAT(page, HasSubstr("2026-12-01 09:00:00 CET (UTC+01:00) to 2026-12-01 09:00:00 CET (UTC+01:00)"));
    // The time of writing is the moment of the test run, so the pattern takes both winter time
    // (CET, +01:00) and summer time (CEST, +02:00).
    EXPECT_THAT(page,
                ::testing::ContainsRegex("<td id=\"written\" class=\"\">20[0-9-]+ [0-9:]+ CES?T \\(UTC\\+0[12]:00\\)"));
    EXPECT_THAT(page, HasSubstr("1 file: " + judged + " (4 reads)"));

    // The second batch has no options in its end line. The page must show both states side by side
    // instead of giving the first batch's options for the whole.
    RunResult both = Camhost({ "report", "-o", File("page.html"), judged, bare });
    ASSERT_EQ(both.status, 0) << both.err;
    page = FileContents(File("page.html"));
    EXPECT_THAT(page, HasSubstr("judging options (they differ between the batches)"));
    EXPECT_THAT(page, HasSubstr("--allow-blank yes, --sensor-name not given; not recorded"));
}

TEST_F(CamhostReport, CsvDirHoldsEveryFailingInputAndTheLotTable)
{
    /* More failing inputs than the page lists. */
    std::vector<json> records = { Record("good/ok.bin", {}) };
    for (int i = 0; i < 6000; ++i)
        records.push_back(Record("bad/" + std::string(200, 'x') + std::to_string(i) + ".bin", { "rejected" }));
    const std::string dir = File("csv");
    // The folder has to exist before the run, as camhost refuses one that does not; the last run
    // of this test checks that.
    std::filesystem::create_directory(dir);
    RunResult run = Camhost({ "report", "-o", File("page.html"), "--csv-dir", dir, Lines("many.jsonl", records) });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(FileContents(File("page.html")), ::testing::ContainsRegex("The first [0-9,]+ of 6,000 failing"));
    const std::string failing = FileContents(dir + "/failing.csv");
    // One header line and 6,000 failing inputs. The page lists just the first of them, and the
    // passed good/ok.bin is not in the file.
    EXPECT_EQ(std::count(failing.begin(), failing.end(), '\n'), 6001);
    EXPECT_THAT(failing, ::testing::StartsWith("file,fileBytes,reasons,notJudged,serialNumber.text,serialNumber.hex\r\n"
                                               "bad/" +
                                               std::string(200, 'x') + "0.bin,,rejected,,,\r\n"));
    EXPECT_THAT(failing, HasSubstr("5999.bin,,rejected,,,\r\n"));
    // After the yield comes one column for each of eight reasons, zeros included, so the columns
    // do not depend on what a batch contains. The bad folder has its 6,000 under rejected, the
    // third of them.
    EXPECT_EQ(FileContents(dir + "/lots.csv"), "folder,inputs,passed,failed,notJudged,yield,not-judged,not-an-otp-"
                                               "image,rejected,undecided,untested-module-id,blank,"
                                               "serial-not-programmed,repeated-serial\r\n"
                                               "bad,6000,0,6000,0,0.0000,0,0,6000,0,0,0,0,0\r\n"
                                               "good,1,1,0,0,1.0000,0,0,0,0,0,0,0,0\r\n");

    /* A disk that takes no CSV: status 3, and no page that would stand for a batch whose lists are lost. */
    for (const char *call : { "write", "rename" }) {
        SCOPED_TRACE(call);
        // Uses a page name of its own: page.html exists from the first run and could not show that
        // nothing was written.
        RunResult full = Camhost({ "report", "-o", File("page3.html"), "--csv-dir", dir, File("many.jsonl") },
                                 WithEnvironment(Faults(call)));
        EXPECT_EQ(full.status, 3);
        EXPECT_THAT(full.err, HasSubstr("failing.csv"));
        EXPECT_FALSE(std::filesystem::exists(File("page3.html")));
    }
    // Still the list of the first, good run: neither the failed write nor the failed rename has
    // damaged the file already there.
    EXPECT_THAT(FileContents(dir + "/failing.csv"), ::testing::StartsWith("file,")) << "left as it was";

    RunResult notAFolder = Camhost(
        { "report", "-o", File("page2.html"), "--csv-dir", File("none"), File("many.jsonl") });
    EXPECT_EQ(notAFolder.status, 2);
    EXPECT_EQ(notAFolder.err, "camhost: --csv-dir " + File("none") + ": not a folder\n");
    EXPECT_FALSE(std::filesystem::exists(File("page2.html")));
}

TEST_F(CamhostReport, DashWritesThePageToStandardOutputAndAFailedWriteIsStatusThree)
{
    std::string records = Lines("records.jsonl", { Record("good.bin", {}), Record("bad.bin", { "rejected" }) });
    ASSERT_EQ(Camhost({ "report", "-o", File("page.html"), records }).status, 0);
    RunResult piped = Camhost({ "report", "-o", "-", records });
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    /* The same page but for the time it was written. */
    const std::regex written("<td id=\"written\"[^<]*</td>");
    // A plain comparison in EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both pages.
    EXPECT_TRUE(std::regex_replace(piped.out, written, "") ==
                std::regex_replace(FileContents(File("page.html")), written, ""))
        << "the page the file would hold";
    EXPECT_FALSE(fs::exists(File("-")));

    // On Linux a write to /dev/full fails with "No space left on device", so no disk has to be
    // filled.
    RunResult full = Camhost({ "report", "-o", "-", records }, WithOutput("/dev/full"));
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, "camhost: cannot write the page: No space left on device\n");

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    // The read end is closed before camhost starts, so that its write meets a pipe without a
    // reader. Left open, it would be inherited by camhost too, and the write would succeed or
    // block.
    close(channel[0]);
    RunSetup gone;
    gone.outputFd = channel[1];
    RunResult left = Camhost({ "report", "-o", "-", records }, gone);
    // This end has to stay open until the run is over, since Launch() duplicates it onto camhost's
    // standard output.
    close(channel[1]);
    // camhost has to exit by itself here. If the broken pipe's signal ended it, Camhost() would
    // report that as a failure.
    EXPECT_EQ(left.status, 3) << "a reader that went away is no page written";
    EXPECT_EQ(left.err, "");
}

TEST_F(CamhostReport, BadInputIsRefusedWholeAndLeavesThePageAsItWas)
{
    json good = Record("good.bin", {});
    json old = good;
    old.erase("reportVersion");
    json later = good;
    later["reportVersion"] = 4;
    // No reasons, yet "failed": a record that Record() cannot produce by itself.
    json contradicting = good;
    contradicting["outcome"] = "failed";
    /* Nested far past any record: refused before anything walks it. */
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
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
          ":1: not a record of camhost inspect --json: a record of report version 4, but this camhost reads "
          "version 3" },
        { "contradicting", contradicting.dump() + "\n", 3,
          ":1: not a record of camhost inspect --json: a record whose \"outcome\" disagrees with its \"reasons\"" },
        { "unknown-reason", Record("x.bin", { "dusty" }).dump() + "\n", 3,
          ":1: not a record of camhost inspect --json: unknown reason \"dusty\"" },
        { "cut", good.dump().substr(0, 40) + "\n", 3, ":1: not a record of camhost inspect --json: parse error" },
        { "deep", "{\"zz\": " + deep + "}\n", 3,
          ":1: not a record of camhost inspect --json: a record nested deeper than 64 arrays and objects" },
        { "deep-end-line", good.dump() + "\n{\"batchEnd\": {\"options\": " + deep + "}}\n", 3,
          ":2: not a record of camhost inspect --json: a batchEnd line nested deeper than 64 arrays and objects" },
        { "empty", "", 2, "no records to report: the input holds no line of camhost inspect --json" },
        { "blank-lines", "\n\n", 2, "no records to report" },
    };
    const std::string page = File("page.html");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so a page replaced in one case cannot affect the check of
        // the next.
        std::ofstream(page, std::ios::binary | std::ios::trunc) << "the page of yesterday";
        std::string input = File(c.name);
        std::ofstream(input, std::ios::binary) << c.text;
        RunResult run = Camhost({ "report", "-o", page, input });
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.err, ::testing::StartsWith("camhost: "));
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(FileContents(page), "the page of yesterday");
        // The page must be unchanged and no half-written file may stay beside it: a leftover would
        // have a name starting with ".page.html".
        for (const std::string &entry : Entries(folder_))
            EXPECT_THAT(entry, ::testing::Not(::testing::StartsWith(".page.html"))) << "a temporary file is left";
    }
    RunResult missing = Camhost({ "report", "-o", page, File("missing.jsonl") });
    EXPECT_EQ(missing.status, 3);
    EXPECT_THAT(missing.err, HasSubstr("missing.jsonl: cannot read: No such file or directory"));
    std::string records = Lines("records.jsonl", { good });
    // The output is also the input here. camhost must notice before it writes, or the records
    // would be lost; the content is compared afterwards with what Lines() wrote.
    RunResult over = Camhost({ "report", "-o", records, records });
    EXPECT_EQ(over.status, 2);
    EXPECT_THAT(over.err, HasSubstr("records.jsonl: the page would replace it\n"));
    EXPECT_EQ(FileContents(records), good.dump() + "\n" + EndLine(1).dump() + "\n");
    // File("text") is left from the first case above and would give status 3 as input. Status 2
    // shows that the absent option is reported instead of the bad records.
    RunResult noOutput = Camhost({ "report", File("text") });
    EXPECT_EQ(noOutput.status, 2);
    EXPECT_EQ(noOutput.err, "camhost: --output is required\n");
}

} /* namespace */
} /* namespace CamTest */
