/*
 * Builds the check dialog for one mesh, shows its two issue counts with a matching text and icon,
 * and runs the repair on request. The counts come in from outside through the two setters, each of
 * which also refreshes the feedback. Repair reads the tolerance field, stores the value in the
 * global settings and, when it gets a result, swaps in the new mesh and sends its counts through
 * the same setters. Export and Cancel only end the dialog with a result code; the mesh stays in
 * the form until DetachMesh moves it out.
 */
#include "mesh/formats/qt/form_SingleMeshExportCheck.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QCoreApplication>

#include <algorithm>
#include <exception>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PNGWrapper.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_QGM_DegenerationChecker.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"

namespace {

QString Q(const std::string& S)
{
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}

} // namespace

// Converts pixel by pixel. The shift by 8 keeps the upper byte of a 16-bit channel, so 65535
// becomes 255 and 0x80FF becomes 0x80.
QImage PNGWrapperToQImage(const TPNGWrapper* Picture)
{
    if (Picture == nullptr || Picture->IsEmpty())
        return QImage();
    const TPNGImage& image = Picture->GetImage();
    QImage r(image.GetWidth(), image.GetHeight(), QImage::Format_RGBA8888);
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        // RGBA8888 fixes the order of the bytes in memory on every platform, so offsets 0 to 3 are
        // R, G, B and A whatever the endianness.
        uchar* line = r.scanLine(y);
        for (int32_t x = 0; x < image.GetWidth(); ++x) {
            const TPNGPixel p = image.GetPixel(x, y);
            line[x * 4 + 0] = static_cast<uchar>(p.R >> 8);
            line[x * 4 + 1] = static_cast<uchar>(p.G >> 8);
            line[x * 4 + 2] = static_cast<uchar>(p.B >> 8);
            line[x * 4 + 3] = static_cast<uchar>(p.A >> 8);
        }
    }
    return r;
}

namespace {

// A failed load ends as nullptr, which PNGWrapperToQImage turns into a null image and paintEvent
// then skips.
std::unique_ptr<TPNGWrapper> LoadIcon(const char* Name)
{
    try {
        return TPNGWrapper::CreateFromResource(Name);
    } catch (const std::exception&) {
        // The dialog works without its pictures.
        return nullptr;
    }
}

} // namespace

TExportIssuesPaintBox::TExportIssuesPaintBox(QWidget* Parent) : QWidget(Parent) {}

void TExportIssuesPaintBox::SetImage(const QImage& Image)
{
    FImage = Image;
    // Only schedules a repaint; the new picture appears once the event loop runs.
    update();
}

QPoint TExportIssuesPaintBox::ImageOrigin() const
{
    // A 32 pixel picture in a 48 pixel box starts at 8. A 64 pixel one starts at -8, so it is
    // cropped equally on both sides.
    return QPoint((width() - FImage.width()) / 2, (height() - FImage.height()) / 2);
}

