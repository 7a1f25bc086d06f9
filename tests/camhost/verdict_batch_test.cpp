// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// camhost's verdict rules end to end: a batch with the variety a line has, each input's answer in every format.
#include <sys/stat.h>

#include <map>
#include <set>

#include "camhost_run.h"
#include "module/otp_image.h"
#include "record/Inspection.h"

namespace CamTest::Verdicts {
namespace {

using HalCamera::kOtpChecksumRange;
using HalCamera::kOtpImageSize;
using HalCamera::kOtpModuleSnOffset;
using HalCamera::kOtpModuleSnSize;

/* A serial number of the full width, and two that differ from it only in their last or their first byte. */
const std::string kSerial = "T582KMWRA-LINE7-TRAY03-0000001";
// Both neighbours keep the 30-character width. This one ends in 0000002 where kSerial ends in
// 0000001, so a comparison that drops the last byte would take sn-last.bin for a repeat of sn.bin.
const std::string kSerialLast = kSerial.substr(0, kOtpModuleSnSize - 1) + "2";
const std::string kSerialFirst = "U" + kSerial.substr(1);
// The substr above and the literal counts 29 and 30 in MakeBatch all rest on this width; a change
// of kOtpModuleSnSize stops the build here instead of leaving serials that are too short or too
// long.
static_assert(kOtpModuleSnSize == 30, "the serials above are of the full width");

// The byte is given as its two hex digits, so the result has twice count characters: HexOf(30,
// "00") is 60 digits, one whole serial number for --sn-hex.
std::string HexOf(size_t count, const char *byte)
{
    std::string hex;
    for (size_t i = 0; i < count; ++i)
        hex += byte;
    return hex;
}

/* What the batch must make of one input: its record's fields, the other inputs named by their names. */
struct Answer {
    std::string name;
    std::string verdict; /* the plug-in's, or what happened instead */
    // Order matters, since the record's list is compared element by element. An empty list is what
    // makes an input passed; the verdict alone does not, as an accepted blank image still fails.
    std::vector<std::string> reasons;
    std::string notJudged;               /* empty: none */
    std::string duplicateOf;             /* empty: none */
    std::vector<std::string> sameFileAs; /* in the order they were named */
    std::string firstRead;               /* the first read of its module, when this is a later one */
};

/* The records of a --json stream (its end line left out), each a whole JSON object. */
std::vector<json> RecordsOf(const std::string &out)
{
    // The check on each record is an EXPECT, so a malformed record is reported and still returned,
    // and the caller's comparisons go on to show where it stood.
    std::vector<json> records = Records(out);
    for (const json &record : records)
        EXPECT_TRUE(record.is_object() && record.contains("file")) << record;
    return records;
}

/* One CSV row's cells (the row's line end taken off), quotes undone. */
std::vector<std::string> CsvCells(std::istream &in)
{
    // Starts with one empty cell, which the characters are appended to. For example "a,""b""",c
    // gives the two cells a,"b" and c: the comma inside the quotes is kept, each doubled quote
    // becomes one, and the comma after the closing quote opens a new cell.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (char c; in.get(c);) {
        if (quoted && c == '"' && in.peek() == '"')
            cells.back() += static_cast<char>(in.get());
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            cells.emplace_back();
        else if (c == '\r' && !quoted && in.peek() == '\n') {
            // Only CR LF outside quotes ends a row, and both characters are consumed so that the
            // next call starts at the next row. A lone CR or LF, or a line end inside quotes,
            // stays in the cell.
            in.get();
            return cells;
        } else
            cells.back() += c;
    }
    // Reached only when the input runs out. A single empty cell then means there was nothing left
    // to read, and the empty vector lets the caller tell that from a row; a last row without a
    // line end is still returned.
    return cells.size() == 1 && cells[0].empty() ? std::vector<std::string>{} : cells;
}

// Builds the input files and runs camhost over them. MakeBatch writes the files and the answers
// expected of them together, so an input added to one must be added to the other, at the place
// where its record is due.
class CamhostVerdicts : public CamhostBatch {
protected:
    /* A dump all of \a fill but these bytes: blank, or nearly so. */
    std::string Dump(const std::string &name, uint8_t fill, const std::map<size_t, std::string> &bytes = {})
    {
        // Each change overwrites as many bytes as it brings, so the dump keeps the size of an
        // image as long as offset plus length stays within kOtpImageSize; a change running past
        // the end would make the file longer.
        std::string dump(kOtpImageSize, static_cast<char>(fill));
        for (const auto &[offset, changed] : bytes)
            dump.replace(offset, changed.size(), changed);
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before its path is handed out.
        std::ofstream(File(name.c_str()), std::ios::binary) << dump;
        return File(name.c_str());
    }

