// Finding registry names case-insensitively without making folded copies of them.
//
// Names compare as PLAT_FoldCase folds each character; ASCII, nearly every name, is folded
// inline. The index holds only a hash of the folded name and a position; the caller keeps
// the names and confirms a candidate, so an index costs no string of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace platform::detail {

inline wchar_t FoldChar(wchar_t c) {
    if (c < 0x80) return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
    return PLAT_FoldCase(c);
}
// A byte of a name read straight from a file's bytes; only ASCII names are read that way.
inline wchar_t AsWide(char c) { return static_cast<wchar_t>(static_cast<unsigned char>(c)); }
inline wchar_t AsWide(wchar_t c) { return c; }
inline wchar_t FoldChar(char c) { return FoldChar(AsWide(c)); }

// Either side may be wide text or ASCII bytes: a name read from the file compares with one
// asked for by wide name exactly as two wide names would.
template <class A, class B>
bool EqualsFolded(std::basic_string_view<A> a, std::basic_string_view<B> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsWide(a[i]) != AsWide(b[i]) && FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
}
inline bool EqualsFolded(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
}

// Names hash eight folded characters at a time. ASCII characters go into a word as its
// bytes, whether they come as wide characters or as a file's bytes (folded eight at once), so
// that a key read from the bytes hashes as the same name asked for by wide name. A group that
// holds anything else is mixed character by character.
constexpr std::uint64_t kFoldedHashStart = 0xcbf29ce484222325u;

// The first `count` (at most 8) characters of an ASCII name read from a file's bytes.
inline std::uint64_t FoldedWord(const char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    // 'a'..'z' to 'A'..'Z' in every byte: the high bit of (b + 0x1F) is set from 'a' up, of
    // (b + 0x05) from '{' up; no byte carries into the next, all being below 0x80.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    const std::uint64_t lower = (word + 0x1F * kOnes) & ~(word + 0x05 * kOnes) & (0x80 * kOnes);
    return word ^ (lower >> 2);
}
inline std::uint64_t FoldedWord(const wchar_t* text, std::size_t count) {
    std::uint64_t packed = 0;
    std::uint64_t mixed = 0;
    bool ascii = true;
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<std::uint32_t>(FoldChar(text[i]));
        ascii = ascii && c < 0x80;
        packed |= std::uint64_t{c & 0x7F} << (8 * i);
        mixed = (mixed ^ c) * 0x100000001b3u;
    }
    return ascii ? packed : mixed;
}
inline std::uint64_t FoldedHashMix(std::uint64_t state, std::uint64_t word) {
    state = (state ^ word) * 0x9E3779B97F4A7C15u;
    return state ^ (state >> 29);
}
// The hash of a name of `length` characters: `state` after its whole groups, `rest` the word
// of the characters after them.
inline std::uint64_t FoldedHashEnd(std::uint64_t state, std::uint64_t rest, std::size_t length) {
    return FoldedHashMix(state, rest ^ (std::uint64_t{length} << 56));
}
template <class Char>
std::uint64_t FoldedHash(std::basic_string_view<Char> name) {
    std::uint64_t state = kFoldedHashStart;
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) state = FoldedHashMix(state, FoldedWord(name.data() + i, 8));
    return FoldedHashEnd(state, FoldedWord(name.data() + i, name.size() - i), name.size());
}
inline std::uint64_t FoldedHash(std::wstring_view name) { return FoldedHash<wchar_t>(name); }

// Positions by folded-name hash: open addressing, linear probing, at most half full (up to
// 2^31 slots, far beyond any registry file).
class FoldedNameIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    bool Empty() const { return m_count == 0; }
    void Clear() {
        m_slots.clear();
        m_count = 0;
    }
    void Reserve(std::size_t count) {
        if (2 * count > m_slots.size()) Rehash(2 * count);
    }

    // The position of this hash that `matches(position)` confirms, or kNone.
    template <class Matches>
    std::uint32_t Find(std::uint64_t hash, Matches&& matches) const {
        if (m_slots.empty()) return kNone;
        const std::size_t mask = m_slots.size() - 1;
        const std::uint32_t tag = Tag(hash);
        for (std::size_t i = Home(tag);; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (slot.position == kNone) return kNone;
            if (slot.tag == tag && matches(slot.position)) return slot.position;
        }
    }

    // The caller has made sure that no position of the same name is in.
    void Insert(std::uint64_t hash, std::uint32_t position) {
        if (2 * (m_count + 1) > m_slots.size()) Rehash(2 * (m_count + 1));
        Place(Tag(hash), position);
        ++m_count;
    }

private:
    // Eight bytes, so that the table of a large registry stays in the cache: 32 bits of the
    // mixed hash tell nearly all names apart before the caller compares them, and their
    // top bits choose the slot.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t position = kNone;
    };
    // The hash's low bits may spread badly over names that differ only in their last
    // characters: the product's upper half does not.
    static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>((hash * 0x9E3779B97F4A7C15u) >> 32); }
    std::size_t Home(std::uint32_t tag) const { return tag >> m_shift; }

    void Place(std::uint32_t tag, std::uint32_t position) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = Home(tag);
        while (m_slots[i].position != kNone) i = (i + 1) & mask;
        m_slots[i] = Slot{tag, position};
    }

    void Rehash(std::size_t least) {
        std::size_t size = 16;
        m_shift = 28;
        while (size < least) {
            size *= 2;
            --m_shift;
        }
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(size, Slot{});
        for (const Slot& slot : old) {
            if (slot.position != kNone) Place(slot.tag, slot.position);
        }
    }

    std::vector<Slot> m_slots;  // a power of two in size once anything is in
    std::size_t m_count = 0;
    int m_shift = 28;  // 32 - log2 of the number of slots
};

}  // namespace platform::detail
