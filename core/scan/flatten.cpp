#include <algorithm>
#include <cstring>
#include <memory>

#include "core/scan/walk.h"

namespace qorv::scan {
namespace {

// Maps in [from, to) of an array's spare capacity and writes a byte of each page. A virtual machine with
// shadow page tables takes a second fault on the first write to a page, after the guest has mapped it;
// taken here, by the threads beside the copying, it no longer stalls the thread that grows the arrays.
// Only bytes past the array's end are written, so what any neighbour holds is never touched.
void touch(char* from, char* to) {
    if (to <= from) return;
    populate_pages(from, static_cast<size_t>(to - from));
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (char* p = from; p < to; p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + page) & ~(page - 1)))
        *static_cast<volatile char*>(p) = 0;
}

// Maps in the pages of the tree's arrays ahead of the copying, split among the threads that call
// run_part(), so that the threads copying one slice map in the next one instead of the thread that grows
// the arrays faulting it in page by page.
class Prefault {
public:
    explicit Prefault(int parts) : parts_(static_cast<size_t>(std::max(parts, 1))) {}
    void clear() {
        ranges_.clear();
        next_.store(0, std::memory_order_relaxed);
    }
    void add(char* from, char* to) {
        if (to > from) ranges_.emplace_back(from, to);
    }
    // False once every part has been taken.
    bool run_part() {
        const size_t part = next_.fetch_add(1, std::memory_order_relaxed);
        if (part >= parts_) return false;
        for (auto [b, e] : ranges_) {
            const size_t n = static_cast<size_t>(e - b);
            touch(b + n * part / parts_, b + n * (part + 1) / parts_);
        }
        return true;
    }
    // The parts no thread took.
    void finish() {
        while (run_part()) {
        }
    }

private:
    size_t parts_;
    std::vector<std::pair<char*, char*>> ranges_;
    std::atomic<size_t> next_{0};
};

// How far one array has been mapped in: up to `mark` bytes from its start, never beyond its capacity.
struct Mapped {
    char* base;
    size_t capacity;
    size_t mark = 0;
    // Extends the mapped part to `bytes`: [from, to) is what the caller maps in.
    std::pair<char*, char*> up_to(size_t bytes) {
        bytes = std::min(bytes, capacity);
        if (bytes <= mark) return {base + mark, base + mark};
        std::pair<char*, char*> r{base + mark, base + bytes};
        mark = bytes;
        return r;
    }
};

// A folder to copy the children of. The thread that finds it fills in the first part, reading its
// block's header; planning its depth fills in where its children go.
struct Pending {
    DirData* data;
    NodeId parent;
    uint32_t count;
    uint32_t with_data;
    uint64_t names_len;
    uint64_t id;    // of the first child
    uint64_t name;  // offset of the first child's name
    uint64_t next;  // index of the first child folder in the next depth's list
};

// One depth's folders. Nothing is zeroed first: the threads copying the depth above write every
// record (and so fault in its pages between them), and the storage of two depths ago is reused.
struct Depth {
    std::unique_ptr<Pending[]> at;
    size_t size = 0, room = 0;
    void reset(size_t n) {
        if (n > room) {
            at = std::make_unique_for_overwrite<Pending[]>(n);
            room = n;
            // Mapped in at once: the threads copying the depth above would fault its pages in one by one.
            populate_pages(at.get(), n * sizeof(Pending));
        }
        size = n;
    }
    Pending& operator[](size_t i) { return at[i]; }
};

Pending pending(DirData* d, NodeId parent) { return Pending{d, parent, d->count, d->with_data, d->names_len, 0, 0, 0}; }