    /* Another module of this serial number: the same serial, other bytes (its AWB values). */
    std::string Module(const std::string &name, std::vector<std::string> serial, int awb)
    {
        // Takes the serial options by value and adds to its own copy. With awb 2 the added value
        // is "2,2,3", so two calls with one serial and different awb values give files that differ
        // in content but not in serial number.
        serial.insert(serial.end(), { "--awb", std::to_string(awb) + ",2,3" });
        return Image(name, serial);
    }

    /* The batch below: the arguments, and what each record must say, in order. */
    std::vector<std::string> MakeBatch(std::vector<Answer> &answers)
    {
        Dump("ff.bin", 0xFF);
        Dump("zero.bin", 0x00);
        /* Blank where the checksum looks, a serial number beyond it. */
        Dump("ff-range.bin", 0xFF, { { kOtpModuleSnOffset, "RANGE-FF" } });
        // The last byte of the image is changed too, so this dump is not blank as a whole file,
        // yet the answer expected is still blank.
        Dump("zero-range.bin", 0x00, { { kOtpModuleSnOffset, "RANGE-00" }, { kOtpImageSize - 1, "\x01" } });
        /*
         * One byte off blank, at either end of the checksummed range: programmed, its serial never, its
         * module id (0xFF, 0x00) one whose checksum is not tested.
         */
        Dump("ff-last-off.bin", 0xFF, { { kOtpChecksumRange - 1, "\xfe" } });
        Dump("zero-first-off.bin", 0x00, { { 0, "\x01" } });
        Module("sn.bin", { "--sn", kSerial }, 1);
        Module("sn-last.bin", { "--sn", kSerialLast }, 1);
        Module("sn-first.bin", { "--sn", kSerialFirst }, 1);
        // The two all-zero serials, and the two all-0xFF ones below, come with different AWB
        // values. Their answers name no duplicate and no first read: modules without a programmed
        // serial must not be matched to each other through it.
        Module("sn-zero.bin", { "--sn-hex", HexOf(30, "00") }, 1);
        Module("sn-zero-2.bin", { "--sn-hex", HexOf(30, "00") }, 2);
        Module("sn-ff.bin", { "--sn-hex", HexOf(30, "ff") }, 1);
        // Upper-case digits here and lower-case ones above: the option has to read both as the
        // same bytes.
        Module("sn-ff-2.bin", { "--sn-hex", HexOf(30, "FF") }, 2);
        // One byte away from unprogrammed, at the last byte here and at the first byte below. Both
        // must count as real serial numbers, which sn-part-zero-again.bin confirms by being
        // reported as a repeat of this one.
        Module("sn-part-zero.bin", { "--sn-hex", HexOf(29, "00") + "01" }, 1);
        Module("sn-part-ff.bin", { "--sn-hex", "fe" + HexOf(29, "ff") }, 1);
        Module("sn-again.bin", { "--sn", kSerial }, 2);
        Module("sn-part-zero-again.bin", { "--sn-hex", HexOf(29, "00") + "01" }, 2);
        // The prefix takes the place of as many characters as it has, four here, so the serial
        // stays 30 wide and differs from the others in the batch.
        Image("bad.bin", { "--bad-checksum", "--sn", "BAD-" + kSerial.substr(4) });
        Image("bad-sn-zero.bin", { "--bad-checksum", "--sn-hex", HexOf(30, "00") });
        Image("retest-bad.bin", { "--bad-checksum", "--sn", "RETEST-" + kSerial.substr(7) });
        Module("retest-good.bin", { "--sn", "RETEST-" + kSerial.substr(7) }, 1);
        Image("id41.bin", { "--module-id", "0x41", "--sn", "ID41-" + kSerial.substr(5) });
        // A copy has the same bytes but is a file of its own, so it gets its own record as a later
        // read. The hard link and the symbolic link below lead to a file already in the batch and
        // are folded into that file's record.
        fs::copy_file(File("sn-last.bin"), File("copy.bin"));
        fs::create_hard_link(File("sn.bin"), File("hard.bin"));
        fs::create_symlink(File("sn-first.bin"), File("link.bin"));
        // The folder has to exist before the next line writes an image into it.
        fs::create_directory(File("tray"));
        Module("tray/inner.bin", { "--sn", "INNER" }, 1);
        // tray/gone.bin is never created, so the link leads nowhere.
        fs::create_symlink(File("tray/gone.bin"), File("tray/dangling.bin"));
        // Nothing ever writes to this fifo, so an ordinary blocking open for reading would wait
        // forever. The batch can finish only if camhost gives it up as unreadable.
        EXPECT_EQ(mkfifo(File("tray/fifo").c_str(), 0600), 0);
        // An empty folder inside a folder that has entries: it has no answer below, so it must not
        // turn into an input.
        fs::create_directories(File("tray/empty"));
        // Holds nothing but another empty folder, so the search for files has to go down a level
        // before it can say that empty-tray holds none.
        fs::create_directories(File("empty-tray/inner"));
        // The size cases are cut from a good image, one byte under and one byte over, so that
        // nothing but the length can be the cause of their answers. The stream-buffer iterators
        // copy the bytes as they are, without skipping those that look like white space.
        std::ifstream whole(File("sn.bin"), std::ios::binary);
        const std::string image{ std::istreambuf_iterator<char>(whole), {} };
        std::ofstream(File("short.bin"), std::ios::binary) << image.substr(0, kOtpImageSize - 1);
        std::ofstream(File("long.bin"), std::ios::binary) << image << '\0';
        std::ofstream(File("empty.bin"), std::ios::binary);

        // Listed in the order the records must come out. Names are relative to the test's folder
        // and are turned into paths with File when compared. missing.bin is created nowhere above.
        answers = {
            { "ff.bin", "accepted", { "blank" }, "", "", {}, "" },
            { "zero.bin", "accepted", { "blank" }, "", "", {}, "" },
            { "ff-range.bin", "accepted", { "blank" }, "", "", {}, "" },
            { "zero-range.bin", "accepted", { "blank" }, "", "", {}, "" },
            { "ff-last-off.bin", "accepted", { "untested-module-id", "serial-not-programmed" }, "", "", {}, "" },
            { "zero-first-off.bin", "accepted", { "untested-module-id", "serial-not-programmed" }, "", "", {}, "" },
            { "sn.bin", "accepted", {}, "", "", { "hard.bin" }, "" },
            { "sn-last.bin", "accepted", {}, "", "", {}, "" },
            { "sn-first.bin", "accepted", {}, "", "", { "link.bin", "sn-first.bin" }, "" },
            { "sn-zero.bin", "accepted", { "serial-not-programmed" }, "", "", {}, "" },
            { "sn-zero-2.bin", "accepted", { "serial-not-programmed" }, "", "", {}, "" },
            { "sn-ff.bin", "accepted", { "serial-not-programmed" }, "", "", {}, "" },
            { "sn-ff-2.bin", "accepted", { "serial-not-programmed" }, "", "", {}, "" },
            { "sn-part-zero.bin", "accepted", {}, "", "", {}, "" },
            { "sn-part-ff.bin", "accepted", {}, "", "", {}, "" },
            { "sn-again.bin", "accepted", { "repeated-serial" }, "", "sn.bin", {}, "" },
            { "sn-part-zero-again.bin", "accepted", { "repeated-serial" }, "", "sn-part-zero.bin", {}, "" },
            { "bad.bin", "rejected", { "rejected" }, "", "", {}, "" },
            { "bad-sn-zero.bin", "rejected", { "rejected", "serial-not-programmed" }, "", "", {}, "" },
            /* A failed read, then an accepted read of the same serial: a retest, one module. */
            { "retest-bad.bin", "rejected", { "rejected" }, "", "", {}, "" },
            { "retest-good.bin", "accepted", {}, "", "", {}, "retest-bad.bin" },
            { "id41.bin", "accepted", { "untested-module-id" }, "", "", {}, "" },
            /* A copy of a module's dump under another name is another read of that module. */
            { "copy.bin", "accepted", {}, "", "", {}, "sn-last.bin" },
            { "missing.bin", "unreadable", { "not-judged" }, "unreadable", "", {}, "" },
            /* A folder's entries that are not files are inputs that could not be read. */
            { "tray/dangling.bin", "unreadable", { "not-judged" }, "unreadable", "", {}, "" },
            { "tray/fifo", "unreadable", { "not-judged" }, "unreadable", "", {}, "" },
            { "tray/inner.bin", "accepted", {}, "", "", { "tray/inner.bin" }, "" },
            { "short.bin", "not-an-otp-image", { "not-an-otp-image" }, "", "", {}, "" },
            { "long.bin", "not-an-otp-image", { "not-an-otp-image" }, "", "", {}, "" },
            { "empty.bin", "not-an-otp-image", { "not-an-otp-image" }, "", "", {}, "" },
        };
        // The arguments are derived from the answers so that the two orders cannot drift apart.
        // The 30 answers give 33 arguments: 27 files by name, the two folders, three other names
        // of earlier files, and tray/inner.bin once more.
        std::vector<std::string> args;
        for (const Answer &answer : answers) {
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            // The three tray/ answers are not passed by name here; the folder is passed once, at
            // the first of them, and its walk must yield dangling.bin, fifo and inner.bin in that
            // order.
            if (answer.name.rfind("tray/", 0) != 0)
                args.push_back(File(answer.name.c_str()));
            else if (answer.name == "tray/dangling.bin")
                args.insert(args.end(), { File("tray"), File("empty-tray") });
            // hard.bin must be folded into the record of sn.bin; link.bin and the second
            // sn-first.bin into that of sn-first.bin, in this order, which is the order its
            // sameFileAs expects.
            if (answer.name == "sn-part-ff.bin") /* the other names of earlier files, among the rest */
                args.insert(args.end(), { File("hard.bin"), File("link.bin"), File("sn-first.bin") });
            if (answer.name == "tray/inner.bin") /* reached by the folder's walk, then by its name */
                args.push_back(File("tray/inner.bin"));
        }
        return args;
    }

