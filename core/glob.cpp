/*
 * Compiles glob patterns into one set that tells whether a string matches, or which patterns do.
 * Parser turns a pattern's bytes into a token sequence, and compile() files that sequence as
 * expanded literal strings, as a fixed prefix or suffix beside one star, or as regex text for a
 * shared RE2::Set. matches() and which() ask these forms from cheap to costly, with length bits
 * and required literals sparing the hash lookup and the regex search where they can. After
 * compile() the set stays as it is, except for the fallback regexes, which are built once on
 * demand.
 */
#include "core/glob.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <bitset>
#include <mutex>
#include <unordered_map>

namespace qorv {
namespace {

// Literal alternatives of one pattern beyond this count go to the regex set instead of the hash set.
constexpr size_t MAX_LITERAL_EXPANSION = 64;
// Alternate groups nest by recursion; no real pattern comes near this.
constexpr size_t MAX_NESTING = 64;
// Regex memory budget of one set; RE2's default of 8 MiB refuses a few hundred patterns.
constexpr int64_t SET_MAX_MEM = int64_t{64} << 20;
// Up to this many regex patterns, a substring test on each one's literal part decides whether the
// regex set runs at all. The set's DFA takes a shared lock per search, which threads contend on.
constexpr size_t MAX_PREFILTERED = 32;

// One parsed element. `byte` counts only for Lit and `alts` only for Alt, whose entries may be
// empty sequences: "{a,}" holds "a" and "". The Rec kinds stand for a "**" together with the
// separators beside it.
struct Token {
    enum class T : uint8_t { Lit, Any, Star, RecAll, RecPrefix, RecSuffix, RecMiddle, Class, Alt };
    T t = T::Lit;
    uint8_t byte = 0;
    std::bitset<256> cls;                  // Class: the bytes it matches, before the '/' rule
    std::vector<std::vector<Token>> alts;  // Alt
};
using Seq = std::vector<Token>;

// A parse failure without its pattern; check() and compile() add the pattern's text and index to
// make a GlobError.
struct Fault {
    GlobError::Kind kind;
    std::string description;
};

std::string show_byte(uint8_t b) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    if (b >= 0x20 && b < 0x7F) return std::string(1, static_cast<char>(b));
    return std::string{'\\', 'x', HEX[b >> 4], HEX[b & 15]};
}

class Parser {
public:
    explicit Parser(std::string_view p) : p_(p) {}

    // At depth 0 parse_seq stops early without a fault only at a '}' it leaves unread, so input
    // left over means a brace that was never opened. After a fault `out` holds a partial sequence
    // and must not be used.
    std::optional<Fault> run(Seq& out) {
        out = parse_seq(0);
        if (fault_) return fault_;
        if (i_ < p_.size()) return Fault{GlobError::Kind::UnopenedAlternates, "unopened alternate group; missing '{'"};
        return std::nullopt;
    }

private:
    // A ',' separates only inside a group; at depth 0 it falls through to an ordinary literal.
    bool alt_end(size_t depth) const {
        return depth > 0 && i_ < p_.size() && (p_[i_] == ',' || p_[i_] == '}');
    }

    // Stops in front of the ',' or '}' that ends an alternative and leaves it unread, because
    // parse_alternates decides by that byte whether another alternative follows.
    Seq parse_seq(size_t depth) {
        Seq seq;
        while (!fault_ && i_ < p_.size() && !alt_end(depth)) {
            const auto c = static_cast<uint8_t>(p_[i_++]);
            switch (c) {
                case '\\':
                    if (i_ == p_.size()) {
                        fault_ = Fault{GlobError::Kind::DanglingEscape, "dangling '\\'"};
                        break;
                    }
                    seq.push_back(lit(static_cast<uint8_t>(p_[i_++])));
                    break;
                case '?': seq.push_back(Token{Token::T::Any}); break;
                case '*': parse_star(seq, depth); break;
                case '[': parse_class(seq); break;
                case '{': parse_alternates(seq, depth); break;
                case '}':
                    // Only reached outside braces: inside, alt_end stops the loop first.
                    --i_;
                    // The brace was stepped back over so that run() still sees input left and
                    // reports it.
                    return seq;
                default: seq.push_back(lit(c)); break;
            }
        }
        return seq;
    }

