/*
 * Sorts file names into categories by their last extension. category_of cuts a name down to a
 * lower-case extension and looks it up in a hash map, built from table() on the first call that
 * gets that far; a name without a match is Category::Other. category_key turns the result into a
 * translation key. The only state is two function-local statics, initialised once even under
 * concurrent calls and only read afterwards.
 */
#include "core/category.h"

#include "core/text.h"

#include <array>
#include <initializer_list>
#include <unordered_map>

namespace qorv {
namespace {

struct Row {
    Category category;
    std::initializer_list<std::string_view> extensions;
};

// Entries must be lower case, without the dot and at most 16 bytes long, or category_of never
// matches them. An extension listed twice would belong to the earlier row, since emplace keeps the
// first.
const std::array<Row, 6>& table() {
    static const std::array<Row, 6> rows{{
        {Category::Video, {"mp4", "m4v", "mkv", "mov", "avi", "wmv", "flv", "webm", "mpg", "mpeg", "3gp", "ts",
                           "mts", "m2ts", "vob", "mxf", "braw", "r3d"}},
        {Category::Audio, {"mp3", "wav", "flac", "aac", "ogg", "oga", "opus", "m4a", "wma", "aif", "aiff", "alac",
                           "mid", "midi"}},
        {Category::Image, {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif", "raw",
                           "dng", "cr2", "cr3", "nef", "arw", "orf", "rw2", "psd", "svg", "ico", "exr", "hdr"}},
        {Category::Archive, {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst", "lz4", "cab", "dmg", "iso",
                             "img", "vhd", "vhdx", "vmdk", "qcow2"}},
        {Category::Program, {"exe", "dll", "so", "dylib", "msi", "appimage", "deb", "rpm", "apk", "ipa", "pkg",
                             "bin", "sys", "a", "lib", "o", "rlib", "wasm", "jar", "pak"}},
        {Category::Document, {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "rtf", "txt",
                              "md", "csv", "epub", "mobi", "pages", "numbers", "key", "tex"}},
    }};
    return rows;
}

}  // namespace

Category category_of(std::string_view name) {
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.empty() || name == "..") return Category::Other;

    auto dot = name.rfind('.');
    // A dot in front starts a hidden name, not an extension: ".png" and "." are Other, while
    // "/data/a.tar.GZ" yields "GZ" and ends as Archive.
    if (dot == std::string_view::npos || dot == 0) return Category::Other;
    std::string_view ext = name.substr(dot + 1);
    // 16 is also the size of the buffer below, so the two limits must change together.
    if (ext.empty() || ext.size() > 16 || !is_utf8(ext)) return Category::Other;

    char lower[16];
    for (size_t i = 0; i < ext.size(); ++i) lower[i] = lower_ascii(ext[i]);
    // Every chart layout classifies each file below the focus, so look extensions up by hash.
    static const std::unordered_map<std::string_view, Category> by_extension = [] {
        std::unordered_map<std::string_view, Category> m;
        for (const Row& row : table())
            for (std::string_view e : row.extensions) m.emplace(e, row.category);
        return m;
    }();
    auto it = by_extension.find(std::string_view(lower, ext.size()));
    return it == by_extension.end() ? Category::Other : it->second;
}

const char* category_key(Category c) {
    // With no default label, compilers can warn about an enumerator that has no case.
    switch (c) {
        case Category::Video: return "category.video";
        case Category::Audio: return "category.audio";
        case Category::Image: return "category.image";
        case Category::Archive: return "category.archive";
        case Category::Program: return "category.program";
        case Category::Document: return "category.document";
        case Category::Other: break;
    }
    return "category.other";
}

}  // namespace qorv
