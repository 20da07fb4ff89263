#pragma once

#include "outside/telvox/TiffPages.h"

namespace telvox::test {

/// A deterministic fax page with the kinds of content the eight standard test charts hold
/// (typed text, handwriting-like strokes, tables, a dithered photograph, dense small print),
/// chosen by kind 0 to 7. fine: 204 x 196 dpi, else 204 x 98. 1728 pixels wide, A4 long.
FaxPage SamplePage(int kind, bool fine = true);

} // namespace telvox::test
