// Answering "does Git track anything at or below this path?" from a work tree's own index file, so that
// the common plain repository costs no Git process. Anything this reader is not sure to read exactly as
// Git does is left to Git: a wrong "untracked" would let tracked files be taken as safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::cleaner {

enum class IndexParse : uint8_t {
    Ok,
    NotAnIndex,  // no index header Git accepts (signature, version, size): Git refuses to work there
    Unusual,     // something Git may read differently: ask Git
};

struct IndexEntry {
    std::string_view path;  // valid only during the callback
    uint32_t mode = 0;
};

// Reads every entry of an index file (versions 2 to 4 with SHA-1 names) and checks its trailer; calls
// on_entry for each entry in file order. A required extension ("link", "sdir", any not starting with
// an uppercase letter), a sparse-directory entry (a folder's mode or a name ending in '/'), a zero
// trailer, a checksum or length mismatch or an unknown flag is Unusual.
IndexParse parse_index(std::string_view data, const std::function<void(const IndexEntry&)>& on_entry);

// Whether the settings in a Git configuration file leave which paths `ls-files` lists as the index says:
// every section and core key must be one known not to change that (path case folding, a moved or bare
// work tree, other object formats, included files are not), and the file must be plain lines.
bool config_is_plain(std::string_view text);

enum class IndexVerdict : uint8_t {
    Answered,  // tracked[i] tells for rels[i]
    GitFails,  // Git would refuse this work tree (its index is no index)
    AskGit,
};

struct IndexAnswer {
    IndexVerdict verdict = IndexVerdict::AskGit;
    std::vector<bool> tracked;
};

// Reads the index of one work tree for many paths relative to it. Made once per search: it looks at
// the user's and the system's Git configuration once.
class IndexReader {
public:
    IndexReader();
    // For tests: a reader that takes the user's configuration as plain or not without reading it.
    explicit IndexReader(bool user_config_plain) : user_plain_(user_config_plain) {}

    IndexAnswer answer(const std::string& work_tree, const std::vector<std::string>& rels) const;

private:
    bool user_plain_ = false;
};

}  // namespace qorv::cleaner
