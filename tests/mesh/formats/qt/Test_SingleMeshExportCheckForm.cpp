// The single-part export check dialog: its feedback and picture, the
// tolerance box in display units and its key filter, the repair with the
// tolerance it stores, a repair that fails, and handing the mesh back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressDialog>
#include <QTimer>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "mesh/formats/qt/form_SingleMeshExportCheck.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "tests/foundation/containers/qt/QtTestApp.h"
#include "tests/mesh/formats/ExportCheckTestSupport.h"

using namespace exportcheck;

namespace {

// The pointer is released only after the advanced mesh has been built. From then on the unique_ptr
// no longer frees the basic mesh, so the advanced mesh has to own it, which is what the `true`
// argument goes with.
std::unique_ptr<TQGM_Mesh_Advanced> Advanced(const std::vector<TTri>& Tris)
{
    auto basic = MeshOf(Tris);
    auto m = std::make_unique<TQGM_Mesh_Advanced>(basic.get(), true);
    basic.release();
    return m;
}

// Every test here runs against process-wide state: the stored tolerance, the length unit and the
// dialog hook. SetUp brings all three to known values and TearDown puts them back, so a test may
// change unit or tolerance freely.
class ExportCheckFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt can't construct a widget without an application object, so this comes before anything
        // a test builds.
        TestApplication();
        SavedTolerance = GlobalSettings()->DefaultDegeneratedFacesTolerance;
        GlobalSettings()->DefaultDegeneratedFacesTolerance = 0.002f;
        SetLengthUnit(1);
        // Stands in for the message box: the text is kept for the test to inspect and mrOK is
        // returned at once, so an error can't block the run waiting for a click.
        DialogTestHooks().Message = [this](const std::string& M, int32_t, int32_t) {
            Messages.push_back(M);
            return mrOK;
        };
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it has to go before the fixture is destroyed.
        DialogTestHooks().Message = nullptr;
        SetLengthUnit(1);
        GlobalSettings()->DefaultDegeneratedFacesTolerance = SavedTolerance;
    }
    void Type(QLineEdit* Edit, const QString& Text)
    {
        // Sends one key press per character with key code 0, so only the event's text says what
        // was typed. sendEvent delivers at once, and the caller can read the edit straight after.
        // Unlike setText, this path runs through the key handling of the box.
        for (const QChar c : Text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(Edit, &press);
        }
    }

    float SavedTolerance = 0;
    std::vector<std::string> Messages;
};

} // namespace

