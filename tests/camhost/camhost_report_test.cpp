// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost report run as an engineer runs it: the figures, the names and refused input.
#include "camhost_run.h"

namespace CamTest {
namespace {

class CamhostReport : public CamhostRun {
protected:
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
        if (!reasons.empty() && reasons.front() == "not-judged")
            record["notJudged"] = "crashed";
        return record;
    }
    /* The end line of a stream of \a records records. */
    static json EndLine(size_t records)
    {
        return { { "batchEnd", { { "complete", true }, { "inputs", records }, { "records", records } } },
                 { "reportVersion", 3 } };
    }
    /* The records as inspect --json writes them, its end line after them. */
    std::string Lines(const char *name, const std::vector<json> &records)
    {
        std::string text;
        for (const json &record : records)
            text += record.dump() + "\n";
        text += EndLine(records.size()).dump() + "\n";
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
    RunResult run = Camhost({ "report", "-o", File("page.html"), first, "-" }, [&] {
        RunSetup setup;
        setup.input = second;
        return setup;
    }());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    json data = PageData(FileContents(File("page.html")));
    EXPECT_EQ(data["inputs"], 4);
    EXPECT_EQ(data["passed"], 1);
    EXPECT_EQ(data["failed"], 3) << "the one not judged among them";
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
    RunResult run = Camhost({ "report", "-o", File("page.html"), Lines("odd.jsonl", { record }) });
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
    RunResult run = Camhost({ "report", "-o", File("page.html"), Lines("long.jsonl", records) });
    ASSERT_EQ(run.status, 0) << run.err;
    std::string page = FileContents(File("page.html"));
    EXPECT_LT(page.size(), 2U * 1024 * 1024);
    EXPECT_THAT(page, ::testing::ContainsRegex("The first [0-9]+ of 3000 failing inputs are listed"));
    EXPECT_THAT(page, ::testing::ContainsRegex("The worst [0-9]+ of 3000 folders are listed"));
    EXPECT_THAT(page, ::testing::ContainsRegex("[0-9]+ of 3000 inputs that repeat a serial number are listed"));
    EXPECT_THAT(page, HasSubstr("2992 others (2992)"));
}

TEST_F(CamhostReport, DashWritesThePageToStandardOutputAndAFailedWriteIsStatusThree)
{
    std::string records = Lines("records.jsonl", { Record("good.bin", {}), Record("bad.bin", { "rejected" }) });
    ASSERT_EQ(Camhost({ "report", "-o", File("page.html"), records }).status, 0);
    RunResult piped = Camhost({ "report", "-o", "-", records });
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(piped.out == FileContents(File("page.html"))) << "the page the file would hold";
    EXPECT_FALSE(fs::exists(File("-")));

    RunResult full = Camhost({ "report", "-o", "-", records }, WithOutput("/dev/full"));
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.err, "camhost: cannot write the page: No space left on device\n");

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    close(channel[0]);
    RunSetup gone;
    gone.outputFd = channel[1];
    RunResult left = Camhost({ "report", "-o", "-", records }, gone);
    close(channel[1]);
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
          ":1: not a record of camhost inspect --json: a record of report version 4, but this camhost reads "
          "version 3" },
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
        RunResult run = Camhost({ "report", "-o", page, input });
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.err, ::testing::StartsWith("camhost: "));
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(FileContents(page), "the page of yesterday");
        for (const std::string &entry : Entries(folder_))
            EXPECT_THAT(entry, ::testing::Not(::testing::StartsWith(".page.html"))) << "a temporary file is left";
    }
    RunResult missing = Camhost({ "report", "-o", page, File("missing.jsonl") });
    EXPECT_EQ(missing.status, 3);
    EXPECT_THAT(missing.err, HasSubstr("missing.jsonl: cannot read: No such file or directory"));
    std::string records = Lines("records.jsonl", { good });
    RunResult over = Camhost({ "report", "-o", records, records });
    EXPECT_EQ(over.status, 2);
    EXPECT_THAT(over.err, HasSubstr("records.jsonl: the page would replace it\n"));
    EXPECT_EQ(FileContents(records), good.dump() + "\n" + EndLine(1).dump() + "\n");
    RunResult noOutput = Camhost({ "report", File("text") });
    EXPECT_EQ(noOutput.status, 2);
    EXPECT_EQ(noOutput.err, "camhost: --output is required\n");
}

} /* namespace */
} /* namespace CamTest */