    static Token lit(uint8_t b) {
        Token t{Token::T::Lit};
        t.byte = b;
        return t;
    }
    // An escaped separator is a Lit too, so "\/" before "**" counts as a '/' here.
    static bool is_lit(const Seq& seq, uint8_t b) {
        return !seq.empty() && seq.back().t == Token::T::Lit && seq.back().byte == b;
    }

    // A "**" counts as recursive only as a whole component; anywhere else it is a plain '*'.
    void parse_star(Seq& seq, size_t depth) {
        if (i_ >= p_.size() || p_[i_] != '*') {
            seq.push_back(Token{Token::T::Star});
            return;
        }
        ++i_;
        // Inside a group the end of the alternative counts as the end, and `seq` is that
        // alternative's own sequence, so the "**" in "a{**,b}" is a whole component although an
        // 'a' precedes the group.
        const bool at_end = i_ == p_.size() || alt_end(depth);
        const bool before_sep = i_ < p_.size() && p_[i_] == '/';
        const Token::T prev = seq.empty() ? Token::T::Lit : seq.back().t;
        const bool after_rec = !seq.empty() && (prev == Token::T::RecPrefix || prev == Token::T::RecMiddle);
        const bool after_sep = is_lit(seq, '/');
        if (!(at_end || before_sep) || !(seq.empty() || after_sep || after_rec)) {
            // In "a**b" both stars are kept as two plain ones, which match what one would; such a
            // sequence no longer has the single-star shape and goes to the regex set.
            seq.push_back(Token{Token::T::Star});
            seq.push_back(Token{Token::T::Star});
            return;
        }
        // The '/' after the stars becomes part of the token, since the regex has to make it
        // optional along with the folders.
        if (before_sep) ++i_;
        if (after_rec) {
            // "**/**/x" is "**/x"; "**/**" and "a/**/**" end in everything below.
            if (at_end) seq.back().t = prev == Token::T::RecPrefix ? Token::T::RecAll : Token::T::RecSuffix;
            return;
        }
        if (seq.empty()) {
            seq.push_back(Token{before_sep ? Token::T::RecPrefix : Token::T::RecAll});
            return;
        }
        seq.back() = Token{before_sep ? Token::T::RecMiddle : Token::T::RecSuffix};
    }

    // Collects the bytes of a bracket class, with i_ just past the '['. A backslash is an ordinary
    // member here, not an escape.
    void parse_class(Seq& seq) {
        Token t{Token::T::Class};
        bool negated = false;
        if (i_ < p_.size() && (p_[i_] == '!' || p_[i_] == '^')) {
            negated = true;
            ++i_;
        }
        for (bool first = true;; first = false) {
            if (i_ >= p_.size()) {
                fault_ = Fault{GlobError::Kind::UnclosedClass, "unclosed character class; missing ']'"};
                return;
            }
            const auto lo = static_cast<uint8_t>(p_[i_++]);
            // A ']' in first place is a member, also after the negation sign: "[]a]" holds ']' and
            // 'a'.
            if (lo == ']' && !first) break;
            uint8_t hi = lo;
            // A '-' right before the closing ']' is not a range sign, so "[a-]" holds 'a' and '-'.
            if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
                hi = static_cast<uint8_t>(p_[i_ + 1]);
                i_ += 2;
                if (lo > hi) {
                    fault_ = Fault{GlobError::Kind::InvalidRange,
                                   "invalid range; '" + show_byte(lo) + "' > '" + show_byte(hi) + "'"};
                    return;
                }
            }
            // The counter is wider than a byte because with hi at 255 a uint8_t would wrap to 0
            // and the loop would not end.
            for (unsigned b = lo; b <= hi; ++b) t.cls.set(b);
        }
        // Flipping sets '/' as well in a class such as "[!a]"; append_class takes it out again for
        // Path mode.
        if (negated) t.cls.flip();
        seq.push_back(std::move(t));
    }