// Copies one folder's children into the tree and lists its child folders in the next depth's records.
void copy_children(const Pending& p, Tree& t, Depth& below, const ScanLimits& limits, KindCounts& kinds,
                   std::vector<NodeError>& errors) {
    Node& parent = t.nodes[p.parent];
    parent.first_child = static_cast<NodeId>(p.id);
    parent.child_count = p.count;
    const Tmp* kids = p.data->children();
    const char* names = p.data->names();
    uint64_t offset = p.name, sub = p.next;
    for (size_t k = 0; k < p.count; ++k) {
        const Tmp& c = kids[k];
        const NodeId cid = static_cast<NodeId>(p.id + k);
        if (offset >= limits.max_tree_names) throw LimitError("name buffer exceeds 4 GiB");
        std::memcpy(t.names.data() + offset, names + c.name_offset, c.name_len);
        Node& n = t.nodes[cid];
        n.disk_bytes = c.disk;
        n.apparent_bytes = c.apparent_bytes();
        n.parent = p.parent;
        n.first_child = 0;
        n.child_count = 0;
        n.descendants = c.descendants;
        n.name_offset = static_cast<uint32_t>(offset);
        n.name_len = c.name_len;
        n.flags = c.flags & static_cast<uint8_t>(~LINKS_BELOW);
        n.kind = c.kind;
        t.idents[cid] = NodeIdent::of(c.inode(), c.born());
        offset += c.name_len;
        switch (static_cast<Kind>(c.kind)) {
            case Kind::Dir: ++kinds.dirs; break;
            case Kind::File: ++kinds.files; break;
            case Kind::Symlink: ++kinds.symlinks; break;
            case Kind::Other: ++kinds.others; break;
        }
        if (c.error != NO_ERROR) errors.push_back(NodeError{cid, static_cast<ErrorKind>(c.error)});
        if (DirData* d = c.block()) below[sub++] = pending(d, cid);
    }
}

constexpr size_t BATCH = 64;            // most folders taken at once by one thread
constexpr size_t HUGE_FROM = 4u << 20;  // smaller arrays hold no whole 2 MiB page worth asking for

// What one depth's copying found, merged from the threads that copied it.
struct DepthFound {
    KindCounts kinds;
    std::vector<NodeError> errors;
};

// The copy of one scan's blocks into its tree, breadth-first, one depth at a time, on the crew. Within a
// depth the folders are taken in order in small batches, so blocks are still copied, and handed back, front
// to back. The arrays grow a slice at a time, so the new tree does not take its memory far ahead of the
// blocks it is copied from; the pages of the next slice are mapped in by the threads while they copy the
// current one.
class Flatten {
public:
    Flatten(Tree& t, Blocks& blocks, const ScanLimits& limits, Crew& crew)
        : t_(t), blocks_(blocks), limits_(limits), crew_(crew), threads_(crew.threads()),
          slice_nodes_(std::max<uint64_t>(limits.flatten_slice_nodes, 1)), parallel_nodes_(slice_nodes_ / 4),
          prefault_(threads_) {}

    void run(Tmp& top, uint64_t name_bytes) {
        start(top, name_bytes);
        if (top.descendants > 2 * parallel_nodes_) map_first_slices();
        while (level_.size > 0) {
            copy_depth();
            std::swap(level_, below_);
        }
        t_.error_count = t_.errors.size();
        keep_categories();
    }

private:
    // Gives each file the category of its name, in runs of nodes taken by every thread: a pass of its own
    // rather than a part of the copy, which the calling thread does much of alone near the root and deep
    // down, where the slices are few folders.
    void keep_categories() {
        constexpr NodeId RUN = 1u << 14;
        const NodeId size = t_.size();
        std::atomic<NodeId> cursor{1};
        auto work = [&] {
            for (NodeId b; (b = cursor.fetch_add(RUN, std::memory_order_relaxed)) < size;)
                for (NodeId id = b, end = std::min<NodeId>(size, b + RUN); id < end; ++id) {
                    Node& n = t_.nodes[id];
                    if (!n.is_dir()) n.flags |= category_flags(category_of(t_.name(id)));
                }
        };
        if (size < parallel_nodes_) {
            work();
        } else {
            crew_.share(work);
        }
    }

