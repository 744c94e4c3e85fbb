#pragma once
// The 16 x 16 globe on the web-site button: one bitmap holding the glyph
// and, beside it, its greyed form for the disabled button.
#include <QIcon>
#include <QImage>

namespace zeq {

constexpr int kGlobeGlyphSize = 16;

// 32 x 16: the globe at left, its greyed form at right.
QImage GlobeGlyphBitmap();
// The two halves as the normal and the disabled icon.
QIcon GlobeGlyphIcon();

}  // namespace zeq