    void parse_alternates(Seq& seq, size_t depth) {
        // The outermost group is parsed at depth 0, so 64 nested groups pass and the 65th fails.
        // The bound also limits the recursion of expand_literals and append_regex over the parsed
        // tokens.
        if (depth >= MAX_NESTING) {
            fault_ = Fault{GlobError::Kind::NestedTooDeep,
                           "alternate groups nested deeper than " + std::to_string(MAX_NESTING)};
            return;
        }
        Token t{Token::T::Alt};
        for (;;) {
            t.alts.push_back(parse_seq(depth + 1));
            if (fault_) return;
            if (i_ >= p_.size()) {
                fault_ = Fault{GlobError::Kind::UnclosedAlternates, "unclosed alternate group; missing '}'"};
                return;
            }
            // Without a fault, parse_seq returned either at the end of input, handled above, or at
            // a ',' or '}', so this one byte settles whether the loop goes on.
            if (p_[i_++] == '}') break;  // else ','
        }
        seq.push_back(std::move(t));
    }

    std::string_view p_;
    size_t i_ = 0;
    std::optional<Fault> fault_;
};

// Everything but ASCII letters, digits and '_' is written as two hex digits, '.' as \x2e for one,
// so no byte can act as a regex operator, neither outside nor inside brackets.
void append_byte(std::string& re, uint8_t b) {
    static constexpr char HEX[] = "0123456789abcdef";
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_') {
        re.push_back(static_cast<char>(b));
        return;
    }
    re += "\\x";
    re.push_back(HEX[b >> 4]);
    re.push_back(HEX[b & 15]);
}

// Writes the set as runs of neighbouring bytes: a, b, c and x give [a-cx]. Negation is already
// worked into the bits, so the brackets are not negated. `cls` is a copy because the '/' rule
// changes it.
void append_class(std::string& re, std::bitset<256> cls, GlobMode mode) {
    if (mode == GlobMode::Path) cls.reset('/');
    if (cls.none()) {
        re += "[^\\x00-\\xff]";  // matches nothing
        return;
    }
    re.push_back('[');
    for (unsigned b = 0; b < 256;) {
        if (!cls.test(b)) {
            ++b;
            continue;
        }
        unsigned e = b;
        while (e + 1 < 256 && cls.test(e + 1)) ++e;
        append_byte(re, static_cast<uint8_t>(b));
        if (e > b) {
            re.push_back('-');
            append_byte(re, static_cast<uint8_t>(e));
        }
        b = e + 1;
    }
    re.push_back(']');
}

void append_regex(std::string& re, const Seq& seq, GlobMode mode) {
    const bool path = mode == GlobMode::Path;
    for (const Token& t : seq) {
        switch (t.t) {
            case Token::T::Lit: append_byte(re, t.byte); break;
            case Token::T::Any: re += path ? "[^/]" : "."; break;
            case Token::T::Star: re += path ? "[^/]*" : ".*"; break;
            case Token::T::RecAll: re += ".*"; break;
            case Token::T::RecPrefix: re += "(?:.*/)?"; break;
            case Token::T::RecSuffix: re += "/.*"; break;
            case Token::T::RecMiddle: re += "/(?:.*/)?"; break;
            case Token::T::Class: append_class(re, t.cls, mode); break;
            case Token::T::Alt:
                re += "(?:";
                for (size_t k = 0; k < t.alts.size(); ++k) {
                    if (k > 0) re.push_back('|');
                    append_regex(re, t.alts[k], mode);
                }
                re.push_back(')');
                break;
        }
    }
}

