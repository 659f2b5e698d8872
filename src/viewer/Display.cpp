/*
 * Keeps one work area and task bar rectangle for the process and does the rectangle arithmetic
 * that places windows and pictures. An installed provider is asked again on each update, and the
 * two work area functions update before they clip or move, so they follow a changed desktop.
 * Fitting a picture uses none of this state.
 */
#include "viewer/Display.h"

#include <utility>

namespace velmora {
namespace {

DesktopProvider g_provider;
TRect g_workArea;
TRect g_taskBarRect;

// The top or left offset of a side of `fitted` length in a box side of `box`.
std::int32_t AlignedOffset(TFitAlign align, std::int32_t box, std::int32_t fitted) {
    switch (align) {
        case fitNear:
            return 0;
        case fitCenter:
            // An odd spare pixel goes to the far side: 10 in a box of 15 starts at 2.
            return (box - fitted) / 2;
        case fitFar:
            return box - fitted;
    }
    return 0;
}

}  // namespace

void SetDesktopProvider(DesktopProvider provider) {
    g_provider = std::move(provider);
}

const TRect& WorkArea() {
    return g_workArea;
}

const TRect& TaskBarRect() {
    return g_taskBarRect;
}

void UpdateWorkArea() {
    if (!g_provider) return;
    const DesktopReport report = g_provider();
    // A report without a task bar clears the rectangle of an earlier one.
    g_taskBarRect = report.taskBar.value_or(TRect{});
    if (report.workArea) {
        g_workArea = *report.workArea;
    } else if (report.taskBar) {
        g_workArea =
            WorkAreaFromTaskBar(report.screen.Width(), report.screen.Height(), *report.taskBar);
    } else {
        g_workArea = report.screen;
    }
}

TRect WorkAreaFromTaskBar(std::int32_t screenWidth, std::int32_t screenHeight,
                          const TRect& taskBar) {
    TRect area{0, 0, screenWidth, screenHeight};
    // A bar spans its edge, so the first side that stops short of the screen tells where it lies.
    // On 1920 by 1080, a bar with Top 1040 and Bottom 1080 fails the first three tests and sets
    // Bottom to 1040.
    if (taskBar.Bottom < area.Bottom) {
        area.Top = taskBar.Bottom;
    } else if (taskBar.Right < area.Right) {
        area.Left = taskBar.Right;
    } else if (taskBar.Left > 0) {
        area.Right = taskBar.Left;
    } else if (taskBar.Top > 0) {
        area.Bottom = taskBar.Top;
    }
    return area;
}

TBoundsRec RectToBounds(const TRect& rect) {
    return {rect.Top, rect.Left, rect.Right - rect.Left, rect.Bottom - rect.Top};
}

TRect BoundsToRect(const TBoundsRec& bounds) {
    return {bounds.Left, bounds.Top, bounds.Left + bounds.Width, bounds.Top + bounds.Height};
}

TRect ClipRectTo(const TRect& rect, const TRect& area) {
    TRect clipped = rect;
    if (clipped.Left < area.Left) clipped.Left = area.Left;
    if (clipped.Right > area.Right) clipped.Right = area.Right;
    if (clipped.Top < area.Top) clipped.Top = area.Top;
    if (clipped.Bottom > area.Bottom) clipped.Bottom = area.Bottom;
    // In an area 0 to 100, a span of 150 to 180 clips to 150 to 100, which is empty; the unclipped
    // rectangle is moved instead, to 70 to 100.
    if (clipped.IsEmpty()) return MoveRectInto(rect, area);
    return clipped;
}

TRect MoveRectInto(const TRect& rect, const TRect& area) {
    const TBoundsRec w = RectToBounds(area);
    TBoundsRec r = RectToBounds(rect);
    // Shrinking comes first, so that aligning to the far edge below cannot push the near edge out
    // of the area.
    if (r.Width > w.Width) r.Width = w.Width;
    if (r.Height > w.Height) r.Height = w.Height;
    if (r.Left < w.Left) {
        r.Left = w.Left;
    } else if (r.Left + r.Width > w.Left + w.Width) {
        r.Left = w.Left + w.Width - r.Width;
    }
    if (r.Top < w.Top) {
        r.Top = w.Top;
    } else if (r.Top + r.Height > w.Top + w.Height) {
        r.Top = w.Top + w.Height - r.Height;
    }
    return BoundsToRect(r);
}

TRect ClipToWorkArea(const TRect& rect) {
    UpdateWorkArea();
    // Clipping to an empty area would collapse the rectangle.
    if (g_workArea.IsEmpty()) return rect;
    return ClipRectTo(rect, g_workArea);
}

TRect MoveIntoWorkArea(const TRect& rect) {
    UpdateWorkArea();
    if (g_workArea.IsEmpty()) return rect;
    return MoveRectInto(rect, g_workArea);
}

TRect FitPicture(std::int32_t width, std::int32_t height, const TRect& box, TFitAlign vertical,
                 TFitAlign horizontal) {
    const std::int32_t boxWidth = box.Right - box.Left;
    const std::int32_t boxHeight = box.Bottom - box.Top;
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};

    const long double w = width;
    const long double h = height;
    const long double widthRatio = w / boxWidth;
    const long double heightRatio = h / boxHeight;
    // The larger ratio belongs to the tighter side: 400 by 300 in a 200 by 200 box gives 2 and
    // 1.5, so the picture becomes 200 by 150, and centred vertically its Top is 25.
    const long double scale = heightRatio >= widthRatio ? heightRatio : widthRatio;

    std::int32_t fittedWidth = width;
    std::int32_t fittedHeight = height;
    if (scale >= 1.0L) {
        fittedWidth = static_cast<std::int32_t>(w / scale);
        fittedHeight = static_cast<std::int32_t>(h / scale);
    }

    TRect fitted;
    fitted.Top = AlignedOffset(vertical, boxHeight, fittedHeight);
    fitted.Bottom = fitted.Top + fittedHeight;
    fitted.Left = AlignedOffset(horizontal, boxWidth, fittedWidth);
    fitted.Right = fitted.Left + fittedWidth;
    return fitted;
}

}  // namespace velmora
