// Where a copy may vanish without the user deleting it: the user's trashes, which emptying destroys,
// and the folders the system cleaner empties. A copy there is no copy to keep.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clean/sys_targets.h"
#include "core/tree.h"

namespace qorv {

// The home trash by the desktop's rules: $XDG_DATA_HOME/Trash when that is absolute, and
// ~/.local/share/Trash, which other programs may still use. Empty without an absolute HOME.
std::vector<std::string> home_trash_dirs();

// A top-directory trash of the user: "<top>/.Trash-<uid>", or "<uid>" inside "<top>/.Trash".
bool is_topdir_trash(std::string_view parent_name, std::string_view name, uid_t uid);
// The same for a folder of a tree, whose parent may be a scan root named by its whole path.
bool is_topdir_trash(const Tree& tree, NodeId folder, uid_t uid);

struct DisposablePlaces {
    struct Place {
        std::string path;                 // a component exactly "*" stands for every subfolder
        std::vector<std::string> except;  // subfolders left alone (exact names)
        bool operator==(const Place&) const = default;
    };
    std::vector<Place> places;
    uid_t uid = 0;

    // The home trashes and the cleaner's targets that it empties for good; installers are left out,
    // as the cleaner moves them to the trash and the Downloads folder around them stays.
    static DisposablePlaces of(const std::vector<std::string>& trashes, const std::vector<SysTarget>& targets,
                               uid_t uid);
    // From the environment and the cleaner's default targets.
    static DisposablePlaces detect();
};

// Which nodes of a tree lie in a disposable place. The places are found in the tree once; a lookup
// walks the node's ancestors.
class DisposableNodes {
public:
    DisposableNodes(const Tree& tree, const DisposablePlaces& places);
    bool contains(NodeId node) const;

private:
    const Tree& tree_;
    uid_t uid_;
    std::unordered_map<NodeId, std::vector<std::string>> roots_;  // place node -> names left alone
};

}  // namespace qorv
