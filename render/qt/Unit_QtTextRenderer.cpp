#include "render/qt/Unit_QtTextRenderer.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "render/Unit_OGLtextureManager.h"

TQtTextRenderManager::TQtTextRenderManager(const QFont& AFont) : FFont(AFont) {}

std::unique_ptr<TPortableTextRenderObject> TQtTextRenderManager::RenderText(const std::string& Text)
{
    TOGLtextureManager* tm = GetOGLtextureManager();
    if (tm == nullptr || Text.empty())
        return nullptr;
    const QString s = QString::fromUtf8(Text.data(), qsizetype(Text.size()));
    const QFontMetrics fm(FFont);
    const int32_t w = fm.horizontalAdvance(s), h = fm.height();
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return nullptr;
    const int32_t tw = NextPowerOfTwo(w), th = NextPowerOfTwo(h);
    QImage img(tw, th, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setFont(FFont);
        p.setPen(Qt::white);
        // The text at the image's top left; turned for the GL it lies at
        // the top of the texture (v up to 1), where the quad takes it from.
        p.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignTop, s);
    }
    // GL rows run from the bottom: the image's last row first.
    const QImage gl = img.mirrored(false, true);
    const int32_t id = tm->CreateTexture(Text, tw, th, gl.constBits(), size_t(gl.sizeInBytes()));
    if (id == 0)
        return nullptr;
    ++FRenderCount;
    return std::make_unique<TPortableTextRenderObject>(id, Text, w, h, tw, th);
}