    // Puts the command first, then the options, then the inputs, for example: inspect --no-log
    // --json -j 4 and the files. The options are taken by value because they are built up into the
    // whole argument list.
    RunResult Inspect(std::vector<std::string> options, const std::vector<std::string> &inputs)
    {
        options.insert(options.begin(), { "inspect", "--no-log" });
        options.insert(options.end(), inputs.begin(), inputs.end());
        return Camhost(options);
    }
};

/* The counts of these answers, by a count of their own: inputs passed and failed, and each reason's. */
struct Counts {
    size_t passed = 0, failed = 0;
    std::map<std::string, size_t> reasons;
    /* The modules: one of each first read, its outcome then that of its last read. */
    size_t modules = 0, firstPassPassed = 0, finalPassed = 0, retests = 0;
};

// Needs each first read to come before its later reads: modules.at throws for a name not yet seen.
// A later read must name the first read of its module, not the one just before it.
Counts CountsOf(const std::vector<Answer> &answers)
{
    Counts counts;
    std::map<std::string, std::pair<bool, bool>> modules; /* first read: its outcome, its last read's */
    for (const Answer &answer : answers) {
        // An input with two reasons is one failure but adds to two counts. In the full batch 22
        // inputs fail with 25 reasons, since three of them have two each.
        const bool passed = answer.reasons.empty();
        ++(passed ? counts.passed : counts.failed);
        for (const std::string &reason : answer.reasons)
            ++counts.reasons[reason];
        // A first read sets both outcomes, so a module read once ends as it began. A later read
        // replaces only the second: retest-bad.bin starts as failed, failed and becomes failed,
        // passed once retest-good.bin is seen.
        if (answer.firstRead.empty())
            modules[answer.name] = { passed, passed };
        else
            modules.at(answer.firstRead).second = passed;
    }
    for (const auto &[first, outcomes] : modules) {
        ++counts.modules;
        counts.firstPassPassed += outcomes.first ? 1 : 0;
        counts.finalPassed += outcomes.second ? 1 : 0;
        // A retest is counted only for a module that failed first and passed last. copy.bin is a
        // later read as well, but its module had passed already, so it adds nothing here.
        counts.retests += !outcomes.first && outcomes.second ? 1 : 0;
    }
    return counts;
}

std::string Yield(const char *name, size_t passed, size_t modules)
{
    char text[64];
    // Without modules the yield is given as 0.0% and the division is skipped. With 6 of 28 modules
    // passed the text is "first-pass yield 21.4% (6)".
    std::snprintf(text, sizeof(text), "%s %.1f%% (%zu)", name,
                  modules == 0 ? 0.0 : 100.0 * static_cast<double>(passed) / static_cast<double>(modules), passed);
    return text;
}

/* The summary line's counts, its reasons in the order records list them. */
std::string SummaryOf(const std::vector<Answer> &answers)
{
    // The counts sit in a map sorted by name, so the order of the line has to be spelled out. A
    // reason missing from this list would be left out of the expected text even if it had been
    // counted.
    const std::vector<std::string> order = {
        "not-judged", "not-an-otp-image",      "rejected",       "undecided", "untested-module-id",
        "blank",      "serial-not-programmed", "repeated-serial"
    };
    // Not const, because looking up a reason that never occurred adds it with a count of zero.
    // That touches this copy only; the counts compared with the end line's reasonCounts come from
    // their own call.
    Counts counts = CountsOf(answers);
    std::string line = std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed) + " failed";
    std::string reasons;
    for (const std::string &reason : order) {
        if (counts.reasons[reason] > 0)
            reasons += (reasons.empty() ? "" : ", ") + std::to_string(counts.reasons[reason]) + " " + reason;
    }
    line = reasons.empty() ? line : line + " (" + reasons + ")";
    // For the whole batch this gives 28 modules, first-pass yield 21.4% (6), final yield 25.0%
    // (7), 1 retest: 30 inputs less the two later reads, with retest-bad.bin's module passing at
    // its second read.
    return line + "; " + std::to_string(counts.modules) + (counts.modules == 1 ? " module: " : " modules: ") +
           Yield("first-pass yield", counts.firstPassPassed, counts.modules) + ", " +
           Yield("final yield", counts.finalPassed, counts.modules) + ", " + std::to_string(counts.retests) +
           (counts.retests == 1 ? " retest" : " retests");
}

