/*
 * Measures contrast from relative luminance: each sRGB channel is linearised, the three are
 * weighted and summed, and two luminances are compared as (lighter + 0.05) / (darker + 0.05).
 * LegibleSelectionPalette uses that ratio to pick, per colour group, a mix of highlight and base
 * that normal text and every kept colour can be read on. TKeepColourDelegate makes selected cells
 * draw their text in their own foreground colour.
 */
#include "app/selectionpalette.h"

#include <cmath>

namespace zeq {

namespace {

// Maps a 0 to 255 channel to linear light: 0 gives 0 and 255 gives 1.
double Channel(double value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Green weighs most; white gives 1, black 0.
double Luminance(const QColor& colour)
{
    return 0.2126 * Channel(colour.red()) + 0.7152 * Channel(colour.green()) + 0.0722 * Channel(colour.blue());
}

// weightOfA is a's share: a = (0,0,200) and b = white at 0.5 give (128,128,228) after rounding.
QColor Mix(const QColor& a, const QColor& b, double weightOfA)
{
    auto channel = [&](int x, int y) { return static_cast<int>(std::lround(x * weightOfA + y * (1 - weightOfA))); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

constexpr double kColouredContrast = 3.0;
constexpr double kTextContrast = 4.5;

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // White against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette LegibleSelectionPalette(const QPalette& palette, const std::vector<QColor>& keep)
{
    QPalette result = palette;
    // Each group is tinted on its own, since its highlight, base and text can differ.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor highlight = palette.color(group, QPalette::Highlight);
        const QColor base = palette.color(group, QPalette::Base);
        const QColor text = palette.color(group, QPalette::Text);
        QColor tint = base;
        // The strongest tint that still passes, so the selection stays visible.
        for (int percent = 50; percent > 0; percent -= 5) {
            const QColor candidate = Mix(highlight, base, percent / 100.0);
            bool legible = ContrastRatio(text, candidate) >= kTextContrast;
            for (const QColor& colour : keep)
                legible = legible && ContrastRatio(colour, candidate) >= kColouredContrast;
            if (legible) {
                tint = candidate;
                break;
            }
        }
        result.setColor(group, QPalette::Highlight, tint);
        // Selected text keeps the group's normal text colour, which the chosen tint was tested
        // against.
        result.setColor(group, QPalette::HighlightedText, text);
    }
    return result;
}

void TKeepColourDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base option is built first, then only HighlightedText is overridden.
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    // Cells without a colour keep whatever HighlightedText the view's palette holds.
    if (!foreground.canConvert<QColor>())
        return;
    const QColor colour = foreground.value<QColor>();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        option->palette.setColor(group, QPalette::HighlightedText, colour);
}

}  // namespace zeq
