#pragma once
// The platform text renderer: draws a text with a Qt font into an image
// whose sides are the smallest powers of two holding the text's extent, in
// white on transparent (the current GL colour tints it), and uploads it
// through the texture manager.

#include <QFont>

#include "render/Unit_PortableTextRenderer.h"

class TQtTextRenderManager : public TPortableTextRenderManager {
public:
    explicit TQtTextRenderManager(const QFont& AFont = QFont());
    std::unique_ptr<TPortableTextRenderObject> RenderText(const std::string& Text) override;
    // Texts rendered so far (cache misses).
    int32_t GetRenderCount() const { return FRenderCount; }

private:
    QFont FFont;
    int32_t FRenderCount = 0;
};
