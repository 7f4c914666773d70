/*
 * Walks UTF-8 text one sequence at a time to count it, cut it or repair it. The public functions
 * rely on sequenceLength() and step over one byte when it returns 0, so their loops advance on
 * malformed input too. Such a byte counts as one unit, which matches the U+FFFD that validUtf8()
 * puts in its place.
 */
#include "auth/utf16_units.h"

namespace orbeka::auth {
namespace {

// Bytes of the well-formed UTF-8 sequence starting at `i`, or 0 when it is not one.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // These bound the second byte only. The narrower ranges exclude overlong forms after E0 and
    // F0, and values above U+10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below; a sequence cut off by the end of the text is malformed.
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = sequenceLength(utf8, i);
        units += n == 4 ? 2 : 1;
        i += n == 0 ? 1 : n;
    }
    return units;
}

std::vector<std::string> splitByUtf16Units(std::string_view utf8, std::size_t maxUnits) {
    std::vector<std::string> pieces(1);
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t n = sequenceLength(utf8, i);
        const std::size_t width = n == 4 ? 2 : 1;
        if (n == 0) n = 1;
        // With a limit of 3, "ab" followed by an emoji needs 2 + 2 units, so the emoji starts a
        // new piece. `maxUnits` must be at least 2, or a character needing two units still goes in
        // whole and exceeds it.
        if (units + width > maxUnits) {
            pieces.emplace_back();
            units = 0;
        }
        pieces.back().append(utf8.substr(i, n));
        units += width;
        i += n;
    }
    return pieces;
}

std::string validUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequenceLength(bytes, i);
        if (n == 0) {
            // U+FFFD takes three bytes, so the result can outgrow the reserved size.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace orbeka::auth