    // Reserves the whole tree at once and puts in the root. What is reserved is only mapped in as the
    // slices reach it.
    void start(const Tmp& top, uint64_t name_bytes) {
        t_.nodes.reserve(std::min<uint64_t>(uint64_t{top.descendants} + 1, limits_.max_nodes));
        t_.names.reserve(name_bytes);
        t_.idents.reserve(t_.nodes.capacity());
        auto huge = [](void* p, size_t bytes) {
            if (bytes >= HUGE_FROM) advise_huge_pages(p, bytes);
        };
        huge(t_.nodes.data(), t_.nodes.capacity() * sizeof(Node));
        huge(t_.names.data(), t_.names.capacity());
        huge(t_.idents.data(), t_.idents.capacity() * sizeof(NodeIdent));
        // The next slice's share of the names, from the average name length.
        names_ahead_ = slice_nodes_ * (name_bytes / std::max<uint64_t>(t_.nodes.capacity(), 1) + 1);
        Node zero;
        zero.disk_bytes = top.disk;
        zero.apparent_bytes = top.apparent_bytes();
        zero.descendants = top.descendants;
        zero.parent = NO_NODE;
        zero.kind = static_cast<uint8_t>(Kind::Dir);
        t_.nodes.push_back(zero);
        t_.idents.push_back(NodeIdent{});
        // Marks start past what the arrays hold: touching writes into the pages it maps in.
        nodes_mapped_ = Mapped{reinterpret_cast<char*>(t_.nodes.data()), t_.nodes.capacity() * sizeof(Node),
                               t_.nodes.size() * sizeof(Node)};
        names_mapped_ = Mapped{t_.names.data(), t_.names.capacity(), t_.names.size()};
        idents_mapped_ = Mapped{reinterpret_cast<char*>(t_.idents.data()), t_.idents.capacity() * sizeof(NodeIdent),
                                t_.idents.size() * sizeof(NodeIdent)};
        if (top.data) {
            level_.reset(1);
            level_[0] = pending(top.data, 0);
        }
    }

    // The first slices hold the few wide folders near the root, which the calling thread copies alone,
    // mapping in each next slice alone too. The crew maps in the first two slices at once instead, in parts
    // small enough that a thread preempted in one holds the others up only briefly.
    void map_first_slices() {
        Prefault first(4 * threads_);
        auto [nb, ne] = nodes_mapped_.up_to((1 + 2 * slice_nodes_) * sizeof(Node));
        first.add(nb, ne);
        auto [sb, se] = names_mapped_.up_to(2 * names_ahead_);
        first.add(sb, se);
        auto [ib, ie] = idents_mapped_.up_to((1 + 2 * slice_nodes_) * sizeof(NodeIdent));
        first.add(ib, ie);
        crew_.share([&first] { first.finish(); });
    }

    void copy_depth() {
        below_.reset(plan_depth());
        DepthFound found;
        for (size_t first = 0; size_t last : cut_slices()) {
            copy_slice(first, last, found);
            first = last;
        }
        t_.files += found.kinds.files;
        t_.dirs += found.kinds.dirs;
        t_.symlinks += found.kinds.symlinks;
        t_.others += found.kinds.others;
        std::sort(found.errors.begin(), found.errors.end(),
                  [](const NodeError& a, const NodeError& b) { return a.node < b.node; });
        t_.errors.insert(t_.errors.end(), found.errors.begin(), found.errors.end());
    }

    // Gives each folder of the depth where its children go, in the tree and in the next depth's list;
    // the size of that list.
    size_t plan_depth() {
        uint64_t id = t_.nodes.size(), name = t_.names.size(), next = 0;
        for (size_t i = 0; i < level_.size; ++i) {
            level_[i].id = id;
            level_[i].name = name;
            level_[i].next = next;
            id += level_[i].count;
            name += level_[i].names_len;
            next += level_[i].with_data;
        }
        if (id > limits_.max_nodes) throw LimitError("more than 4 billion entries");
        return next;
    }

    // The ends of the depth's slices: runs of folders whose children add up to a slice at most, or one
    // folder larger than that alone.
    std::vector<size_t> cut_slices() {
        std::vector<size_t> ends;
        for (size_t first = 0; first < level_.size;) {
            size_t last = first + 1;
            while (last < level_.size && level_[last].id + level_[last].count - level_[first].id <= slice_nodes_)
                ++last;
            ends.push_back(last);
            first = last;
        }
        return ends;
    }

