// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Reads and modules as a line meets them: retests, copies, repeated serial numbers, module ids, several runs.
#include "camhost_run.h"

namespace CamTest {
namespace {

class CamhostModules : public CamhostBatch {
protected:
    /* A full-width serial number, 30 bytes in hex: the modules' numbers differ in their last byte only. */
    static std::string Serial(char last) { return std::string(58, 'a') + "0" + last; }

    /*
     * One lot: M1 read bad, then good (a retest); M2 read, then its copy
     * under another name; another module with M2's number; M3 of module id
     * 0x41, whose checksum the plug-in does not test.
     */
    void MakeLot()
    {
        Image("m1-bad.bin", { "--sn-hex", Serial('1'), "--bad-checksum" });
        Image("m1-good.bin", { "--sn-hex", Serial('1') });
        Image("m2.bin", { "--sn-hex", Serial('2') });
        fs::copy_file(File("m2.bin"), File("m2-copy.bin"));
        Image("m2-other.bin", { "--sn-hex", Serial('2'), "--awb", "1,2,3" });
        Image("m3-id41.bin", { "--sn-hex", Serial('3'), "--module-id", "0x41" });
    }
    std::vector<std::string> Lot(std::initializer_list<const char *> names)
    {
        std::vector<std::string> files;
        for (const char *name : names)
            files.push_back(File(name));
        return files;
    }
    RunResult Inspect(std::vector<std::string> options, const std::vector<std::string> &files)
    {
        std::vector<std::string> args = { "inspect", "--json", "--no-log" };
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), files.begin(), files.end());
        return Camhost(args);
    }
    /* The page's table of that id, as written. */
    static std::string Table(const std::string &page, const std::string &id)
    {
        size_t start = page.find("<table id=\"" + id + "\"");
        return start == std::string::npos ? std::string() : page.substr(start, page.find("</table>", start) - start);
    }
};

