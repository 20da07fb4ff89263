#pragma once

#include <QRect>
#include <vector>

/// Small user-interface services every window of the suite uses: twips, the hourglass pointer
/// and letting pending events run.
namespace platform::forms {

/// Sizes and positions are designed in twips: 1440 a logical inch, so 15 a pixel at the 96 dpi
/// the layouts were drawn at, and fewer at a higher logical DPI (10 at 144 dpi).
constexpr int kTwipsPerPixel = 15;

/// The primary screen's logical dots per inch; 96 without a screen (a console program).
double LogicalDpi();

/// The dots per inch the layouts are drawn at: the screen's logical DPI, lowered where the
/// primary screen's free area is smaller than the layouts were drawn for (a 640 x 480 screen at
/// 96 dpi less a task bar: 640 x 452 pixels), in the ratio of the sizes. So on a small dense
/// screen (800 x 600 pixels at 144 dpi) every window opens whole, its buttons in sight, drawn
/// smaller as at a lower dpi; elsewhere it is the logical DPI.
double LayoutDpi();

/// Twips in one pixel at the layouts' DPI.
double TwipsPerPixel();

/// Twips to whole pixels at the layouts' DPI, rounded to the nearest pixel.
int TwipsToPixels(int twips);

/// Pixels to twips at the layouts' DPI, rounded to the nearest twip.
int PixelsToTwips(int pixels);

/// A rectangle given in twips, in pixels.
inline QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(
        TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

/// Shows the hourglass (busy) pointer over every window of the program while it lives.
/// Nests: the pointer returns when the outermost HourGlass ends.
class HourGlass {
public:
    HourGlass();
    ~HourGlass();
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;

private:
    bool m_active;
};

/// Lets the events that are pending run once (paints, timers, input, queued calls) and
/// returns. Called from inside another DoEvents (an event handler that the outer call runs)
/// it runs nothing and returns false, so handlers cannot nest without end. Objects scheduled
/// for deletion are not deleted here: their callers may still be on the stack.
bool DoEvents();

/// DoEvents that waits: runs the pending events, or waits for the next one, until an event
/// was handled, a descriptor turned readable or timeoutMs (-1: none) passed. Inside another
/// DoEvents it runs nothing and only waits for the descriptors. Fits ChangeWatch::Pump.
void DoEventsOrWait(const std::vector<int>& descriptors, int timeoutMs);

/// True while a DoEvents runs on this thread.
bool InDoEvents();

/// Guards a handler against re-entry through a nested event loop (DoEvents, a modal window,
/// a wait that pumps events): the second entry sees Entered() false and should return.
class ReentryGuard {
public:
    explicit ReentryGuard(bool& busy)
        : m_busy(busy)
        , m_entered(!busy)
    {
        m_busy = true;
    }
    ~ReentryGuard()
    {
        if (m_entered)
            m_busy = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

    bool Entered() const { return m_entered; }

private:
    bool& m_busy;
    bool m_entered;
};

} // namespace platform::forms
