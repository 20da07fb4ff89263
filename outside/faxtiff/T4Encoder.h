#pragma once

#include <QByteArray>

/// CCITT T.4 two-dimensional (MR) coding of bilevel pages, as fax machines send them and TIFF
/// Class F stores them: an EOL before every row, a tag bit after it (1 = the row is coded
/// one-dimensionally), every k-th row coded one-dimensionally, fill bits so that each EOL
/// ends on a byte boundary, no RTC at the end. Rows are found by whole words rather than by
/// pixels, so a page of text codes in a fraction of a millisecond.
namespace faxtiff {

/// Codes height rows of width pixels (rows of bytesPerRow bytes, most significant bit first,
/// 1 = black). k is the number of rows per one-dimensionally coded row: 2 at standard
/// resolution, 4 at fine. Safe to call on several threads at once.
QByteArray EncodeT4TwoD(const unsigned char* bits, int width, int height, int bytesPerRow, int k);

} // namespace faxtiff
