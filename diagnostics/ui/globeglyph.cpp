/*
 * Paints the web-site glyph in code. DrawGlobe draws one 16 x 16 antialiased globe, and Greyed
 * derives a lighter grey copy of it. GlobeGlyphBitmap puts the two side by side, and
 * GlobeGlyphIcon cuts that strip back into the normal and disabled icon states.
 */
#include "diagnostics/ui/globeglyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zeq {

namespace {

QImage DrawGlobe()
{
    QImage image(kGlobeGlyphSize, kGlobeGlyphSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // 13 across and centred on 8; the half-pixel offset puts the 1-pixel outline exactly on pixels
    // 1 and 14.
    const QRectF ball(1.5, 1.5, 13, 13);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 110, 200));
    p.drawEllipse(ball);

    // Two land masses, clipped to the ball.
    QPainterPath clip;
    clip.addEllipse(ball);
    p.setClipPath(clip);
    p.setBrush(QColor(60, 160, 60));
    QPainterPath land;
    land.moveTo(3, 4);
    land.cubicTo(6, 2, 8, 4, 7, 7);
    land.cubicTo(6, 9, 4, 9, 3, 8);
    land.closeSubpath();
    land.moveTo(9, 8);
    land.cubicTo(12, 7, 14, 9, 13, 12);
    land.cubicTo(11, 14, 9, 13, 9, 11);
    land.closeSubpath();
    p.drawPath(land);

    // Meridians and parallels.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 150), 0.8));
    // The meridian ellipse spans x 5 to 11, and the parallels at 4.8 and 11.2 sit 3.2 either side
    // of the equator at 8.
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(2.5, 4.8), QPointF(13.5, 4.8));
    p.drawLine(QPointF(2.5, 11.2), QPointF(13.5, 11.2));
    // Clipping ends before the outline so that its outer half, beyond the ball, is still drawn.
    p.setClipping(false);

    p.setPen(QPen(QColor(20, 50, 110), 1.0));
    p.drawEllipse(ball);
    return image;
}

// Lighter grey of the same shape, as disabled glyphs are drawn.
QImage Greyed(const QImage& glyph)
{
    QImage grey = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            // Grey is taken from the unpremultiplied colour so that edge pixels are not darkened
            // by their alpha.
            const QRgb colour = qUnpremultiply(line[x]);
            if (qAlpha(colour) == 0)
                continue;
            // Maps grey 0..255 into 128..255, so a grey of 100 becomes 178; alpha is kept.
            const int level = 128 + qGray(colour) / 2;
            line[x] = qPremultiply(qRgba(level, level, level, qAlpha(colour)));
        }
    }
    return grey;
}

}  // namespace

QImage GlobeGlyphBitmap()
{
    const QImage globe = DrawGlobe();
    QImage bitmap(2 * kGlobeGlyphSize, kGlobeGlyphSize, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    QPainter p(&bitmap);
    // Source copies each pixel with its alpha as it is, rather than blending it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, globe);
    p.drawImage(kGlobeGlyphSize, 0, Greyed(globe));
    return bitmap;
}

QIcon GlobeGlyphIcon()
{
    const QImage bitmap = GlobeGlyphBitmap();
    QIcon icon;
    // Giving an explicit disabled pixmap keeps Qt from deriving its own disabled look.
    icon.addPixmap(QPixmap::fromImage(bitmap.copy(0, 0, kGlobeGlyphSize, kGlobeGlyphSize)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(bitmap.copy(kGlobeGlyphSize, 0, kGlobeGlyphSize, kGlobeGlyphSize)),
                   QIcon::Disabled);
    return icon;
}

}  // namespace zeq