    // Copies the children of the folders [first, last) of the depth.
    void copy_slice(size_t first, size_t last, DepthFound& found) {
        const uint64_t node_end = level_[last - 1].id + level_[last - 1].count;
        const uint64_t name_end = level_[last - 1].name + level_[last - 1].names_len;
        map_slice(node_end, name_end);
        // Every node of the slice is written by the copy: left unwritten here.
        Unfilled::append(t_.nodes, node_end - t_.nodes.size());
        Unfilled::append(t_.idents, node_end - t_.idents.size());
        t_.names.resize(name_end);
        std::atomic<size_t> cursor{first};
        // Near the root a slice holds a few wide folders: batches of a quarter of each thread's share
        // spread them over every thread.
        const size_t batch = std::clamp<size_t>((last - first) / (4 * static_cast<size_t>(threads_)), 1, BATCH);
        auto work = [&] { copy_batches(cursor, last, batch, found); };
        if (last - first < 2 || node_end - level_[first].id < parallel_nodes_) {  // not worth waking the crew
            work();
        } else {
            crew_.share(work);
        }
        prefault_.finish();
        blocks_.release_emptied();
    }

    // Maps in the slice ending at node_end and name_end, as far as the threads have not mapped it ahead,
    // and hands the next slice, at this depth or the next one, to the threads that copy this one.
    void map_slice(uint64_t node_end, uint64_t name_end) {
        // Should the reservation fall short, the arrays move on resize: touch nothing from then on.
        if (node_end > t_.nodes.capacity() || name_end > t_.names.capacity() || node_end > t_.idents.capacity()) {
            nodes_mapped_.capacity = 0;
            names_mapped_.capacity = 0;
            idents_mapped_.capacity = 0;
        }
        // What the threads have not mapped in ahead (the first slice, a folder larger than a slice)
        // is mapped here in one call each, still far cheaper than faulting it in.
        auto [nb, ne] = nodes_mapped_.up_to(node_end * sizeof(Node));
        touch(nb, ne);
        auto [sb, se] = names_mapped_.up_to(name_end);
        touch(sb, se);
        auto [ib, ie] = idents_mapped_.up_to(node_end * sizeof(NodeIdent));
        touch(ib, ie);
        prefault_.clear();
        auto [pb, pe] = nodes_mapped_.up_to((node_end + slice_nodes_) * sizeof(Node));
        prefault_.add(pb, pe);
        auto [qb, qe] = names_mapped_.up_to(name_end + names_ahead_);
        prefault_.add(qb, qe);
        auto [jb, je] = idents_mapped_.up_to((node_end + slice_nodes_) * sizeof(NodeIdent));
        prefault_.add(jb, je);
    }

    // One thread's part of a slice: a part of the next slice's pages, then batches of folders until the
    // slice ends.
    void copy_batches(std::atomic<size_t>& cursor, size_t end, size_t batch, DepthFound& found) {
        prefault_.run_part();
        KindCounts local;
        std::vector<NodeError> errs;
        for (size_t b; (b = cursor.fetch_add(batch, std::memory_order_relaxed)) < end;) {
            for (size_t i = b; i < std::min(end, b + batch); ++i) {
                copy_children(level_[i], t_, below_, limits_, local, errs);
                blocks_.consumed(level_[i].data);
            }
        }
        std::lock_guard lk(merge_);
        found.kinds.files += local.files;
        found.kinds.dirs += local.dirs;
        found.kinds.symlinks += local.symlinks;
        found.kinds.others += local.others;
        found.errors.insert(found.errors.end(), errs.begin(), errs.end());
    }

    Tree& t_;
    Blocks& blocks_;
    const ScanLimits& limits_;
    Crew& crew_;
    const int threads_;
    const uint64_t slice_nodes_;
    // A slice of less than a quarter of a full one (8,192 nodes by default) is copied by the calling
    // thread alone. Quiet, sharing a smaller one saves little; on a busy machine a crew thread preempted
    // in the middle of its batch holds the slice up for a time slice of whatever else runs.
    const uint64_t parallel_nodes_;
    uint64_t names_ahead_ = 0;
    Mapped nodes_mapped_{nullptr, 0};
    Mapped names_mapped_{nullptr, 0};
    Mapped idents_mapped_{nullptr, 0};
    Depth level_, below_;
    std::mutex merge_;
    Prefault prefault_;
};

}  // namespace

Tree flatten(Tmp& top, Blocks& blocks, const ScanLimits& limits, uint64_t name_bytes, Crew& crew) {
    Tree t;
    Flatten(t, blocks, limits, crew).run(top, name_bytes);
    return t;
}

}  // namespace qorv::scan