/* The counts of a stream's records, by a count of their own. */
Counts CountsOf(const std::vector<json> &records)
{
    // Turns records back into answers so that one set of counting rules serves both. Only the
    // name, the reasons and the first read are filled in, as the counting uses nothing else; a
    // null firstRead becomes the empty string that marks a first read.
    std::vector<Answer> answers;
    for (const json &record : records)
        answers.push_back(
            { record.value("file", ""),
              "",
              record.value("reasons", std::vector<std::string>{}),
              "",
              "",
              {},
              record.value("firstRead", json()).is_string() ? record["firstRead"].get<std::string>() : "" });
    return CountsOf(answers);
}

/* The end line of a --json stream of a whole batch of \a inputs: complete, with these counts. */
void ExpectEndLine(const std::string &out, size_t inputs, const Counts &counts, bool allowBlank)
{
    // The search starts at the second-last character, to step over the newline that closes the
    // stream. In "a\nb\n" it starts at index 2, finds the newline at index 1 and leaves "b\n". A
    // stream of one line has no earlier newline and is taken whole.
    const size_t last = out.rfind('\n', out.size() - std::min<size_t>(out.size(), 2));
    const std::string line = out.substr(last == std::string::npos ? 0 : last + 1);
    ASSERT_TRUE(IsEndLine(line)) << "the stream ends with its end line: " << line;
    const json end = json::parse(line, nullptr, false).value("batchEnd", json());
    ASSERT_TRUE(end.is_object()) << line;
    EXPECT_EQ(end["complete"], true);
    EXPECT_EQ(end["inputs"], inputs);
    // Holds under -q too: the records of passed inputs are then not printed, but the end line
    // still counts the whole batch.
    EXPECT_EQ(end["records"], inputs);
    EXPECT_EQ(end["passed"], counts.passed);
    EXPECT_EQ(end["failed"], counts.failed);
    // The whole object is compared, so a reason that never occurred must be absent from the end
    // line, not listed with zero.
    EXPECT_EQ(end["reasonCounts"], json(counts.reasons));
    EXPECT_EQ(end["modules"], counts.modules);
    EXPECT_EQ(end["firstPassPassed"], counts.firstPassPassed);
    EXPECT_EQ(end["finalPassed"], counts.finalPassed);
    EXPECT_EQ(end["retests"], counts.retests);
    EXPECT_EQ(end["options"]["allowBlank"], allowBlank);
}