// Every string the sequence matches, when it is made of literals and alternatives only and has few.
bool expand_literals(const Seq& seq, std::vector<std::string>& out) {
    // Starting from one empty string makes the empty pattern a literal that matches the empty
    // input. Each group then multiplies the list: "a{b,c}{d,e}" grows from 1 to 2 to 4 strings.
    // When the result is false, `out` holds leftovers.
    out.assign(1, std::string());
    for (const Token& t : seq) {
        if (t.t == Token::T::Lit) {
            for (auto& s : out) s.push_back(static_cast<char>(t.byte));
            continue;
        }
        if (t.t != Token::T::Alt) return false;
        std::vector<std::string> options, part;
        for (const Seq& alt : t.alts) {
            if (!expand_literals(alt, part)) return false;
            options.insert(options.end(), part.begin(), part.end());
        }
        // Tested before the product is built, so a row of groups cannot blow up the memory: seven
        // groups of two would make 128 strings and are refused at the seventh.
        if (out.size() * options.size() > MAX_LITERAL_EXPANSION) return false;
        std::vector<std::string> next;
        next.reserve(out.size() * options.size());
        for (const auto& head : out)
            for (const auto& tail : options) next.push_back(head + tail);
        out = std::move(next);
    }
    return true;
}

// "lit*" or "*lit": the pattern's fixed part and where it sits.
struct Affix {
    std::string text;
    int pattern = 0;
};

// The range is half open, and an empty one counts as literal; that is how a lone "*" qualifies as
// a prefix pattern with empty text.
bool all_literal(const Seq& seq, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
        if (seq[k].t != Token::T::Lit) return false;
    return true;
}

std::string literal_text(const Seq& seq, size_t from, size_t to) {
    std::string out;
    for (size_t k = from; k < to; ++k) out.push_back(static_cast<char>(seq[k].byte));
    return out;
}

// The longest run of literal bytes every match must contain; empty when there is none.
std::string required_literal(const Seq& seq) {
    std::string best, run;
    for (const Token& t : seq) {
        if (t.t == Token::T::Lit) {
            run.push_back(static_cast<char>(t.byte));
            continue;
        }
        if (run.size() > best.size()) best = run;
        run.clear();
    }
    return run.size() > best.size() ? run : best;
}

// The transparent hash lets find() take a string_view, so a lookup builds no std::string.
struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Shared by the set and the single fallback regexes, so that both read an input the same way.
RE2::Options regex_options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);  // one byte, one character: names need not be UTF-8
    o.set_dot_nl(true);                            // names may hold line breaks
    o.set_case_sensitive(true);
    o.set_log_errors(false);
    o.set_max_mem(SET_MAX_MEM);
    return o;
}

}  // namespace

// Patterns are sorted into the cheapest form that decides them: whole literals (hash lookup), a literal
// prefix or suffix around one star (compare), and the rest (one regex set).
struct GlobSet::Impl {
    GlobMode mode = GlobMode::Name;
    size_t count = 0;
    // Expanded text to the indices of the patterns that produce it, in ascending order; two
    // patterns may expand to the same string.
    std::unordered_map<std::string, std::vector<int>, ViewHash, std::equal_to<>> literals;
    // Bit min(length, 63) set for each literal: most names are turned away without hashing them.
    uint64_t literal_lengths = 0;
    std::vector<Affix> prefixes;  // "lit*"
    std::vector<Affix> suffixes;  // "*lit"
    std::vector<std::string> regexes;  // anchored by the set, not by the text
    // `regexes`, `regex_pattern` and `required` run in parallel and in the order of the set's Add
    // calls, so an index reported by the set is valid in all three.
    std::vector<int> regex_pattern;    // set index -> pattern index
    std::vector<std::string> required;  // per regex: a literal its matches contain
    bool always_regex = false;          // some regex has no such literal, or there are too many
    std::unique_ptr<RE2::Set> set;      // absent when no pattern needs a regex

    // One regex per set entry, built only if the set's DFA ever gives up on an input.
    mutable std::once_flag fallback_once;
    mutable std::vector<std::unique_ptr<RE2>> fallback;