void TExportIssuesPaintBox::paintEvent(QPaintEvent*)
{
    if (FImage.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(ImageOrigin(), FImage);
}

// Both counts start at 0, so the dialog reports no issues until the caller sets them. The widgets
// belong to their Qt parents and need no deletion here.
TSingleMeshExportCheckForm::TSingleMeshExportCheckForm(QWidget* Owner, std::unique_ptr<TQGM_Mesh_Advanced> AMesh,
                                                       const std::string& AFormatName)
    : QDialog(Owner), Mesh(std::move(AMesh)), FormatName(AFormatName)
{
    Label_Tolerance = new QLabel(this);
    Edit_Tolerance = new QLineEdit(this);
    Label_Units = new QLabel(this);
    Button_Repair = new QPushButton(this);
    Button_Export = new QPushButton(this);
    Button_Cancel = new QPushButton(this);
    Label_DegeneratedFaces = new QLabel(this);
    Edit_DegeneratedFaces = new QLineEdit(this);
    Label_NonManifoldEdges = new QLabel(this);
    Edit_NonManifoldEdges = new QLineEdit(this);
    Panel_ExportIssuesFound = new QFrame(this);
    Label_ExportIssueFeedback = new QLabel(Panel_ExportIssuesFound);
    Panel_Icon = new QFrame(this);
    PaintBox_ExportIssues = new TExportIssuesPaintBox(Panel_Icon);

    Edit_DegeneratedFaces->setReadOnly(true);
    Edit_NonManifoldEdges->setReadOnly(true);
    Label_ExportIssueFeedback->setAlignment(Qt::AlignCenter);
    Label_ExportIssueFeedback->setWordWrap(true);
    // The paint box is placed by setGeometry and not by a layout, so the panel needs this fixed
    // size to match it.
    Panel_Icon->setFixedSize(48, 48);
    PaintBox_ExportIssues->setGeometry(0, 0, 48, 48);
    // Key presses for the field now pass through eventFilter before the field sees them.
    Edit_Tolerance->installEventFilter(this);

    auto* feedback = new QHBoxLayout(Panel_ExportIssuesFound);
    feedback->addWidget(Label_ExportIssueFeedback);
    auto* grid = new QGridLayout;
    grid->addWidget(Label_DegeneratedFaces, 0, 0);
    grid->addWidget(Edit_DegeneratedFaces, 0, 1);
    grid->addWidget(Label_NonManifoldEdges, 1, 0);
    grid->addWidget(Edit_NonManifoldEdges, 1, 1);
    auto* issues = new QHBoxLayout;
    issues->addWidget(Panel_Icon);
    issues->addWidget(Panel_ExportIssuesFound, 1);
    auto* tolerance = new QHBoxLayout;
    tolerance->addWidget(Label_Tolerance);
    tolerance->addWidget(Edit_Tolerance);
    tolerance->addWidget(Label_Units);
    tolerance->addWidget(Button_Repair);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_Export);
    buttons->addWidget(Button_Cancel);
    // The inner layouts were created without a parent; adding them to this one, which belongs to
    // the dialog, gives them their owner.
    auto* main = new QVBoxLayout(this);
    main->addLayout(issues);
    main->addLayout(grid);
    main->addLayout(tolerance);
    main->addLayout(buttons);

    // The setting is kept in millimetres and shown in the user's length unit: with a factor of
    // 25.4, a stored 0.0254 appears as 0.0010. Repair multiplies by the same factor on the way
    // back.
    const float mm = GlobalSettings()->DefaultDegeneratedFacesTolerance;
    Edit_Tolerance->setText(Q(Format("%.4f", static_cast<double>(mm / LengthUnitFactor))));

    setWindowTitle(Q(FormatLanguageText(GetText("FORM_DEFAULT_STLEXPORT_CAPTIONFORMAT"), FormatName)));
    Label_Tolerance->setText(Q(GetText("FORM_DEFAULT_STLEXPORT_TOLERANCE")));
    Label_Units->setText(Q(GetLengthUnitText()));
    Button_Repair->setText(Q(GetText("FORM_DEFAULT_STLEXPORT_REPAIR")));
    Button_Export->setText(Q(GetText("FORM_DEFAULT_STLEXPORT_EXPORT")));
    Button_Cancel->setText(Q(GetText("GENERAL_CANCEL")));
    Label_DegeneratedFaces->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_DEGENERATEDFACES")));
    Label_NonManifoldEdges->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_NONMANIFOLDEDGES")));
    Edit_DegeneratedFaces->setText(QStringLiteral("0"));
    Edit_NonManifoldEdges->setText(QStringLiteral("0"));

    // Both icons must be loaded before UpdateFeedback, which hands one of them to the paint box.
    IconYes = LoadIcon("icon_generic_yes");
    IconNo = LoadIcon("icon_generic_no");
    UpdateFeedback();

    connect(Button_Repair, &QPushButton::clicked, this, [this] { RepairClick(); });
    connect(Button_Export, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // Return pressed in the tolerance field therefore triggers Export, not Repair.
    Button_Export->setDefault(true);
}

// Defined here because the header only forward-declares the mesh and picture classes, and their
// unique_ptr members need the complete types for deletion.
TSingleMeshExportCheckForm::~TSingleMeshExportCheckForm() = default;

void TSingleMeshExportCheckForm::SetDegeneratedFaceCount(int32_t N)
{
    DegeneratedFaceCount = N;
    Edit_DegeneratedFaces->setText(Q(Format("%d", N)));
    UpdateFeedback();
}

void TSingleMeshExportCheckForm::SetNonManifoldEdgeCount(int32_t N)
{
    NonManifoldEdgeCount = N;
    Edit_NonManifoldEdges->setText(Q(Format("%d", N)));
    UpdateFeedback();
}

// One count above zero is enough for the error text and icon. It runs after each setter, so
// between two setter calls it still judges by the old value of the other count.
void TSingleMeshExportCheckForm::UpdateFeedback()
{
    const bool issues = DegeneratedFaceCount > 0 || NonManifoldEdgeCount > 0;
    Label_ExportIssueFeedback->setText(Q(GetText(issues ? "DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_ERRORS"
                                                        : "DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_NOERRORS")));
    PaintBox_ExportIssues->SetImage(PNGWrapperToQImage(issues ? IconNo.get() : IconYes.get()));
}

// Afterwards GetMesh returns nullptr, and a further Repair would start from a new mesh.
std::unique_ptr<TQGM_Mesh_Advanced> TSingleMeshExportCheckForm::DetachMesh()
{
    return std::move(Mesh);
}

void TSingleMeshExportCheckForm::Repair()
{
    TSettings* settings = GlobalSettings();
    // The fallback is the stored tolerance in shown units, so text that is not a number leaves the
    // setting as it was, apart from float rounding.
    const float shown = settings->DefaultDegeneratedFacesTolerance / LengthUnitFactor;
    const float tolerance = StrToFloatPointDef(Edit_Tolerance->text().toStdString(), shown) * LengthUnitFactor;
    // Stored before the run starts, so the entered tolerance is kept even when the repair is
    // cancelled or fails.
    settings->DefaultDegeneratedFacesTolerance = tolerance;

    // Without a mesh there is nothing to repair: a newly created one takes its place and supplies
    // the counts, and no progress dialog appears.
    if (Mesh == nullptr) {
        Mesh = TQGM_Mesh_Advanced::CreateOwning();
        SetNonManifoldEdgeCount(Mesh->CountDuplicateEdges());
        SetDegeneratedFaceCount(Mesh->CountFacesWithTinyEdges());
        return;
    }
    // The bar stops short of its end while the run lasts: at its maximum
    // the dialog resets and closes itself.
    QProgressDialog progress(Q(GetText("FORM_DEFAULT_STLEXPORT_REPAIRPROGRESS")), Q(GetText("GENERAL_CANCEL")), 0, 100,
                             this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    // Shows the progress dialog at once instead of after Qt's default delay.
    progress.setMinimumDuration(0);
    TProgressHandler handler([&progress](int32_t Percent, const std::string&) {
        progress.setValue(std::clamp(Percent, 0, 99));
        // The repair runs in this thread, so events must be pumped here for the bar to repaint and
        // Cancel to react.
        QCoreApplication::processEvents();
    });
    const auto cancelled = [&progress] {
        // Handles waiting events first, so that a click on Cancel still in the queue counts for
        // this query.
        QCoreApplication::processEvents();
        return progress.wasCanceled();
    };
    TCheckedRepairResult result = RepairMeshForExportCheck(*Mesh, tolerance, &handler, cancelled);
    // No result mesh means there is nothing to take over; the current mesh and both counts stay as
    // they are.
    if (result.Mesh == nullptr)
        return;
    Mesh = std::move(result.Mesh);
    SetNonManifoldEdgeCount(result.NonManifoldEdgeCount);
    SetDegeneratedFaceCount(result.DegeneratedFaceCount);
    progress.setValue(100);
}

// Catches here because an exception must not travel through Qt's signal and event handling. Code
// that calls Repair directly gets the exception itself.
void TSingleMeshExportCheckForm::RepairClick()
{
    try {
        Repair();
    } catch (const std::exception& e) {
        ShowMessageDialog(e.what(), pmtError, pmbOK);
    }
}

// Lets only digits, comma, point, minus and control characters be typed into the tolerance field.
// It looks at single key presses, not at the whole text, so Repair still needs its fallback for
// text such as "1-.".
bool TSingleMeshExportCheckForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == Edit_Tolerance && Event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(Event)->text();
        if (text.isEmpty())
            return false; // navigation and editing keys
        const QChar c = text.at(0);
        // Backspace arrives as 8 and Return as 13; blocking this range would disable them.
        const bool control = c.unicode() >= 1 && c.unicode() <= 31;
        const bool allowed = control || c == QLatin1Char(',') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        // Returning true swallows the key, so the field never receives it.
        return !allowed;
    }
    return QDialog::eventFilter(Watched, Event);
}
