// The open-source packages the program is built from, with their licence texts: a JSON document made at
// build time and embedded in the executable, read once on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::licenses {

struct LicenseText {
    std::string title;  // the licence file's name
    std::string text;
};

struct Package {
    std::string name;
    std::string version;
    std::string license;     // expression, as one text
    std::string repository;  // empty when there is none
    std::vector<uint64_t> texts;  // indices into Licenses::texts; may lie outside it
};

struct Licenses {
    std::vector<Package> packages;
    std::vector<LicenseText> texts;
};

struct ReadResult {
    Licenses value;
    std::optional<std::string> error;  // message, then where reading stopped
};

// Strict reader: required keys, unknown keys skipped, duplicate keys rejected, only white space after the
// object; a record may also be the array of its field values. On error the value is empty.
ReadResult read(std::string_view document);

// Characters (code points) of the text's longest line.
size_t widest_line(std::string_view text);

// The text for a column too narrow for its lines, where keeping every line break would leave single
// words on lines of their own: a line ends a paragraph's line where the next line's first word would
// have fitted at the paragraph's widest line; elsewhere it joins the next line, indented as deep, with a
// space. Paragraphs narrower than 60 characters, and lines indented otherwise or starting with a list
// mark, keep their breaks.
std::string reflow(std::string_view text);

// The embedded document (generated at build time).
std::string_view embedded_document();

// The embedded list, read on the first call; on error "licenses: {e}" goes to standard error once and the
// list is empty. Safe from several threads.
const Licenses& licenses();

}  // namespace qorv::licenses