// Judges one batch in six runs that differ in format, worker count and -q, then holds each against
// the same answers. The JSON records of the single-worker run are the reference for the checks on
// each input; a last run repeats the batch with --allow-blank.
TEST_F(CamhostVerdicts, EachInputOfAMixedLineIsJudgedByItsRuleTheSameInEveryFormat)
{
    std::vector<Answer> answers;
    const std::vector<std::string> inputs = MakeBatch(answers);
    const RunResult one = Inspect({ "--json", "-j", "1" }, inputs), four = Inspect({ "--json", "-j", "4" }, inputs);
    const RunResult csv = Inspect({ "--csv" }, inputs), text = Inspect({}, inputs);
    const RunResult quiet = Inspect({ "--json", "-q" }, inputs), quietText = Inspect({ "-q" }, inputs);
    for (const RunResult *run : { &one, &four, &csv, &text, &quiet, &quietText })
        EXPECT_EQ(run->status, 3) << "the worst of the batch: a file that cannot be read\n" << run->err;
    EXPECT_EQ(RecordsOf(one.out), RecordsOf(four.out)) << "one worker or four";
    for (const RunResult *run : { &one, &four, &quiet })
        ExpectEndLine(run->out, answers.size(), CountsOf(answers), false);
    EXPECT_THAT(text.err, HasSubstr("camhost: " + std::to_string(answers.size()) + " inputs in "));
    EXPECT_THAT(text.err, HasSubstr(": " + SummaryOf(answers) + "\n"));
    EXPECT_THAT(text.err, HasSubstr("camhost: " + File("empty-tray") + ": a folder that holds no file\n"))
        << "an empty folder is said, and is no input";
    EXPECT_THAT(csv.err, HasSubstr(": " + SummaryOf(answers) + "\n"));

    const std::vector<json> records = RecordsOf(one.out);
    // Has to stop the test, since the loop below indexes the records by the position of the
    // answer.
    ASSERT_EQ(records.size(), answers.size()) << "one record an input, other names of a file folded into its first";
    std::istringstream rows(csv.out);
    const std::vector<std::string> header = CsvCells(rows);
    // Finds a cell by its column's name, so the order of the columns is free. A column that does
    // not exist, or a row whose width differs from the header's, gives "?", which makes the
    // comparison fail instead of reading past the row.
    auto cell = [&header](const std::vector<std::string> &row, const char *column) {
        auto at = std::find(header.begin(), header.end(), column);
        EXPECT_NE(at, header.end()) << column;
        return at == header.end() || row.size() != header.size() ? std::string("?") : row[at - header.begin()];
    };
    std::vector<json> failed;
    for (size_t i = 0; i < answers.size(); ++i) {
        const Answer &answer = answers[i];
        const json &record = records[i];
        SCOPED_TRACE(answer.name);
        const std::string file = File(answer.name.c_str());
        const std::string outcome = answer.reasons.empty() ? "passed" : "failed";
        std::vector<std::string> sameFileAs;
        for (const std::string &name : answer.sameFileAs)
            sameFileAs.push_back(File(name.c_str()));
        // Absent values differ by format: null in JSON, an empty cell in CSV. The answers' empty
        // strings are turned into null here for the first of these.
        const json duplicateOf = answer.duplicateOf.empty() ? json() : json(File(answer.duplicateOf.c_str()));
        const json notJudged = answer.notJudged.empty() ? json() : json(answer.notJudged);
        EXPECT_EQ(record["file"], file);
        EXPECT_EQ(record["verdict"], answer.verdict);
        EXPECT_EQ(record["outcome"], outcome);
        EXPECT_EQ(record["reasons"], json(answer.reasons));
        EXPECT_EQ(record["notJudged"], notJudged);
        EXPECT_EQ(record.value("duplicateOf", json()), duplicateOf);
        EXPECT_EQ(record["sameFileAs"], json(sameFileAs));
        EXPECT_EQ(record["firstRead"], answer.firstRead.empty() ? json() : json(File(answer.firstRead.c_str())));
        // No module of this batch is read more than twice, so a later read is always number 2. A
        // third read added to the batch would need a count of its own.
        EXPECT_EQ(record["moduleRead"], answer.firstRead.empty() ? 1 : 2);
        if (!answer.reasons.empty())
            failed.push_back(record);

        // Takes exactly one row each time round, which keeps the rows in step with the answers;
        // the header was read before the loop, and the check after it finds nothing left over.
        const std::vector<std::string> row = CsvCells(rows);
        EXPECT_EQ(cell(row, "file"), file);
        EXPECT_EQ(cell(row, "outcome"), outcome);
        EXPECT_EQ(cell(row, "verdict"), answer.verdict);
        // Lists are written into a CSV cell as JSON text, so an input that passed has [] there,
        // not an empty cell.
        EXPECT_EQ(cell(row, "reasons"), json(answer.reasons).dump());
        EXPECT_EQ(cell(row, "notJudged"), answer.notJudged);
        EXPECT_EQ(cell(row, "duplicateOf"), duplicateOf.is_null() ? "" : duplicateOf.get<std::string>());
        EXPECT_EQ(cell(row, "sameFileAs"), json(sameFileAs).dump());

        std::string listed;
        for (const std::string &reason : answer.reasons)
            listed += (listed.empty() ? "" : ", ") + reason + (reason == "not-judged" ? ": " + answer.notJudged : "");
        // The newline in front ties the match to the start of a line, and the one put before the
        // output lets the first line match too. For missing.bin the text after the path is "FAILED
        // [not-judged: unreadable]; ".
        const std::string headline = "\n" + file + ": " + (listed.empty() ? "PASSED; " : "FAILED [" + listed + "]; ");
        EXPECT_THAT("\n" + text.out, HasSubstr(headline));
        EXPECT_EQ(("\n" + quietText.out).find(headline) != std::string::npos, !answer.reasons.empty())
            << "-q lists the inputs that failed, and only those";
        if (!duplicateOf.is_null()) {
            EXPECT_THAT(text.out, HasSubstr("  duplicate of   " + duplicateOf.get<std::string>() + "\n"));
        }
    }
    EXPECT_TRUE(CsvCells(rows).empty()) << "no row beyond the batch's";
    EXPECT_EQ(RecordsOf(quiet.out), failed) << "-q: every failed record, as it is without -q";
    EXPECT_THAT(text.out, HasSubstr("  same file as   " + File("link.bin") + "\n  same file as   " +
                                    File("sn-first.bin") + "\n"));

    /* Blank images allowed: each blank one passes, every other answer stays. */
    for (Answer &answer : answers)
        std::erase(answer.reasons, "blank");
    // Only the four blank dumps change sides, so the batch goes from 8 passed and 22 failed to 12
    // and 18. The two dumps one byte off blank keep their reasons, and the status stays 3 because
    // of the unreadable inputs.
    const RunResult allowed = Inspect({ "--json", "--allow-blank" }, inputs);
    EXPECT_EQ(allowed.status, 3);
    EXPECT_THAT(allowed.err, HasSubstr(": " + SummaryOf(answers) + "\n"));
    ExpectEndLine(allowed.out, answers.size(), CountsOf(answers), true);
    const std::vector<json> allowedRecords = RecordsOf(allowed.out);
    ASSERT_EQ(allowedRecords.size(), answers.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(allowedRecords[i]["reasons"], json(answers[i].reasons)) << answers[i].name;
        EXPECT_EQ(allowedRecords[i].value("blank", json()), records[i].value("blank", json()))
            << "still said to be blank";
    }
}

