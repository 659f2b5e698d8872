#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// Screen geometry: the usable desktop (the work area) and the placing of a
// picture inside a box. Runs on the GUI thread; holds no resources.
namespace velmora {

// Right and Bottom lie one past the last pixel.
struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    std::int32_t Width() const { return Right - Left; }
    std::int32_t Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// The same area told by position and size.
struct TBoundsRec {
    std::int32_t Top = 0;
    std::int32_t Left = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    friend bool operator==(const TBoundsRec&, const TBoundsRec&) = default;
};

// Where a picture sits on one axis of its box: the top or left edge, the
// middle, the bottom or right edge.
enum TFitAlign : std::uint8_t { fitNear = 0, fitCenter = 1, fitFar = 2 };

// What the window system tells about the primary screen. A platform fills in
// the work area when it computes one itself (the X11 and Wayland desktops do),
// or the task bar's rectangle when its shell reports only that.
struct DesktopReport {
    TRect screen;
    std::optional<TRect> workArea;
    std::optional<TRect> taskBar;
};

using DesktopProvider = std::function<DesktopReport()>;

// Installs the function UpdateWorkArea asks; the windowing layer installs one
// at start-up. Without one the work area stays as it was.
void SetDesktopProvider(DesktopProvider provider);

// The usable desktop as last computed by UpdateWorkArea, in screen coordinates.
const TRect& WorkArea();
// The task bar's rectangle as last reported; empty when none was.
const TRect& TaskBarRect();

// Asks the installed provider again and recomputes TaskBarRect and WorkArea.
void UpdateWorkArea();

// The work area of a screen `screenWidth` by `screenHeight` whose task bar
// covers `taskBar`: the strip on the edge the bar lies on is taken away.
TRect WorkAreaFromTaskBar(std::int32_t screenWidth, std::int32_t screenHeight,
                          const TRect& taskBar);

TBoundsRec RectToBounds(const TRect& rect);
TRect BoundsToRect(const TBoundsRec& bounds);

// `rect` with every edge outside `area` pulled in to it. A rectangle lying
// wholly outside `area` would be left with no width or height; it is moved
// into the area instead, so a window is never collapsed.
TRect ClipRectTo(const TRect& rect, const TRect& area);

// `rect` moved inside `area`, keeping its size on every axis where it fits and
// shrunk to the area's size where it does not.
TRect MoveRectInto(const TRect& rect, const TRect& area);

// ClipRectTo and MoveRectInto against the freshly updated work area. While no
// work area is known (no provider, or an empty report) the rectangle is
// returned unchanged.
TRect ClipToWorkArea(const TRect& rect);
TRect MoveIntoWorkArea(const TRect& rect);

// The rectangle a `width` by `height` picture takes inside `box`, in the box's
// own coordinates (its top left corner is 0,0): scaled down by the tighter
// side's ratio, keeping its aspect and never enlarged, then placed by the two
// alignments. The ratios are computed in extended precision and the scaled
// sides truncated toward zero, so a 1600 by 1200 picture in a 797 by 700 box
// takes 796 by 597. An empty box or picture gives an empty rectangle.
TRect FitPicture(std::int32_t width, std::int32_t height, const TRect& box, TFitAlign vertical,
                 TFitAlign horizontal);

}  // namespace velmora