    // With the literals "a.txt" and "Makefile" only bits 5 and 8 are set, and a name of 7 bytes is
    // turned away. Lengths from 63 up share the top bit, which also keeps the shift below the
    // word's 64 bits.
    bool may_be_literal(std::string_view input) const {
        return (literal_lengths >> std::min<size_t>(input.size(), 63)) & 1;
    }
    // A star of a path set stops at '/'.
    bool star_fits(std::string_view part) const {
        return mode == GlobMode::Name || part.find('/') == std::string_view::npos;
    }
    bool prefix_matches(const Affix& a, std::string_view input) const {
        return input.size() >= a.text.size() && input.compare(0, a.text.size(), a.text) == 0 &&
               star_fits(input.substr(a.text.size()));
    }
    // The size test must come first: for an input shorter than the text the subtraction below
    // would wrap around.
    bool suffix_matches(const Affix& a, std::string_view input) const {
        return input.size() >= a.text.size() &&
               input.compare(input.size() - a.text.size(), a.text.size(), a.text) == 0 &&
               star_fits(input.substr(0, input.size() - a.text.size()));
    }

    // A false answer is final: each regex then has a literal that its matches must contain, and
    // none of them occurs in the input. True only means that the set has to be asked.
    bool regex_may_match(std::string_view input) const {
        if (!set) return false;
        if (always_regex) return true;
        for (const auto& r : required)
            if (input.find(r) != std::string_view::npos) return true;
        return false;
    }

    // Const matching may run on several threads at once; call_once has one of them fill the list
    // while the others wait for it.
    const std::vector<std::unique_ptr<RE2>>& singles() const {
        std::call_once(fallback_once, [this] {
            for (const auto& r : regexes) fallback.push_back(std::make_unique<RE2>(r, regex_options()));
        });
        return fallback;
    }

    // Set indices matching input, or false when none does.
    bool match_regexes(std::string_view input, std::vector<int>* hits) const {
        if (!regex_may_match(input)) return false;
        RE2::Set::ErrorInfo info{RE2::Set::kNoError};
        const re2::StringPiece text(input.data(), input.size());
        if (set->Match(text, hits, &info)) return true;
        // Match returns false both for no match and for a search it had to give up; only the error
        // kind tells them apart.
        if (info.kind == RE2::Set::kNoError) return false;
        // The DFA ran out of memory on this input: ask each regex alone (RE2 falls back to its NFA).
        bool any = false;
        const auto& rs = singles();
        for (size_t k = 0; k < rs.size(); ++k) {
            // FullMatch anchors at both ends, as ANCHOR_BOTH does for the set, since the regex
            // text itself has no anchors.
            if (!RE2::FullMatch(text, *rs[k])) continue;
            any = true;
            if (!hits) return true;
            hits->push_back(static_cast<int>(k));
        }
        return any;
    }
};

std::string GlobError::text() const {
    if (kind == Kind::SetFailed) return description;
    return "error parsing glob '" + pattern + "': " + description;
}

// Only parses, so a pattern that passes here can still fail in compile() with SetFailed. The index
// is 0 as there is just the one pattern.
std::optional<GlobError> GlobSet::check(std::string_view pattern) {
    Seq seq;
    if (auto fault = Parser(pattern).run(seq))
        return GlobError{fault->kind, size_t{0}, std::string(pattern), std::move(fault->description)};
    return std::nullopt;
}

