#pragma once
// The content frame of the primitive list: every primitive of the list
// module's registry with its small icon and caption, in registration order.

#include <QWidget>

#include <memory>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class QListWidget;
class TModuleIconList;
class TModule_QGPrimitiveList;

class TQGPrimitives_ContentFrame : public QWidget, public IContentFrameInterface {
public:
    // Builds the list; a primitive's missing icon resource raises.
    TQGPrimitives_ContentFrame(QWidget* Owner, TModule_QGPrimitiveList* AModule);
    ~TQGPrimitives_ContentFrame() override;

    void UpdateLanguage() override { UpdateCaptions(); }
    void FrameShown() override { UpdateCaptions(); }
    void FrameHidden() override {}

    // Every item's caption read again from its primitive.
    void UpdateCaptions();
    void ListView_PrimitiveListSelectItem();
    void ListView_PrimitiveListDblClick();
    // The module goes before its frame.
    void DetachModule() { Module = nullptr; }

    QListWidget* ListView_PrimitiveList;

private:
    // The identifier of the selected item's primitive; empty without one.
    std::string SelectedIdentifier() const;

    TModule_QGPrimitiveList* Module; // not owned
    std::unique_ptr<TModuleIconList> Icons;
};