TEST_F(CamhostModules, OneLotOfRetestsCopiesRepeatsAndAnUntestedModuleId)
{
    MakeLot();
    const std::vector<std::string> lot = Lot(
        { "m1-bad.bin", "m1-good.bin", "m2.bin", "m2-copy.bin", "m2-other.bin", "m3-id41.bin" });
    struct Row {
        const char *file;
        std::vector<std::string> reasons;         /* without --accept-module-id */
        std::vector<std::string> acceptedReasons; /* with --accept-module-id 0x41 */
        std::string verdict;                      /* the plug-in's, whatever the line takes */
        const char *duplicateOf;
        int moduleRead;        /* which read of its module */
        const char *firstRead; /* ... and the first read's file, for a later one */
    };
    const Row table[] = {
        { "m1-bad.bin", { "rejected" }, { "rejected" }, "rejected", nullptr, 1, nullptr },
        /* A retest, never a repeat of the bad read. */
        { "m1-good.bin", {}, {}, "accepted", nullptr, 2, "m1-bad.bin" },
        { "m2.bin", {}, {}, "accepted", nullptr, 1, nullptr },
        /* The same bytes under another name: the same module. */
        { "m2-copy.bin", {}, {}, "accepted", nullptr, 2, "m2.bin" },
        { "m2-other.bin", { "repeated-serial" }, { "repeated-serial" }, "accepted", "m2.bin", 1, nullptr },
        { "m3-id41.bin", { "untested-module-id" }, {}, "accepted", nullptr, 1, nullptr },
    };
    RunResult plain = Inspect({}, lot), accepting = Inspect({ "--accept-module-id", "0x41" }, lot);
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(accepting.status, 1) << "m1-bad and m2-other fail still";
    std::vector<json> records = Records(plain.out), accepted = Records(accepting.out);
    ASSERT_EQ(records.size(), std::size(table)) << plain.err;
    ASSERT_EQ(accepted.size(), std::size(table)) << accepting.err;
    for (size_t i = 0; i < std::size(table); ++i) {
        const Row &row = table[i];
        SCOPED_TRACE(row.file);
        EXPECT_EQ(records[i]["reasons"], json(row.reasons));
        EXPECT_EQ(accepted[i]["reasons"], json(row.acceptedReasons));
        EXPECT_EQ(records[i]["verdict"], row.verdict) << "the plug-in's own verdict stays";
        EXPECT_EQ(accepted[i]["verdict"], row.verdict);
        EXPECT_EQ(records[i]["duplicateOf"], row.duplicateOf ? json(File(row.duplicateOf)) : json());
        EXPECT_EQ(records[i]["moduleRead"], row.moduleRead);
        EXPECT_EQ(records[i]["firstRead"], row.firstRead ? json(File(row.firstRead)) : json());
        EXPECT_EQ(records[i]["contentHash"].get<std::string>().size(), 32U);
    }
    EXPECT_EQ(records[3]["contentHash"], records[2]["contentHash"]) << "a copy";
    EXPECT_NE(records[4]["contentHash"], records[2]["contentHash"]) << "other bytes, the same number";

    RunResult text = Camhost({ "inspect", "--no-log", File("m2.bin"), File("m2-copy.bin") });
    EXPECT_EQ(text.status, 0);
    EXPECT_THAT(text.out, HasSubstr("\n  module read    2 of this module, the first " + File("m2.bin") + "\n"));
    /*
     * By hand: modules M1 (failed, then passed: a retest), M2 (passed, read
     * twice), M2's namesake (failed), M3 (failed for its id, or passed when
     * the line takes it): 4 modules. First pass: M2, and M3 when taken.
     * Finally: M1 and M2, and M3 when taken.
     */
    EXPECT_THAT(plain.err, HasSubstr(": 3 passed, 3 failed (1 rejected, 1 untested-module-id, 1 repeated-serial); "
                                     "4 modules: first-pass yield 25.0% (1), final yield 50.0% (2), 1 retest\n"));
    EXPECT_THAT(accepting.err, HasSubstr(": 4 passed, 2 failed (1 rejected, 1 repeated-serial); 4 modules: "
                                         "first-pass yield 50.0% (2), final yield 75.0% (3), 1 retest\n"));

    /* The end line of the stream carries the same figures, and the ids the line takes. */
    const json plainEnd = json::parse(plain.out.substr(plain.out.rfind("{\"batchEnd\"")));
    const json acceptingEnd = json::parse(accepting.out.substr(accepting.out.rfind("{\"batchEnd\"")));
    EXPECT_EQ(plainEnd["batchEnd"]["modules"], 4);
    EXPECT_EQ(plainEnd["batchEnd"]["firstPassPassed"], 1);
    EXPECT_EQ(plainEnd["batchEnd"]["finalPassed"], 2);
    EXPECT_EQ(plainEnd["batchEnd"]["retests"], 1);
    EXPECT_EQ(plainEnd["batchEnd"]["options"]["acceptModuleIds"], json::array());
    EXPECT_EQ(acceptingEnd["batchEnd"]["finalPassed"], 3);
    EXPECT_EQ(acceptingEnd["batchEnd"]["options"]["acceptModuleIds"], json::array({ 0x41 }));

    /* The order of the reads decides: the good read first, then the bad one, fails the module at last. */
    RunResult reversed = Inspect({}, Lot({ "m1-good.bin", "m1-bad.bin" }));
    EXPECT_THAT(reversed.err, HasSubstr("; 1 module: first-pass yield 100.0% (1), final yield 0.0% (0), 0 retests\n"));
}

TEST_F(CamhostModules, AcceptModuleIdIsRepeatableAndTakesOneByte)
{
    Image("id41.bin", { "--module-id", "0x41" });
    Image("id52.bin", { "--module-id", "0x52" });
    const std::vector<std::string> both = Lot({ "id41.bin", "id52.bin" });
    EXPECT_EQ(Inspect({ "--accept-module-id", "0x41", "--accept-module-id", "82" }, both).status, 0);
    RunResult one = Inspect({ "--accept-module-id", "0x41" }, both);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(Records(one.out).at(1)["reasons"], json::array({ "untested-module-id" }));
    for (const char *bad : { "0x100", "-1", "x41" }) {
        RunResult refused = Inspect({ "--accept-module-id", bad }, both);
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_THAT(refused.err, HasSubstr("--accept-module-id")) << bad;
        EXPECT_EQ(refused.out, "") << bad;
    }
}