// Runs small parts of the batch so that a status is not hidden by a worse one, as it is in the
// mixed batch.
TEST_F(CamhostVerdicts, EachReasonAloneGivesItsExitStatus)
{
    std::vector<Answer> answers;
    // Called for the files it writes; the arguments and the answers for the whole batch are not
    // used here.
    MakeBatch(answers);
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> options;
        int status;
    };
    // Status 0 means every input passed, 1 that some input failed, 2 that there was nothing to
    // judge and 3 that something could not be read, which outranks 1 in the last case. The retest
    // pair gives 1: a later pass does not undo the failed read.
    const Case cases[] = {
        { { "sn.bin" }, {}, 0 },
        { { "tray" }, {}, 3 }, /* a folder's entries that are not files could not be read */
        { { "tray/inner.bin" }, {}, 0 },
        { { "empty-tray", "sn.bin" }, {}, 0 },
        { { "empty-tray" }, {}, 2 }, /* nothing to judge */
        { { "sn.bin", "hard.bin" }, {}, 0 },
        { { "zero.bin" }, {}, 1 },
        { { "ff.bin" }, {}, 1 },
        { { "zero.bin" }, { "--allow-blank" }, 0 },
        { { "ff-range.bin" }, { "--allow-blank" }, 0 },
        { { "zero-first-off.bin" }, { "--allow-blank" }, 1 },
        { { "sn-ff.bin" }, {}, 1 },
        { { "bad.bin" }, {}, 1 },
        { { "id41.bin" }, {}, 1 },
        { { "id41.bin" }, { "--accept-module-id", "0x41" }, 0 },
        { { "retest-bad.bin", "retest-good.bin" }, {}, 1 },
        { { "sn.bin", "sn-again.bin" }, {}, 1 },
        { { "short.bin" }, {}, 1 },
        { { "long.bin" }, {}, 1 },
        { { "empty.bin" }, {}, 1 },
        { { "missing.bin" }, {}, 3 },
        { { "missing.bin", "bad.bin" }, {}, 3 },
    };
    for (const Case &c : cases) {
        std::vector<std::string> inputs;
        for (const std::string &name : c.names)
            inputs.push_back(File(name.c_str()));
        std::vector<std::string> options = c.options;
        options.push_back("--json");
        const RunResult run = Inspect(options, inputs);
        SCOPED_TRACE(::testing::PrintToString(c.names) + ::testing::PrintToString(c.options) + "\n" + run.out +
                     run.err);
        EXPECT_EQ(run.status, c.status);
        const std::vector<json> records = RecordsOf(run.out);
        // The expected counts come from the run's own records, so this checks that the end line
        // agrees with the stream before it. Using the number of records as the number of inputs
        // also fits sn.bin with hard.bin: two names, one input.
        if (c.status != 2) /* a usage error judges nothing, and writes nothing */
            ExpectEndLine(run.out, records.size(), CountsOf(records),
                          std::find(c.options.begin(), c.options.end(), "--allow-blank") != c.options.end());
        else
            EXPECT_EQ(run.out, "");
    }
}

