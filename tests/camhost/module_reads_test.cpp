// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The module rules, read by read: first and later reads, retests, copies and repeated serial numbers.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/ModuleReads.h"
#include "support/ContentHash.h"
#include "support/TextBytes.h"

namespace CamTest {
namespace {

using namespace CamTools;

/* A full-width serial number, 30 bytes: two of them differ in their last byte only. */
std::string Serial(char last)
{
    std::string number = "T582-LINE-0042-0000-0000-0000" + std::string(1, last);
    EXPECT_EQ(number.size(), 30U);
    return ToHex(number);
}

/* The hash of a dump told apart by one byte. */
ContentHash::Digest Dump(uint8_t which)
{
    std::vector<uint8_t> bytes(57432, 0x5a);
    bytes.back() = which;
    return ContentHash::Of(bytes.data(), bytes.size());
}

TEST(ModuleReads, EachReadIsAReadOfOneModuleAndOnlyOtherBytesUnderAHeldNumberRepeatIt)
{
    struct Case {
        const char *file;
        std::string serial; /* empty: no programmed number */
        std::optional<ContentHash::Digest> hash;
        bool accepted;
        uint32_t read;                          /* which read of its module */
        std::optional<std::string> firstRead;   /* ... and the first one's file */
        std::optional<std::string> duplicateOf; /* a repeat of another module's number */
    };
    const std::string a = Serial('A'), b = Serial('B'), d = Serial('D'), e = Serial('E');
    const std::vector<Case> reads = {
        { "a.bin", a, Dump(1), true, 1, std::nullopt, std::nullopt },
        { "copy-of-a.bin", a, Dump(1), true, 2, "a.bin", std::nullopt },
        /* B differs from A in its last byte only: another module. */
        { "b-bad.bin", b, Dump(2), false, 1, std::nullopt, std::nullopt },
        { "b-good.bin", b, Dump(3), true, 2, "b-bad.bin", std::nullopt },
        /* Other bytes under A's number, held by a.bin: a second module with one number. */
        { "c.bin", a, Dump(4), true, 1, std::nullopt, "a.bin" },
        { "copy-of-c.bin", a, Dump(4), true, 2, "c.bin", "a.bin" },
        /* The same number in upper-case hex is the same number. */
        { "a-again.bin", ToHex(std::string("T582-LINE-0042-0000-0000-0000A")), Dump(1), true, 3, "a.bin",
          std::nullopt },
        /* A failed read of a held number is a later read of its module, never a repeat. */
        { "a-reread-bad.bin", a, Dump(5), false, 4, "a.bin", std::nullopt },
        /* Without a programmed number, each read is a module of its own. */
        { "blank-serial.bin", std::string(60, 'f'), Dump(6), false, 1, std::nullopt, std::nullopt },
        { "blank-serial-copy.bin", std::string(60, 'f'), Dump(6), false, 1, std::nullopt, std::nullopt },
        { "not-judged.bin", "", std::nullopt, false, 1, std::nullopt, std::nullopt },
        { "d-bad.bin", d, Dump(7), false, 1, std::nullopt, std::nullopt },
        { "d-bad-again.bin", d, Dump(8), false, 2, "d-bad.bin", std::nullopt },
        { "e.bin", e, Dump(9), true, 1, std::nullopt, std::nullopt },
        /* Bytes that are not known are never taken for the holder's. */
        { "e-unhashed.bin", e, std::nullopt, true, 1, std::nullopt, "e.bin" },
        /* A retest's accepted read holds the number: other bytes after it repeat it. */
        { "b-other.bin", b, Dump(10), true, 1, std::nullopt, "b-good.bin" },
    };
    ModuleReads rules;
    for (const Case &c : reads) {
        SCOPED_TRACE(c.file);
        ModuleRead read{ c.serial, c.hash, c.accepted, c.accepted, c.file };
        ModuleReadAnswer answer = rules.Take(read);
        EXPECT_EQ(answer.read, c.read);
        EXPECT_EQ(answer.firstRead, c.firstRead);
        EXPECT_EQ(answer.duplicateOf, c.duplicateOf);
    }
    /*
     * By hand: A (passed, then a bad re-read: fails finally), B (a retest),
     * A's repeat c, two blank numbers, the read not judged, D (failed twice),
     * E (passed), E's unhashed repeat, B's repeat.
     */
    const ModuleCounts &counts = rules.Counts();
    EXPECT_EQ(counts.modules, 10U);
    EXPECT_EQ(counts.firstPassPassed, 2U) << "A and E; B's retest passed, but not at first pass";
    EXPECT_EQ(counts.finalPassed, 2U) << "B and E; A's last read failed";
    EXPECT_EQ(counts.retests, 1U);
}

TEST(ModuleReads, AModulesFinalOutcomeIsItsLastReadsAndARetestCountsOnce)
{
    ModuleReads rules;
    const std::string serial = Serial('R');
    auto take = [&](const char *file, uint8_t dump, bool passed) {
        return rules.Take(ModuleRead{ serial, Dump(dump), passed, passed, file });
    };
    take("r1.bin", 1, false);
    take("r2.bin", 2, false);
    EXPECT_EQ(rules.Counts().finalPassed, 0U);
    take("r3.bin", 3, true);
    EXPECT_EQ(rules.Counts().retests, 1U);
    EXPECT_EQ(rules.Counts().finalPassed, 1U);
    ModuleReadAnswer again = take("r4.bin", 3, true);
    EXPECT_EQ(again.read, 4U);
    EXPECT_EQ(again.firstRead, "r1.bin");
    EXPECT_FALSE(again.Repeated()) << "the retest's own bytes again";
    EXPECT_EQ(rules.Counts().retests, 1U) << "one module, one retest";
    take("r5.bin", 5, false);
    EXPECT_EQ(rules.Counts().retests, 0U) << "it failed at last";
    EXPECT_EQ(rules.Counts().finalPassed, 0U);
    EXPECT_EQ(rules.Counts().modules, 1U);
    EXPECT_EQ(rules.Counts().firstPassPassed, 0U);
}

TEST(ContentHash, IsXxh3Of128BitsInItsCanonicalForm)
{
    /* XXH3-128 of no bytes, as xxhsum -H2 prints it. */
    EXPECT_EQ(ContentHash::Hex(nullptr, 0), "99aa06d3014798d86001c324468d497f");
    const std::string hex = ContentHash::Hex(reinterpret_cast<const uint8_t *>("abc"), 3);
    ASSERT_TRUE(ContentHash::FromHex(hex));
    EXPECT_EQ(ToHex(ContentHash::FromHex(hex)->data(), ContentHash::kBytes), hex);
    EXPECT_FALSE(ContentHash::FromHex("99aa"));
    EXPECT_FALSE(ContentHash::FromHex(std::string(32, 'g')));
    for (const std::string &blank : { std::string(60, '0'), std::string(60, 'f'), std::string(60, 'F') })
        EXPECT_TRUE(ModuleReads::Blank(blank));
    EXPECT_FALSE(ModuleReads::Blank(Serial('0')));
}

} /* namespace */
} /* namespace CamTest */
