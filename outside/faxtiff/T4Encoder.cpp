#include "outside/faxtiff/T4Encoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace faxtiff {
namespace {

struct Code {
    uint16_t bits = 0;
    uint8_t length = 0;
};

// Codes are written as the standard prints them, and turned into bits at compile time.
consteval Code C(const char* text)
{
    Code code;
    for (; *text; ++text) {
        code.bits = static_cast<uint16_t>((code.bits << 1) | (*text == '1' ? 1 : 0));
        ++code.length;
    }
    return code;
}

// Terminating codes, runs 0 to 63.
constexpr Code kWhiteTerminating[64] = { C("00110101"), C("000111"), C("0111"), C("1000"),
    C("1011"), C("1100"), C("1110"), C("1111"), C("10011"), C("10100"), C("00111"), C("01000"),
    C("001000"), C("000011"), C("110100"), C("110101"), C("101010"), C("101011"), C("0100111"),
    C("0001100"), C("0001000"), C("0010111"), C("0000011"), C("0000100"), C("0101000"),
    C("0101011"), C("0010011"), C("0100100"), C("0011000"), C("00000010"), C("00000011"),
    C("00011010"), C("00011011"), C("00010010"), C("00010011"), C("00010100"), C("00010101"),
    C("00010110"), C("00010111"), C("00101000"), C("00101001"), C("00101010"), C("00101011"),
    C("00101100"), C("00101101"), C("00000100"), C("00000101"), C("00001010"), C("00001011"),
    C("01010010"), C("01010011"), C("01010100"), C("01010101"), C("00100100"), C("00100101"),
    C("01011000"), C("01011001"), C("01011010"), C("01011011"), C("01001010"), C("01001011"),
    C("00110010"), C("00110011"), C("00110100") };

constexpr Code kBlackTerminating[64] = { C("0000110111"), C("010"), C("11"), C("10"), C("011"),
    C("0011"), C("0010"), C("00011"), C("000101"), C("000100"), C("0000100"), C("0000101"),
    C("0000111"), C("00000100"), C("00000111"), C("000011000"), C("0000010111"), C("0000011000"),
    C("0000001000"), C("00001100111"), C("00001101000"), C("00001101100"), C("00000110111"),
    C("00000101000"), C("00000010111"), C("00000011000"), C("000011001010"), C("000011001011"),
    C("000011001100"), C("000011001101"), C("000001101000"), C("000001101001"), C("000001101010"),
    C("000001101011"), C("000011010010"), C("000011010011"), C("000011010100"), C("000011010101"),
    C("000011010110"), C("000011010111"), C("000001101100"), C("000001101101"), C("000011011010"),
    C("000011011011"), C("000001010100"), C("000001010101"), C("000001010110"), C("000001010111"),
    C("000001100100"), C("000001100101"), C("000001010010"), C("000001010011"), C("000000100100"),
    C("000000110111"), C("000000111000"), C("000000100111"), C("000000101000"), C("000001011000"),
    C("000001011001"), C("000000101011"), C("000000101100"), C("000001011010"), C("000001100110"),
    C("000001100111") };

// Make-up codes, runs 64 to 1728 in steps of 64.
constexpr Code kWhiteMakeUp[27] = { C("11011"), C("10010"), C("010111"), C("0110111"),
    C("00110110"), C("00110111"), C("01100100"), C("01100101"), C("01101000"), C("01100111"),
    C("011001100"), C("011001101"), C("011010010"), C("011010011"), C("011010100"), C("011010101"),
    C("011010110"), C("011010111"), C("011011000"), C("011011001"), C("011011010"), C("011011011"),
    C("010011000"), C("010011001"), C("010011010"), C("011000"), C("010011011") };

constexpr Code kBlackMakeUp[27] = { C("0000001111"), C("000011001000"), C("000011001001"),
    C("000001011011"), C("000000110011"), C("000000110100"), C("000000110101"), C("0000001101100"),
    C("0000001101101"), C("0000001001010"), C("0000001001011"), C("0000001001100"),
    C("0000001001101"), C("0000001110010"), C("0000001110011"), C("0000001110100"),
    C("0000001110101"), C("0000001110110"), C("0000001110111"), C("0000001010010"),
    C("0000001010011"), C("0000001010100"), C("0000001010101"), C("0000001011010"),
    C("0000001011011"), C("0000001100100"), C("0000001100101") };

// Make-up codes shared by both colours, runs 1792 to 2560, for lines wider than A4.
constexpr Code kWideMakeUp[13] = { C("00000001000"), C("00000001100"), C("00000001101"),
    C("000000010010"), C("000000010011"), C("000000010100"), C("000000010101"), C("000000010110"),
    C("000000010111"), C("000000011100"), C("000000011101"), C("000000011110"), C("000000011111") };

constexpr Code kPass = C("0001");
constexpr Code kHorizontal = C("001");
// Vertical modes by b1 - a1 + 3: VR3, VR2, VR1, V0, VL1, VL2, VL3.
constexpr Code kVertical[7]
    = { C("0000011"), C("000011"), C("011"), C("1"), C("010"), C("000010"), C("0000010") };
constexpr Code kEol = C("000000000001");

// Bits are gathered in a word and stored four bytes at a time; each row makes room first for
// the most it can code, so single codes never check the buffer.
class BitWriter {
public:
    explicit BitWriter(size_t expected) { m_out.reserve(expected); }

