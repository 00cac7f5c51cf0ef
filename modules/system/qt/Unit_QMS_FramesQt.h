#pragma once
// The side frames and content frames on the widget set: a host widget that
// keeps the frames of its handler, client-aligned, and shows the one the
// handler makes visible. Frames are widgets that implement the frame
// interface; the host's stack owns them once registered.

#include <QCursor>
#include <QStackedWidget>

#include <cstdint>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class TModuleFrameHost : public QStackedWidget {
public:
    // Sets the handler's view hooks; frames registered before are not taken.
    TModuleFrameHost(TModuleFrameHandler* AHandler, QWidget* Parent = nullptr);
    ~TModuleFrameHost() override;

private:
    TModuleFrameHandler* FHandler;
    QWidget* FEmpty;
};

class TModuleContentFrameHost : public QStackedWidget {
public:
    TModuleContentFrameHost(TModuleContentFrameHandler* AHandler, QWidget* Parent = nullptr);
    ~TModuleContentFrameHost() override;

private:
    TModuleContentFrameHandler* FHandler;
    QWidget* FEmpty;
};

// The cursor of a "setcursor" number: 0 the arrow, -3 the cross, 5, 6 and 7
// the zoom, move and rotate cursors of the resources CURSOR_LUPE,
// CURSOR_MOVE and CURSOR_ROTATE; any other number the arrow.
QCursor ModuleCursor(int32_t Number);
