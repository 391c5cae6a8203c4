/*
 * Feeds small hand-written JSON documents to read() and plain texts to reflow(), and compares the
 * outcome with tables of expected values. The reader cases are put together by doc(), so a case
 * spells out little more than the part it is about. A bad document must give an error with a
 * position and leave both lists empty, while the accepted forms must all end in the same single
 * package and text. The reflow cases pair a text with the line breaks it should have afterwards.
 * The tests share nothing but constants, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/app/settings/licenses.h"

namespace qorv::licenses {
namespace {

// A complete package whose one index, 0, points at the first text, so together with kText it makes
// a valid document. Cases that break a text use it unchanged, which leaves the text as the only
// cause of the error.
constexpr const char* kPackage =
    R"({"name":"re2","version":"1","license":"BSD-3-Clause","repository":"https://r","texts":[0]})";
// In a raw string \n is a backslash and an n, which is the JSON escape. The reader has to turn it
// into a real line break, and AcceptsEveryWrittenForm compares with that.
constexpr const char* kText = R"({"title":"LICENSE","text":"line one\nline two"})";

// The first two arguments are bare array contents without brackets. The extra part lands between
// the opening brace and "packages", so when it is not empty it has to end in a comma, as "n":-3.5,
// does; without it the document would not parse.
std::string doc(const std::string& packages, const std::string& texts, const std::string& extra = "") {
    return "{" + extra + R"("packages":[)" + packages + R"(],"texts":[)" + texts + "]}";
}

struct BadCase {
    const char* what;
    // Held as a string of its own because doc() returns a temporary, and a pointer into that would
    // dangle once the table is built.
    std::string document;
    const char* message;  // the error starts with it
};

// In the two cases with something after the object, a whole valid package and text come before the
// error, so a reader that leaves behind what it has read so far fails on the empty lists. Records
// may be written as arrays, but then the length must fit exactly: 5 values for a package, 2 for a
// text.
TEST(LicenseReader, RejectsMalformedDocumentsAndEmptiesTheList) {
    const BadCase cases[] = {
        {"no texts key", R"({"packages":[]})", "missing field `texts`"},
        {"no packages key", R"({"texts":[]})", "missing field `packages`"},
        {"package without repository",
         doc(R"({"name":"a","version":"1","license":"MIT","texts":[]})", kText), "missing field `repository`"},
        {"text without title", doc(kPackage, R"({"text":"t"})"), "missing field `title`"},
        {"packages twice", R"({"packages":[],"texts":[],"packages":[]})", "duplicate field `packages`"},
        {"name twice in a package",
         doc(R"({"name":"a","name":"b","version":"1","license":"MIT","repository":"","texts":[]})", kText),
         "duplicate field `name`"},
        {"name is a number",
         doc(R"({"name":5,"version":"1","license":"MIT","repository":"","texts":[]})", kText),
         "invalid type: integer `5`, expected a string"},
        {"package is a string", doc(R"("re2")", kText), "invalid type: string \"re2\", expected struct Package"},
        {"text is a number", doc(kPackage, "7"), "invalid type: integer `7`, expected struct LicenseText"},
        {"negative index", doc(R"(["a","1","MIT","",[-1]])", kText), "invalid value: integer `-1`, expected u64"},
        {"fractional index", doc(R"(["a","1","MIT","",[1.5]])", kText), "invalid type: floating point `1.5`"},
        {"package array too short", doc(R"(["a","1","MIT",""])", kText),
         "invalid length 4, expected struct Package with 5 elements"},
        {"package array too long", doc(R"(["a","1","MIT","",[],"x"])", kText),
         "invalid length 6, expected struct Package with 5 elements"},
        {"text array too short", doc(kPackage, R"(["LICENSE"])"),
         "invalid length 1, expected struct LicenseText with 2 elements"},
        {"top level is an array", "[]", "invalid type: sequence, expected struct Licenses"},
        {"garbage after the object", doc(kPackage, kText) + " x", "parse error"},
        {"second object after the first", doc(kPackage, kText) + "{}", "parse error"},
        {"truncated", doc(kPackage, kText).substr(0, 30), "parse error"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r = read(c.document);
        // Ends the test at once when there is no error, since the lines below dereference it.
        ASSERT_TRUE(r.error);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. The rest of the message, with the position, is left open.
        EXPECT_EQ(r.error->rfind(c.message, 0), 0u) << *r.error;
        EXPECT_NE(r.error->find("line"), std::string::npos) << *r.error;
        EXPECT_NE(r.error->find("column"), std::string::npos) << *r.error;
        EXPECT_TRUE(r.value.packages.empty());
        EXPECT_TRUE(r.value.texts.empty());
    }
}

TEST(LicenseReader, ReportsWhereReadingStopped) {
    ReadResult r = read("{\n  \"packages\": [],\n  \"packages\": []\n}");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, "duplicate field `packages` at line 3 column 12");
}

struct GoodCase {
    const char* what;
    std::string document;
};

// Array records give their values in the order name, version, license, repository, texts. An
// unknown key is skipped with its whole value: the object under "x" has "name" twice, yet that is
// no duplicate, because the check for repeated fields applies to the record's own keys.
TEST(LicenseReader, AcceptsEveryWrittenForm) {
    const GoodCase cases[] = {
        {"objects", doc(kPackage, kText)},
        {"records as arrays", doc(R"(["re2","1","BSD-3-Clause","https://r",[0]])", R"(["LICENSE","line one\nline two"])")},
        {"keys in another order",
         doc(R"({"texts":[0],"repository":"https://r","license":"BSD-3-Clause","version":"1","name":"re2"})", kText)},
        {"unknown keys of every type skipped",
         doc(R"({"x":{"name":1,"name":2},"name":"re2","y":[1,[2]],"version":"1","license":"BSD-3-Clause",)"
             R"("repository":"https://r","z":null,"texts":[0]})",
             R"({"title":"LICENSE","w":true,"text":"line one\nline two"})",
             R"("generator":{"a":[1,2,{"b":"c"}]},"n":-3.5,)")},
        {"white space after the object", doc(kPackage, kText) + " \n\t\r\n"},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r = read(c.document);
        // The message after << is evaluated only when the check fails, so an absent error is not
        // dereferenced here.
        ASSERT_FALSE(r.error) << *r.error;
        ASSERT_EQ(r.value.packages.size(), 1u);
        const Package& p = r.value.packages[0];
        EXPECT_EQ(p.name, "re2");
        EXPECT_EQ(p.version, "1");
        EXPECT_EQ(p.license, "BSD-3-Clause");
        EXPECT_EQ(p.repository, "https://r");
        EXPECT_EQ(p.texts, std::vector<uint64_t>{0});
        ASSERT_EQ(r.value.texts.size(), 1u);
        EXPECT_EQ(r.value.texts[0].title, "LICENSE");
        EXPECT_EQ(r.value.texts[0].text, "line one\nline two");
    }
}

TEST(LicenseReader, KeepsOutOfRangeIndicesAndUnicode) {
    ReadResult r = read(doc(R"(["a","1","MIT","",[0,7,18446744073709551615]],["b","2","MIT","",[]])",
                            R"({"title":"T","text":"Gr\u00fc\u00dfe \ud83d\ude00 ü"})"));
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_EQ(r.value.packages.size(), 2u);
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(r.value.packages[0].texts, (std::vector<uint64_t>{0, 7, 18446744073709551615ull}));
    EXPECT_TRUE(r.value.packages[1].texts.empty());
    EXPECT_EQ(r.value.texts[0].text, "Grüße \xF0\x9F\x98\x80 ü");
}

struct FlowCase {
    const char* what;
    std::string text;
    std::string flowed;
};

// A paragraph wrapped at 64 columns (each line ends where the next word would not have fitted).
const std::string kWrapped =
    "Permission is hereby granted, free of charge, to any person\n"
    "obtaining a copy of this software and associated documentation\n"
    "files (the \"Software\"), to deal in the Software without\n"
    "restriction, including without limitation the rights to use.";
// Each single break of kWrapped becomes one blank. The first line is 59 wide, and "obtaining"
// would have made it 59 + 1 + 9 = 69, past the 64 columns, so that break came from wrapping.
const std::string kJoined =
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
    "associated documentation files (the \"Software\"), to deal in the Software without restriction, "
    "including without limitation the rights to use.";

// A break stays where the next word would still have fitted: after "conditions:", 11 wide, "The"
// needs only 15 columns, so somebody ended the line there on purpose. Breaks before a list mark or
// a changed indent stay as well. When equally indented lines are joined, the indent of the second
// is dropped, so no gap appears inside the sentence.
TEST(LicenseReflow, JoinsWrappedLinesAndKeepsLaidOutOnes) {
    const FlowCase cases[] = {
        {"a wrapped paragraph flows", kWrapped, kJoined},
        {"paragraphs stay apart, and so do empty lines at the ends", "\n" + kWrapped + "\n\n\n" + kWrapped + "\n",
         "\n" + kJoined + "\n\n\n" + kJoined + "\n"},
        {"a short line ends its sentence where it stands",
         "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS\nconditions:\nThe above",
         "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS conditions:\nThe above"},
        {"narrow paragraphs were laid out by hand",
         "Copyright (c) 2001 Alice Example\nCopyright (c) 2002 Bob Example",
         "Copyright (c) 2001 Alice Example\nCopyright (c) 2002 Bob Example"},
        {"indented and listed lines keep their own line",
         "Redistribution and use in source and binary forms, with or without\n"
         "  modification, are permitted provided that the following conditions\n"
         "1. Redistributions of source code must retain the above copyright\n"
         "(a) notice, this list of conditions and the following disclaimer in\n"
         "- the documentation and/or other materials provided with the more",
         "Redistribution and use in source and binary forms, with or without\n"
         "  modification, are permitted provided that the following conditions\n"
         "1. Redistributions of source code must retain the above copyright\n"
         "(a) notice, this list of conditions and the following disclaimer in\n"
         "- the documentation and/or other materials provided with the more"},
        {"an indented paragraph flows when its lines are indented alike",
         "      \"License\" shall mean the terms and conditions for use, reproduction,\n"
         "      and distribution as defined by Sections 1 through 9 of this document.",
         "      \"License\" shall mean the terms and conditions for use, reproduction, "
         "and distribution as defined by Sections 1 through 9 of this document."},
        {"widths count characters, not bytes",
         "Ünïcödé täxt wräppéd at sixty-four characters, with umlauts in it\nand more",
         "Ünïcödé täxt wräppéd at sixty-four characters, with umlauts in it and more"},
        {"nothing to do", "", ""},
    };
    for (const FlowCase& c : cases) EXPECT_EQ(reflow(c.text), c.flowed) << c.what;
    // The second line has six letters of two bytes each, so counting bytes would give 12.
    EXPECT_EQ(widest_line("ab\nÄÖÜäöü\n"), 6u);
    EXPECT_EQ(widest_line(""), 0u);
}

}  // namespace
}  // namespace qorv::licenses