    /// Room for one more row of the given width: at most a code of 13 + 12 bits for every
    /// pixel change, each of which needs a pixel, plus EOL, tag and fill.
    void ReserveRow(int width)
    {
        const size_t needed = m_used + 4 * static_cast<size_t>(width) + 64;
        if (needed > m_out.size())
            m_out.resize(std::max(needed, m_out.size() * 2));
    }

    void Put(Code code)
    {
        m_acc = (m_acc << code.length) | code.bits;
        m_count += code.length;
        if (m_count >= 32) {
            m_count -= 32;
            const auto word = static_cast<uint32_t>(m_acc >> m_count);
            const uint32_t bigEndian
                = std::endian::native == std::endian::little ? std::byteswap(word) : word;
            std::memcpy(m_out.data() + m_used, &bigEndian, sizeof bigEndian);
            m_used += 4;
        }
    }

    /// Zero bits so that the next EOL ends on a byte boundary.
    void FillBeforeEol()
    {
        const int fill = (8 - (m_count + kEol.length) % 8) % 8;
        if (fill > 0)
            Put({ 0, static_cast<uint8_t>(fill) });
    }

    QByteArray Finish()
    {
        // The last bits, padded with zeros to a whole byte.
        if (m_count % 8 != 0)
            Put({ 0, static_cast<uint8_t>(8 - m_count % 8) });
        while (m_count > 0) {
            m_count -= 8;
            m_out[m_used++] = static_cast<char>(m_acc >> m_count);
        }
        return QByteArray(m_out.data(), static_cast<qsizetype>(m_used));
    }

private:
    std::vector<char> m_out;
    size_t m_used = 0;
    uint64_t m_acc = 0;
    int m_count = 0; // bits in m_acc not yet stored; always below 32 between calls
};

void PutRun(BitWriter& out, int run, bool black)
{
    while (run >= 2560 + 64) {
        out.Put(kWideMakeUp[12]);
        run -= 2560;
    }
    if (run >= 64) {
        const int makeUp = run / 64;
        if (makeUp > 27)
            out.Put(kWideMakeUp[makeUp - 28]);
        else
            out.Put(black ? kBlackMakeUp[makeUp - 1] : kWhiteMakeUp[makeUp - 1]);
        run -= makeUp * 64;
    }
    out.Put(black ? kBlackTerminating[run] : kWhiteTerminating[run]);
}

// A row as its changing elements: the positions whose pixel differs from the one before
// (the pixel before the row counts as white), found a word at a time. Even entries turn
// black, odd ones white. The list ends with copies of the width, so a search past the last
// change finds the end of the row.
class Changes {
public:
    explicit Changes(int width)
        : m_width(width)
        , m_bytes(static_cast<size_t>((width + 63) / 64) * 8, 0)
        , m_positions(static_cast<size_t>(width) + 1 + kEnds, width)
    {
    }

