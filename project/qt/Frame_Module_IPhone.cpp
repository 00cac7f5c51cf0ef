/*
 * Builds the module's empty side frame, with a named timer the frame owns as parent.
 */
#include "project/qt/Frame_Module_IPhone.h"

#include <QTimer>

TIphoneModuleFrame::TIphoneModuleFrame(QWidget* Owner, TQuarVixModule_IPhone* AModule)
    : QWidget(Owner), Module(AModule), Timer1(new QTimer(this))
{
    setObjectName("TIphoneModuleFrame");
    resize(333, 347);
    Timer1->setObjectName("Timer1");
}