TEST_F(CamhostModules, AReportOfTwoRunsJudgesAsOneInspectOfBoth)
{
    MakeLot();
    /* Run 1 holds M2's number and M1's bad read; run 2 the retest, the copy and the namesake. */
    RunResult first = Inspect({}, Lot({ "m1-bad.bin", "m2.bin" }));
    RunResult second = Inspect({}, Lot({ "m1-good.bin", "m2-copy.bin", "m2-other.bin", "m3-id41.bin" }));
    RunResult both = Inspect(
        {}, Lot({ "m1-bad.bin", "m2.bin", "m1-good.bin", "m2-copy.bin", "m2-other.bin", "m3-id41.bin" }));
    std::ofstream(File("run1.jsonl"), std::ios::binary) << first.out;
    std::ofstream(File("run2.jsonl"), std::ios::binary) << second.out;
    std::ofstream(File("both.jsonl"), std::ios::binary) << both.out;
    EXPECT_EQ(Records(second.out).at(2)["duplicateOf"], File("m2-copy.bin")) << "alone, run 2 holds M2's number there";

    RunResult combined = Camhost({ "report", "-o", File("combined.html"), File("run1.jsonl"), File("run2.jsonl") });
    RunResult single = Camhost({ "report", "-o", File("single.html"), File("both.jsonl") });
    ASSERT_EQ(combined.status, 0) << combined.err;
    ASSERT_EQ(single.status, 0) << single.err;
    const std::string combinedPage = FileContents(File("combined.html")),
                      singlePage = FileContents(File("single.html"));
    json combinedData = PageData(combinedPage), singleData = PageData(singlePage);
    for (const char *key : { "inputs", "passed", "failed", "reasons", "modules", "failing" })
        EXPECT_EQ(combinedData[key], singleData[key]) << key;
    EXPECT_EQ(combinedData["modules"]["modules"], 4);
    EXPECT_EQ(combinedData["modules"]["retests"], 1);
    EXPECT_EQ(combinedData["modules"]["firstPassPassed"], 1);
    EXPECT_EQ(combinedData["modules"]["finalPassed"], 2);
    EXPECT_EQ(Table(combinedPage, "failing"), Table(singlePage, "failing"))
        << "the same reads fail, for the same reasons";
    EXPECT_EQ(Table(combinedPage, "repeat-table"), Table(singlePage, "repeat-table"));
    EXPECT_THAT(Table(combinedPage, "repeat-table"), HasSubstr(File("m2-other.bin")));
    EXPECT_THAT(Table(combinedPage, "repeat-table"), HasSubstr(File("m2.bin") + "<"));
    EXPECT_EQ(Table(combinedPage, "repeat-table").find(File("m2-copy.bin")), std::string::npos)
        << "a copy repeats nothing";
    EXPECT_EQ(combinedData["runs"],
              json::parse("[{\"source\":" + json(File("run1.jsonl")).dump() +
                          ",\"records\":2},{\"source\":" + json(File("run2.jsonl")).dump() + ",\"records\":4}]"));
    EXPECT_THAT(combinedPage, HasSubstr("runs combined"));
}

TEST_F(CamhostModules, AReportRefusesARunNamedTwice)
{
    Image("m.bin");
    RunResult run = Inspect({}, Lot({ "m.bin" }));
    std::ofstream(File("run.jsonl"), std::ios::binary) << run.out;
    fs::create_symlink(File("run.jsonl"), File("link.jsonl"));
    fs::create_hard_link(File("run.jsonl"), File("hard.jsonl"));
    std::ofstream(File("page.html")) << "the page before";
    const std::vector<std::vector<std::string>> twice = {
        { File("run.jsonl"), File("run.jsonl") },
        { File("run.jsonl"), File("link.jsonl") },
        { File("hard.jsonl"), File("run.jsonl") },
        { File("run.jsonl"), "-" },
    };
    for (const std::vector<std::string> &runs : twice) {
        std::vector<std::string> args = { "report", "-o", File("page.html") };
        args.insert(args.end(), runs.begin(), runs.end());
        RunSetup setup;
        setup.input = File("run.jsonl");
        RunResult refused = Camhost(args, setup);
        SCOPED_TRACE(runs.back());
        EXPECT_EQ(refused.status, 2);
        EXPECT_THAT(refused.err, HasSubstr("is the same file as"));
        EXPECT_EQ(FileContents(File("page.html")), "the page before");
    }
}

} /* namespace */
} /* namespace CamTest */