    void Load(const unsigned char* bits)
    {
        const size_t bytes = static_cast<size_t>((m_width + 7) / 8);
        std::memcpy(m_bytes.data(), bits, bytes);
        // Pixels past the width are white, and never a change.
        if (m_width % 8 != 0)
            m_bytes[bytes - 1] &= static_cast<unsigned char>(0xFF00U >> (m_width % 8));
        int count = 0;
        uint64_t before = 0; // the last pixel of the previous word
        for (int x = 0; x < m_width; x += 64) {
            uint64_t word;
            std::memcpy(&word, m_bytes.data() + x / 8, sizeof word);
            word = std::byteswap(word);
            uint64_t differs = word ^ ((word >> 1) | (before << 63));
            before = word & 1;
            while (differs != 0) {
                const int offset = std::countl_zero(differs);
                m_positions[static_cast<size_t>(count++)] = x + offset;
                differs ^= (1ULL << 63) >> offset;
            }
        }
        // A row ending black turns white at the width itself: that is no change.
        if (count > 0 && m_positions[static_cast<size_t>(count - 1)] >= m_width)
            --count;
        std::fill_n(m_positions.begin() + count, kEnds, m_width);
        m_count = count;
    }

    int Count() const { return m_count; }
    int operator[](int i) const { return m_positions[static_cast<size_t>(i)]; }

private:
    static constexpr int kEnds = 4;
    int m_width;
    std::vector<unsigned char> m_bytes;
    std::vector<int> m_positions;
    int m_count = 0;
};

void CodeOneDimensional(BitWriter& out, const Changes& row, int width)
{
    int a0 = 0;
    for (int i = 0; a0 < width; ++i) {
        const int a1 = row[i];
        PutRun(out, a1 - a0, i % 2 == 1);
        a0 = a1;
    }
}

void CodeTwoDimensional(BitWriter& out, const Changes& row, const Changes& reference, int width)
{
    // a0 starts as an imaginary white pixel before the row; a1 is row[i], the first change
    // after a0, so a0 is white exactly when i is even. b1 is the first change of the
    // reference after a0 with a1's colour (the same parity), b2 the one after it.
    int a0 = -1;
    int i = 0;
    int after = 0; // the first change of the reference after a0
    for (;;) {
        while (reference[after] <= a0)
            ++after;
        const int j = after + ((after ^ i) & 1);
        const int a1 = row[i];
        const int b1 = reference[j];
        const int b2 = reference[j + 1];
        if (b2 < a1) {
            out.Put(kPass);
            a0 = b2;
        } else if (const int d = b1 - a1; d >= -3 && d <= 3) {
            out.Put(kVertical[d + 3]);
            a0 = a1;
            ++i;
        } else {
            // Horizontal mode: the run from a0 and the one after it.
            const int a2 = row[i + 1];
            const bool black = i % 2 == 1;
            out.Put(kHorizontal);
            PutRun(out, a1 - std::max(a0, 0), black);
            PutRun(out, a2 - a1, !black);
            a0 = a2;
            i += 2;
        }
        if (a0 >= width)
            break;
    }
}

} // namespace

QByteArray EncodeT4TwoD(const unsigned char* bits, int width, int height, int bytesPerRow, int k)
{
    if (width <= 0 || height <= 0)
        return {};
    k = std::max(k, 1);
    BitWriter out(static_cast<size_t>(height) * 16);
    Changes rows[2] { Changes(width), Changes(width) };
    int current = 0;
    for (int y = 0; y < height; ++y) {
        Changes& row = rows[current];
        const Changes& reference = rows[1 - current];
        row.Load(bits + static_cast<ptrdiff_t>(y) * bytesPerRow);
        out.ReserveRow(width);
        out.FillBeforeEol();
        out.Put(kEol);
        const bool oneDimensional = y % k == 0;
        out.Put({ static_cast<uint16_t>(oneDimensional ? 1 : 0), 1 });
        if (oneDimensional)
            CodeOneDimensional(out, row, width);
        else
            CodeTwoDimensional(out, row, reference, width);
        current = 1 - current;
    }
    return out.Finish();
}

} // namespace faxtiff