// Both counters at zero give the "no errors" text and a green picture; one non-zero counter is
// enough to switch text and picture.
TEST_F(ExportCheckFormTest, NoIssuesShowsTextAndYesIconCentred)
{
    TSingleMeshExportCheckForm form(nullptr, Advanced(BoxTris(0, 0, 0, 10, 10, 10)), "STL");
    form.SetDegeneratedFaceCount(0);
    form.SetNonManifoldEdgeCount(0);
    EXPECT_EQ(form.windowTitle().toStdString(),
              FormatLanguageText(GetText("FORM_DEFAULT_STLEXPORT_CAPTIONFORMAT"), std::string("STL")));
    EXPECT_EQ(form.Label_ExportIssueFeedback->text().toStdString(),
              GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_NOERRORS"));

    TExportIssuesPaintBox* box = form.PaintBox_ExportIssues;
    // With odd sides an icon of even size leaves an odd remainder, so the test also fixes which
    // way the halved margin is rounded.
    box->resize(61, 47);
    const QImage icon = box->GetImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(box->ImageOrigin(), QPoint((61 - icon.width()) / 2, (47 - icon.height()) / 2));
    const QImage shot = box->grab().toImage();
    const QPoint o = box->ImageOrigin();
    // An opaque pixel of the picture lands where the centring puts it; the
    // corner of the box stays background.
    const QPoint inside(icon.width() / 2, 4);
    // A translucent pixel would blend with the background and the comparison below would fail, so
    // the sample point has to be opaque.
    ASSERT_EQ(qAlpha(icon.pixel(inside)), 255);
    // The mask drops the alpha byte, leaving only the colour to compare.
    EXPECT_EQ(shot.pixel(o + inside) & 0xFFFFFF, icon.pixel(inside) & 0xFFFFFF);
    EXPECT_GT(qGreen(shot.pixel(o + inside)), qRed(shot.pixel(o + inside)));
    EXPECT_NE(shot.pixel(0, 0) & 0xFFFFFF, icon.pixel(inside) & 0xFFFFFF);

    form.SetNonManifoldEdgeCount(2);
    EXPECT_EQ(form.Edit_NonManifoldEdges->text().toStdString(), "2");
    EXPECT_EQ(form.Label_ExportIssueFeedback->text().toStdString(),
              GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_ERRORS"));
    // Fetched anew because the picture follows the counters. The sample point comes from the first
    // icon, so it must lie inside this one too.
    const QImage no = box->GetImage();
    ASSERT_FALSE(no.isNull());
    EXPECT_GT(qRed(no.pixel(inside)), qGreen(no.pixel(inside)));
}

// The setting is kept in millimetres and shown with four decimals: 0.002 gives "0.0020", and in
// inches 0.002 / 25.4 = 0.0000787 rounds to "0.0001".
TEST_F(ExportCheckFormTest, ToleranceShownInDisplayUnitsAndFiltered)
{
    {
        TSingleMeshExportCheckForm mm(nullptr, Advanced(BoxTris(0, 0, 0, 10, 10, 10)), "STL");
        EXPECT_EQ(mm.Edit_Tolerance->text().toStdString(), "0.0020");
        EXPECT_EQ(mm.Label_Units->text().toStdString(), GetLengthUnitText());
        mm.Edit_Tolerance->clear();
        // The filter judges single characters, not the number as a whole: a, b and x are dropped,
        // while digits, comma, point and minus stay, which leaves "0,0-.5".
        Type(mm.Edit_Tolerance, "0a,b0-x.5");
        EXPECT_EQ(mm.Edit_Tolerance->text().toStdString(), "0,0-.5");
    }
    SetLengthUnit(2);
    TSingleMeshExportCheckForm inch(nullptr, Advanced(BoxTris(0, 0, 0, 10, 10, 10)), "OBJ");
    EXPECT_EQ(inch.Edit_Tolerance->text().toStdString(), "0.0001");
    EXPECT_EQ(inch.Label_Units->text().toStdString(), GetLengthUnitText());
}

// Text that is no number leaves the stored tolerance at 0.002 and the repair still runs; a comma
// is read as the decimal separator, so "0,004" stores 0.004.
TEST_F(ExportCheckFormTest, RepairStoresToleranceAndRemovesSliver)
{
    struct TCase {
        const char* Text;
        float Stored;
    };
    const TCase cases[] = {{"abc", 0.002f}, {"0,004", 0.004f}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // A repair writes this global, so each case starts again from the same value.
        GlobalSettings()->DefaultDegeneratedFacesTolerance = 0.002f;
        TSingleMeshExportCheckForm form(nullptr, Advanced(BoxWithSliver()), "STL");
        form.SetDegeneratedFaceCount(1);
        // setText sends no key presses, so "abc" gets past the key filter and reaches the repair.
        form.Edit_Tolerance->setText(c.Text);
        form.Button_Repair->click();
        EXPECT_TRUE(Messages.empty());
        EXPECT_FLOAT_EQ(GlobalSettings()->DefaultDegeneratedFacesTolerance, c.Stored);
        ASSERT_NE(form.GetMesh(), nullptr);
        EXPECT_EQ(form.GetDegeneratedFaceCount(), 0);
        EXPECT_EQ(form.GetNonManifoldEdgeCount(), 0);
        EXPECT_TRUE(form.GetMesh()->IsTopologySane());
        // An emptied mesh would also report zero issues, so the zero counts above mean something
        // only if faces remain.
        EXPECT_GT(form.GetMesh()->GetFaceCount(), 0);
        EXPECT_EQ(form.Label_ExportIssueFeedback->text().toStdString(),
                  GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_NOERRORS"));
    }
}

TEST_F(ExportCheckFormTest, FailedRepairKeepsTheOriginalMesh)
{
    // 2e6 mm is 1e9 cells at 0.002, off the integer grid: the removal raises.
    auto mesh = Advanced(BoxTris(2e6f, 0, 0, 2e6f + 10, 10, 10));
    // Taken before the move, after which `mesh` is null; it lets the test recognise the very same
    // object later.
    TQGM_Mesh_Advanced* original = mesh.get();
    TSingleMeshExportCheckForm form(nullptr, std::move(mesh), "STL");
    // A plain box has neither issue. The invented counts 3 and 4 show that a failed repair writes
    // no new ones.
    form.SetDegeneratedFaceCount(3);
    form.SetNonManifoldEdgeCount(4);
    form.Button_Repair->click();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "coordinate out of range");
    EXPECT_EQ(form.GetMesh(), original);
    EXPECT_EQ(original->GetFaceCount(), 12);
    EXPECT_EQ(form.GetDegeneratedFaceCount(), 3);
    EXPECT_EQ(form.GetNonManifoldEdgeCount(), 4);
    EXPECT_EQ(form.Edit_DegeneratedFaces->text().toStdString(), "3");
}

// Watches the repair's progress dialog while the repair lets events
// through: records the bar and presses Cancel once it reaches CancelAt.
struct TProgressWatch {
    QTimer Timer;
    // Bar values in the order seen; repeated ticks at one value add a single entry.
    std::vector<int> Values;
    bool Cancelled = false;

    TProgressWatch(QWidget& Form, int CancelAt)
    {
        // An interval of 0 makes the timer fire whenever events are processed, which during the
        // click means each time the repair lets them through.
        Timer.setInterval(0);
        QObject::connect(&Timer, &QTimer::timeout, &Form, [this, &Form, CancelAt] {
            // Looked up on every tick because the dialog exists only while a repair runs. A
            // negative value means that it has not started counting yet.
            auto* p = Form.findChild<QProgressDialog*>();
            if (p == nullptr || Cancelled || p->value() < 0)
                return;
            if (Values.empty() || Values.back() != p->value())
                Values.push_back(p->value());
            if (p->value() >= CancelAt) {
                // The value was recorded just above, and the flag then stops further ticks, so the
                // last entry is the one at which Cancel was pressed.
                p->cancel();
                Cancelled = true;
            }
        });
        Timer.start();
    }
};

TEST_F(ExportCheckFormTest, RepairProgressRisesOverItsSteps)
{
    TSingleMeshExportCheckForm form(nullptr, Advanced(BoxWithSliver()), "STL");
    form.SetDegeneratedFaceCount(1);
    // The bar ends at 100, so a limit of 1000 is never reached and the watch only records.
    TProgressWatch watch(form, 1000);
    form.Button_Repair->click();
    watch.Timer.stop();
    EXPECT_TRUE(Messages.empty());
    EXPECT_FALSE(watch.Cancelled);
    // Each step's start and end; the bar stays below its maximum until the
    // repaired mesh is in place.
    EXPECT_EQ(watch.Values, (std::vector<int>{0, 10, 45, 75, 90, 99, 100}));
    EXPECT_EQ(form.GetDegeneratedFaceCount(), 0);
}

// Cancel pressed while each step runs: the next query stops the run.
TEST_F(ExportCheckFormTest, CancelDuringRepairKeepsTheMesh)
{
    // These are values the bar stops at in the uncancelled run, so the first value to reach the
    // limit equals it.
    for (const int cancelAt : {0, 10, 45, 75, 90}) {
        SCOPED_TRACE(cancelAt);
        auto mesh = Advanced(BoxWithSliver());
        TQGM_Mesh_Advanced* original = mesh.get();
        TSingleMeshExportCheckForm form(nullptr, std::move(mesh), "STL");
        form.SetDegeneratedFaceCount(1);
        // Non-zero on purpose: a cancelled run that still stored its result would overwrite it.
        form.SetNonManifoldEdgeCount(2);
        TProgressWatch watch(form, cancelAt);
        form.Button_Repair->click();
        watch.Timer.stop();
        EXPECT_TRUE(watch.Cancelled);
        ASSERT_FALSE(watch.Values.empty());
        EXPECT_EQ(watch.Values.back(), cancelAt);
        EXPECT_TRUE(Messages.empty());
        EXPECT_EQ(form.GetMesh(), original);
        EXPECT_EQ(original->GetFaceCount(), 14);
        EXPECT_EQ(form.GetDegeneratedFaceCount(), 1);
        EXPECT_EQ(form.GetNonManifoldEdgeCount(), 2);
        EXPECT_EQ(form.Edit_DegeneratedFaces->text().toStdString(), "1");
    }
}

// After the mesh is handed over the form holds null, a second call returns null, and the buttons
// still close the dialog without a mesh.
TEST_F(ExportCheckFormTest, DetachMeshHandsTheMeshOver)
{
    auto mesh = Advanced(BoxTris(0, 0, 0, 10, 10, 10));
    TQGM_Mesh_Advanced* given = mesh.get();
    TSingleMeshExportCheckForm form(nullptr, std::move(mesh), "STL");
    std::unique_ptr<TQGM_Mesh_Advanced> back = form.DetachMesh();
    EXPECT_EQ(back.get(), given);
    EXPECT_EQ(form.GetMesh(), nullptr);
    EXPECT_EQ(form.DetachMesh(), nullptr);
    // Export and Cancel close with their results.
    form.show();
    form.Button_Export->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    form.show();
    form.Button_Cancel->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
}
