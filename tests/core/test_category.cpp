#include "core/category.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qorv;

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

// Every listed extension, lower and upper case, so a typo or a lost entry in the table shows.
TEST(Category, EveryListedExtension) {
    struct Row {
        Category category;
        std::vector<std::string> extensions;
    };
    const std::vector<Row> rows{
        {Category::Video, {"mp4", "m4v", "mkv", "mov", "avi", "wmv", "flv", "webm", "mpg", "mpeg", "3gp", "ts", "mts",
                           "m2ts", "vob", "mxf", "braw", "r3d"}},
        {Category::Audio,
         {"mp3", "wav", "flac", "aac", "ogg", "oga", "opus", "m4a", "wma", "aif", "aiff", "alac", "mid", "midi"}},
        {Category::Image, {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif", "raw",
                           "dng", "cr2", "cr3", "nef", "arw", "orf", "rw2", "psd", "svg", "ico", "exr", "hdr"}},
        {Category::Archive, {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst", "lz4", "cab", "dmg", "iso",
                             "img", "vhd", "vhdx", "vmdk", "qcow2"}},
        {Category::Program, {"exe", "dll", "so", "dylib", "msi", "appimage", "deb", "rpm", "apk", "ipa", "pkg", "bin",
                             "sys", "a", "lib", "o", "rlib", "wasm", "jar", "pak"}},
        {Category::Document, {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "rtf", "txt",
                              "md", "csv", "epub", "mobi", "pages", "numbers", "key", "tex"}},
    };
    for (const Row& row : rows) {
        for (const std::string& ext : row.extensions) {
            EXPECT_EQ(category_of("name." + ext), row.category) << ext;
            EXPECT_EQ(category_of("NAME." + upper(ext)), row.category) << upper(ext);
        }
    }
}

TEST(Category, NamesAndPaths) {
    struct Case {
        std::string name;
        Category expected;
    };
    const std::vector<Case> cases{
        // ASCII case folding
        {"movie.MP4", Category::Video},
        {"movie.Mp4", Category::Video},
        {"photo.JPEG", Category::Image},
        // no extension, hidden files, parent directory, trailing dot
        {".bashrc", Category::Other},
        {"..", Category::Other},
        {".", Category::Other},
        {"README", Category::Other},
        {"name.", Category::Other},
        {"", Category::Other},
        {".mp4", Category::Other},
        // the last extension only; a leading dot does not end the search
        {".foo.mp4", Category::Video},
        {"..mp4", Category::Video},
        {"archive.tar.gz", Category::Archive},
        {"x.tar.bak", Category::Other},
        {"lib.so", Category::Program},
        {"core.o", Category::Program},
        {"libfoo.so.1", Category::Other},
        {"mp4", Category::Other},
        // scan roots are named by their path: the last component counts
        {"/media/usb/clip.mkv", Category::Video},
        {"rel/dir/song.FLAC", Category::Audio},
        {"/data.mp4/notes", Category::Other},
        {"/a/b.zip/", Category::Archive},
        {"/", Category::Other},
        {"/a/..", Category::Other},
        {"/a/.profile", Category::Other},
        // the rest of the name may be anything; the extension must be UTF-8
        {"\xff\xfe.mp4", Category::Video},
        {"bad.mp\xff", Category::Other},
        {"bad.\xc3", Category::Other},                  // cut sequence
        {"bad.\xc1\xb0mp4", Category::Other},           // overlong
        {"bad.\xed\xa0\x80", Category::Other},          // surrogate
        {"bad.\xf4\x90\x80\x80", Category::Other},      // past U+10FFFF
        {"ok.\xc3\xa9t\xc3\xa9", Category::Other},      // valid UTF-8, just not listed
        {"long.mp4mp4mp4mp4mp4mp4", Category::Other},
        // look-alikes are not folded: Cyrillic er, fullwidth letters, Kelvin sign, long s, dotted capital I
        {"clip.m\xd1\x80" "4", Category::Other},
        {"clip.\xef\xbd\x8d\xef\xbd\x90\xef\xbc\x94", Category::Other},
        {"notes.\xe2\x84\xaa" "ey", Category::Other},
        {"lib.\xc5\xbfo", Category::Other},
        {"disk.\xc4\xb0so", Category::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(category_of(c.name), c.expected) << '"' << c.name << '"';
}

TEST(Category, TranslationKeys) {
    const std::vector<std::pair<Category, const char*>> keys{
        {Category::Video, "category.video"},       {Category::Audio, "category.audio"},
        {Category::Image, "category.image"},       {Category::Archive, "category.archive"},
        {Category::Program, "category.program"},   {Category::Document, "category.document"},
        {Category::Other, "category.other"},
    };
    ASSERT_EQ(keys.size(), static_cast<size_t>(CATEGORY_COUNT));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(keys[i].first), i) << "values index the seven-entry tables";
        EXPECT_STREQ(category_key(keys[i].first), keys[i].second);
    }
}
