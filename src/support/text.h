// Counted texts of code page 437 bytes with a fixed maximum length.
//
// Every text the door keeps has a stated maximum (255, 128, 50, ...). A value that would grow
// past it is cut at the maximum, never an error, so every cut the rules rely on happens by
// construction. Storage is inline: nothing here allocates, so texts are safe on the output path.
// Bytes are unsigned; compare character codes as 0 to 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kelbra {

template <std::size_t N>
struct Text {
    static_assert(N >= 1 && N <= 255, "a counted text holds at most 255 characters");
    static constexpr std::size_t kMax = N;

    uint8_t len = 0;
    uint8_t data[N] = {};

    constexpr Text() = default;
    Text(const char* s) { Assign(s); }  // NOLINT: texts are built from literals everywhere
    Text(std::string_view s) { Assign(s); }
    template <std::size_t M>
    Text(const Text<M>& other) {  // NOLINT
        Assign(other.View());
    }

    template <std::size_t M>
    Text& operator=(const Text<M>& other) {
        Assign(other.View());
        return *this;
    }
    Text& operator=(std::string_view s) {
        Assign(s);
        return *this;
    }
    Text& operator=(const char* s) {
        Assign(s);
        return *this;
    }

    void Assign(std::string_view s) {
        std::size_t n = s.size() < N ? s.size() : N;
        // memmove: the source may be this text itself (a cut copy of its own prefix).
        if (n) std::memmove(data, s.data(), n);  // an empty view may have no data at all
        len = static_cast<uint8_t>(n);
    }
    void Assign(const char* s) { Assign(std::string_view(s ? s : "")); }
    void Assign(const uint8_t* bytes, std::size_t n) {
        Assign(std::string_view(reinterpret_cast<const char*>(bytes), n));
    }

    void Clear() { len = 0; }
    void Append(std::string_view s) {
        std::size_t room = N - len;
        std::size_t n = s.size() < room ? s.size() : room;
        if (n) std::memmove(data + len, s.data(), n);
        len = static_cast<uint8_t>(len + n);
    }
    void Append(const char* s) { Append(std::string_view(s ? s : "")); }
    template <std::size_t M>
    void Append(const Text<M>& other) {
        Append(other.View());
    }
    void Append(char c) { AppendByte(static_cast<uint8_t>(c)); }
    void AppendByte(uint8_t c) {
        if (len < N) data[len++] = c;
    }
    Text& operator+=(std::string_view s) {
        Append(s);
        return *this;
    }
    template <std::size_t M>
    Text& operator+=(const Text<M>& other) {
        Append(other.View());
        return *this;
    }
    Text& operator+=(char c) {
        Append(c);
        return *this;
    }

    // Keeps the first n characters (n above the length changes nothing).
    void Cut(std::size_t n) {
        if (n < len) len = static_cast<uint8_t>(n);
    }
    // Removes count characters starting at 0-based position pos.
    void Erase(std::size_t pos, std::size_t count = 255) {
        if (pos >= len) return;
        if (count > len - pos) count = len - pos;
        std::memmove(data + pos, data + pos + count, len - pos - count);
        len = static_cast<uint8_t>(len - count);
    }
    // Inserts s before 0-based position pos; what would pass the maximum is cut from the end.
    void Insert(std::size_t pos, std::string_view s) {
        if (pos > len) pos = len;
        uint8_t tmp[N];
        std::size_t tail = len - pos;
        std::memcpy(tmp, data + pos, tail);
        len = static_cast<uint8_t>(pos);
        Append(s);
        Append(std::string_view(reinterpret_cast<const char*>(tmp), tail));
    }

    std::size_t Size() const { return len; }
    bool Empty() const { return len == 0; }
    uint8_t operator[](std::size_t i) const { return data[i]; }
    uint8_t& operator[](std::size_t i) { return data[i]; }
    uint8_t Last() const { return len ? data[len - 1] : 0; }

    std::string_view View() const {
        // len never passes N; saying so lets the optimiser see copies stay in bounds.
        return std::string_view(reinterpret_cast<const char*>(data), len < N ? len : N);
    }
    std::string Str() const { return std::string(View()); }
    const uint8_t* Bytes() const { return data; }

    friend bool operator==(const Text& a, std::string_view b) { return a.View() == b; }
    template <std::size_t M>
    friend bool operator==(const Text& a, const Text<M>& b) {
        return a.View() == b.View();
    }
};

// The first n characters of s (all of it when it is shorter).
inline std::string_view Cut(std::string_view s, std::size_t n) {
    return s.size() > n ? s.substr(0, n) : s;
}

// Common capacities.
using Text255 = Text<255>;
using Text128 = Text<128>;
using Text80 = Text<80>;
using Text64 = Text<64>;
using Text50 = Text<50>;

}  // namespace kelbra
