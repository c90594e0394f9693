#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <initializer_list>

// A set of byte values, one bit per value.
class ByteSet {
public:
    ByteSet() = default;
    ByteSet(std::initializer_list<unsigned char> members);
    void insert(unsigned char b) { m_bits[b >> 6] |= uint64_t(1) << (b & 63); }
    bool contains(unsigned char b) const { return (m_bits[b >> 6] >> (b & 63)) & 1; }

private:
    std::array<uint64_t, 4> m_bits{};
};

// Entry i is the upper-case form of byte i in the code page; built at module start.
extern const std::array<unsigned char, 256> &UpperTable;

class TStringManager {
public:
    // Pads Text with Fill to |Width| bytes: at the end for a positive Width, in
    // front for a negative one. Never shortens.
    QByteArray PadString(const QByteArray &Text, int16_t Width, char Fill) const;
    // The byte at the 1-based Index, 0 outside Text.
    char CharAt(const QByteArray &Text, int32_t Index) const;
    // Text without the members of Chars, upper-cased through UpperTable when asked.
    QByteArray StripChars(const QByteArray &Text, const ByteSet &Chars, bool MapUpper) const;
};

// The single instance, created at module start and freed at program end.
extern TStringManager *const StringManager;
