/*
 * Shows the frames of a frame handler in a widget stack and turns cursor numbers into cursors.
 * Each host hooks itself into its handler: an added frame is taken into the stack, and a change of
 * the visible frame switches the page. An empty page fills in whenever there is no frame to show.
 */
#include "modules/system/qt/Unit_QMS_FramesQt.h"

#include <QPixmap>

#include <map>

#include "app/services/Unit_PNGWrapper.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"

namespace {
// A frame that is no widget is passed over, and one already in the stack is not added twice.
// Adding hands the widget's ownership to the stack.
template <class I>
void Take(QStackedWidget* Stack, I* Frame)
{
    if (auto* W = dynamic_cast<QWidget*>(Frame))
        if (Stack->indexOf(W) < 0)
            Stack->addWidget(W);
}
// Falls back to the empty page for a null frame and for a frame that was never taken into this
// stack.
template <class I>
void ShowIn(QStackedWidget* Stack, I* Frame, QWidget* Empty)
{
    auto* W = dynamic_cast<QWidget*>(Frame);
    Stack->setCurrentWidget(W && Stack->indexOf(W) >= 0 ? W : Empty);
}
} // namespace

TModuleFrameHost::TModuleFrameHost(TModuleFrameHandler* AHandler, QWidget* Parent)
    : QStackedWidget(Parent), FHandler(AHandler), FEmpty(new QWidget(this))
{
    addWidget(FEmpty);
    FHandler->OnFrameAdded = [this](IModuleFrameInterface* F, const std::string&) { Take(this, F); };
    FHandler->OnVisibleFrameChanged = [this](IModuleFrameInterface*, IModuleFrameInterface* Shown) {
        ShowIn(this, Shown, FEmpty);
    };
}

TModuleFrameHost::~TModuleFrameHost()
{
    // The hooks capture this host, so they must not outlive it; the handler in turn has to live
    // longer than the host.
    FHandler->OnFrameAdded = nullptr;
    FHandler->OnVisibleFrameChanged = nullptr;
}

TModuleContentFrameHost::TModuleContentFrameHost(TModuleContentFrameHandler* AHandler, QWidget* Parent)
    : QStackedWidget(Parent), FHandler(AHandler), FEmpty(new QWidget(this))
{
    addWidget(FEmpty);
    FHandler->OnFrameAdded = [this](IContentFrameInterface* F, const std::string&) { Take(this, F); };
    FHandler->OnVisibleFrameChanged = [this](IContentFrameInterface*, IContentFrameInterface* Shown) {
        ShowIn(this, Shown, FEmpty);
    };
}

TModuleContentFrameHost::~TModuleContentFrameHost()
{
    FHandler->OnFrameAdded = nullptr;
    FHandler->OnVisibleFrameChanged = nullptr;
}

// The numbers -7 and -9 give the vertical and horizontal size cursors.
QCursor ModuleCursor(int32_t Number)
{
    const char* Name = nullptr;
    switch (Number) {
    case -3:
        return QCursor(Qt::CrossCursor);
    case -7:
        return QCursor(Qt::SizeVerCursor);
    case -9:
        return QCursor(Qt::SizeHorCursor);
    case 5:
        Name = "CURSOR_LUPE";
        break;
    case 6:
        Name = "CURSOR_MOVE";
        break;
    case 7:
        Name = "CURSOR_ROTATE";
        break;
    default:
        return QCursor(Qt::ArrowCursor);
    }
    // Made once each and kept for the whole run: never destroyed, so no
    // cursor pixmap outlives the application object at exit.
    static auto* Made = new std::map<int32_t, QCursor>;
    auto It = Made->find(Number);
    if (It != Made->end())
        return It->second;
    RegisterBuiltInIcons();
    // Stays the arrow if loading throws an Exception. That result is stored too, so a failed
    // cursor is not loaded again.
    QCursor C(Qt::ArrowCursor);
    try {
        auto S = TResourceLoader::GetResourceStream(Name, "CURSOR");
        TPNGImage I;
        I.LoadFromStream(*S);
        // The hot spot is the image centre, for example (16, 16) for a 32 by 32 image.
        C = QCursor(QPixmap::fromImage(PNGImageToQImage(I)), I.GetWidth() / 2, I.GetHeight() / 2);
    } catch (const Exception&) {
    }
    (*Made)[Number] = C;
    return C;
}