// Takes a real record, changes only its version and feeds it to the report command, so a refusal
// can have no other cause.
TEST_F(CamhostVerdicts, ReportRefusesARecordOfAnyOtherVersionNamingItsLine)
{
    const RunResult judged = Camhost({ "inspect", "--json", "--no-log", Image("good.bin", { "--sn", "GOOD" }) });
    ASSERT_EQ(judged.status, 0) << judged.err;
    const json good = RecordsOf(judged.out).at(0);
    const std::string current = std::to_string(CamTools::kReportVersion);
    auto other = [&](int version) {
        return "a record of report version " + std::to_string(version) + ", but this camhost reads version " + current;
    };
    const std::string notInteger = "\"reportVersion\" is not an integer";
    struct Case {
        // Discarded serves as the mark for a missing key because it is no JSON value, whereas null
        // could be one that a record holds.
        json version; /* discarded: the key left out */
        std::string why;
    };
    // The last three carry the right number in the wrong type: as a string, as a floating-point
    // value and inside an array. Each must be refused for its type, even though the number
    // matches.
    const Case cases[] = {
        { json(json::value_t::discarded), "a record without \"reportVersion\", written by an older camhost: judge the "
                                          "batch again with this one" },
        { 1, other(1) },
        { CamTools::kReportVersion - 1, other(CamTools::kReportVersion - 1) },
        { CamTools::kReportVersion + 1, other(CamTools::kReportVersion + 1) },
        { current, notInteger },
        { static_cast<double>(CamTools::kReportVersion), notInteger },
        { json::array({ CamTools::kReportVersion }), "\"reportVersion\" is an array, not one value" },
    };
    const std::string stream = File("batch.jsonl"), page = File("page.html");
    for (const Case &c : cases) {
        json record = good;
        if (c.version.is_discarded())
            record.erase("reportVersion");
        else
            record["reportVersion"] = c.version;
        SCOPED_TRACE(record.dump());
        std::ofstream(stream, std::ios::trunc) << good.dump() << "\n" << record.dump() << "\n" << good.dump() << "\n";
        const RunResult run = Camhost({ "report", "-o", page, stream });
        EXPECT_EQ(run.status, 3);
        // Compares the whole of standard error, so a second message, or one for another line,
        // fails the test as well.
        EXPECT_EQ(run.err, "camhost: " + stream + ":2: not a record of camhost inspect --json: " + c.why + "\n");
        EXPECT_FALSE(fs::exists(page)) << "no page of a stream it cannot read";
    }
    // Comes last because it creates the page, whose absence the loop checks after each refusal. It
    // also shows that the good record is accepted when it stands alone.
    std::ofstream(stream, std::ios::trunc) << good.dump() << "\n";
    const RunResult read = Camhost({ "report", "-o", page, stream });
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(fs::exists(page));
}

} /* namespace */
} /* namespace CamTest::Verdicts */
