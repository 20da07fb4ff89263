#include "SamplePages.h"

#include <cmath>
#include <cstdint>

namespace telvox::test {
namespace {

void Set(FaxPage& p, int x, int y)
{
    if (x < 0 || y < 0 || x >= p.width || y >= p.height)
        return;
    p.bits[y * p.BytesPerRow() + x / 8] = static_cast<char>(
        static_cast<unsigned char>(p.bits[y * p.BytesPerRow() + x / 8]) | (0x80 >> (x % 8)));
}

void Box(FaxPage& p, int x0, int y0, int w, int h)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            Set(p, x, y);
}

} // namespace

FaxPage SamplePage(int kind, bool fine)
{
    FaxPage p;
    p.width = 1728;
    p.height = fine ? 2200 : 1100;
    p.yDpi = fine ? 196.0F : 98.0F;
    p.bits.fill('\0', p.BytesPerRow() * p.height);
    const int scale = fine ? 2 : 1;
    std::uint32_t seed = 2463534242U + static_cast<std::uint32_t>(kind) * 7919U;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    switch (kind % 8) {
    case 0: // letter: lines of "words"
    case 4:
        for (int line = 0; line < 40; ++line) {
            int x = 120;
            const int y = 100 * scale / 2 + line * 24 * scale;
            while (x < 1600) {
                const int w = 20 + static_cast<int>(next() % 90);
                Box(p, x, y, w, 9 * scale);
                x += w + 14;
            }
        }
        break;
    case 1: // strokes
        for (int s = 0; s < 60; ++s) {
            const double a = (next() % 628) / 100.0;
            const int cx = static_cast<int>(next() % 1600) + 60;
            const int cy
                = static_cast<int>(next() % static_cast<std::uint32_t>(p.height - 100)) + 50;
            for (int t = 0; t < 300; ++t)
                Box(p, cx + static_cast<int>(t * std::cos(a + t / 60.0)),
                    cy + static_cast<int>(t * std::sin(a + t / 60.0)) * scale / 2, 3, 3);
        }
        break;
    case 2: // table
    case 6:
        for (int y = 200; y < p.height - 200; y += 60 * scale)
            Box(p, 100, y, 1528, 2);
        for (int x = 100; x <= 1628; x += 191)
            Box(p, x, 200, 2, p.height - 400);
        break;
    case 3: // dithered photograph
        for (int y = 300 * scale / 2; y < p.height - 300 * scale / 2; ++y)
            for (int x = 200; x < 1528; ++x) {
                const double v = 0.5 + 0.5 * std::sin(x / 90.0) * std::cos(y / (70.0 * scale));
                if ((next() % 1000) / 1000.0 < v)
                    Set(p, x, y);
            }
        break;
    default: // dense small print
        for (int y = 80; y < p.height - 80; y += 8 * scale)
            for (int x = 80; x < 1648; x += 6)
                if (next() % 3)
                    Box(p, x, y, 4, 5 * scale / 2 + 1);
        break;
    }
    return p;
}

} // namespace telvox::test