// Each pattern ends up in exactly one form, tried from cheapest to costliest. The first pattern
// that does not parse fails the whole call, and an empty list gives a set without an Impl, which
// the other methods check for.
Result<GlobSet, GlobError> GlobSet::compile(const std::vector<std::string>& patterns, GlobMode mode) {
    if (patterns.empty()) return GlobSet();
    auto impl = std::make_shared<Impl>();
    impl->mode = mode;
    impl->count = patterns.size();
    std::vector<std::string> expanded;
    for (size_t k = 0; k < patterns.size(); ++k) {
        const int index = static_cast<int>(k);
        Seq seq;
        if (auto fault = Parser(patterns[k]).run(seq))
            return Err{GlobError{fault->kind, k, patterns[k], std::move(fault->description)}};
        if (expand_literals(seq, expanded)) {
            for (auto& s : expanded) {
                // The length has to be read before the next statement moves the string into the
                // map.
                impl->literal_lengths |= uint64_t{1} << std::min<size_t>(s.size(), 63);
                auto& idx = impl->literals[std::move(s)];
                // "{a,a}" expands to the same string twice. Indices arrive in ascending order, so
                // comparing with the last one is enough to keep them unique.
                if (idx.empty() || idx.back() != index) idx.push_back(index);
            }
            continue;
        }
        const size_t n = seq.size();
        // "lib*" is filed here with the text "lib", and "*" alone with an empty text, which leaves
        // the whole input to star_fits.
        if (n >= 1 && seq[n - 1].t == Token::T::Star && all_literal(seq, 0, n - 1)) {
            impl->prefixes.push_back(Affix{literal_text(seq, 0, n - 1), index});
            continue;
        }
        if (n >= 2 && seq[0].t == Token::T::Star && all_literal(seq, 1, n)) {
            impl->suffixes.push_back(Affix{literal_text(seq, 1, n), index});
            continue;
        }
        std::string re;
        append_regex(re, seq, mode);
        impl->regexes.push_back(std::move(re));
        impl->regex_pattern.push_back(index);
        impl->required.push_back(required_literal(seq));
        // A single regex without a required literal makes the prefilter useless for the set, as
        // that regex might match anything.
        if (impl->required.back().empty()) impl->always_regex = true;
    }
    if (impl->regexes.size() > MAX_PREFILTERED) impl->always_regex = true;
    if (!impl->regexes.empty()) {
        impl->set = std::make_unique<RE2::Set>(regex_options(), RE2::ANCHOR_BOTH);
        for (size_t k = 0; k < impl->regexes.size(); ++k) {
            std::string error;
            if (impl->set->Add(impl->regexes[k], &error) < 0)
                return Err{GlobError{GlobError::Kind::SetFailed, std::nullopt, std::string(),
                                     "cannot build glob set: " + error}};
        }
        // RE2::Set takes patterns only before Compile() and matches only after it, so this step
        // has to follow the last Add.
        if (!impl->set->Compile())
            return Err{GlobError{GlobError::Kind::SetFailed, std::nullopt, std::string(),
                                 "cannot build glob set: patterns exceed the matcher's memory limit"}};
    }
    return GlobSet(std::move(impl));
}

bool GlobSet::matches(std::string_view input) const {
    if (!impl_) return false;
    if (impl_->may_be_literal(input) && impl_->literals.find(input) != impl_->literals.end()) return true;
    for (const Affix& a : impl_->prefixes)
        if (impl_->prefix_matches(a, input)) return true;
    for (const Affix& a : impl_->suffixes)
        if (impl_->suffix_matches(a, input)) return true;
    return impl_->match_regexes(input, nullptr);
}

// Unlike matches(), this cannot stop at the first hit and asks every form. For "main.c" against
// "*.c", "main.c" and "m*" the literals give 1, the prefixes 2 and the suffixes 0, hence the sort
// at the end.
std::vector<int> GlobSet::which(std::string_view input) const {
    std::vector<int> out;
    if (!impl_) return out;
    if (impl_->may_be_literal(input))
        if (auto it = impl_->literals.find(input); it != impl_->literals.end()) out = it->second;
    for (const Affix& a : impl_->prefixes)
        if (impl_->prefix_matches(a, input)) out.push_back(a.pattern);
    for (const Affix& a : impl_->suffixes)
        if (impl_->suffix_matches(a, input)) out.push_back(a.pattern);
    // These are indices into the set, not pattern indices, and need regex_pattern to translate
    // them.
    std::vector<int> hits;
    if (impl_->match_regexes(input, &hits))
        for (int h : hits) out.push_back(impl_->regex_pattern[static_cast<size_t>(h)]);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Counts the patterns as given to compile(), repeats included, not the strings they expand to.
size_t GlobSet::size() const { return impl_ ? impl_->count : 0; }

GlobMode GlobSet::mode() const { return impl_ ? impl_->mode : GlobMode::Name; }

}  // namespace qorv
