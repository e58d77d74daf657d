/*
 * Takes one approval through real engine processes and checks what is left in the edit folder. The
 * test builds the clip, the cut that points to it and the project state in that order, because the
 * later ones record the clip's path. It then reads the result back from the model, the cut and
 * project.md, so it covers the process launch and file formats that the scripted engine of
 * ApproveModelTest replaces.
 */
#include "CutFixtures.h"
#include "TestMain.h"

#include "cut/ApproveModel.h"
#include "execution/EngineClient.h"
#include "execution/PathResolver.h"
#include "execution/ProcessRunner.h"
#include "project/CutDocument.h"
#include "project/ProjectState.h"
#include "support/EditFolder.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::support;
using namespace lumvarde::execution;
using namespace lumvarde::cut;
using namespace Qt::StringLiterals;

// One approval of a generated clip's cut through the stand-in engine the build lays out in the
// application's resources, and the note it leaves in project.md.
class ApproveRunTest : public QObject
{
    Q_OBJECT

    test::TempDir m_dir;

private Q_SLOTS:
    void aCutIsApprovedByTheEngine()
    {
        // A missing engine fails the test instead of skipping it, so a build that did not lay out
        // the resources does not pass unnoticed.
        if (!PathResolver::standard({}).bundledEngineRoot())
            QFAIL("the engine is not laid out in the resources (LUMVARDE_RESOURCES)");
        const QString clip = test::makeTestClip(m_dir.path(), u"talk.mov"_s, 2.0);
        QVERIFY(!clip.isEmpty());
        const QString editDir = m_dir.filePath(u"edit/talk"_s);
        QVERIFY(QDir().mkpath(editDir));
        auto document = test::cuts::document(test::cuts::threeSegments());
        // Points the cut at the generated clip, the same path the project state records below, so
        // that both name one existing source.
        document["source"]["path"] = clip.toStdString();
        const QString edl = editDir + u"/edit.edl.json"_s;
        QVERIFY(test::cuts::write(edl, document));
        // No source identity is given, so the state records none to compare the clip with.
        const auto state =
            project::ProjectState::imported(u"talk"_s, clip, editDir, QDateTime::currentDateTimeUtc());
        QVERIFY(test::writeFile(editDir + u"/project.app.json"_s,
                                QByteArray::fromStdString(project::sidecar::writeState(state).dump())));

        ActiveJobRegistry registry;
        // value() needs a readable cut, which the write above provides. ProcessRunner starts the
        // engine through uv, with paths from the same resolver settings as the check at the top.
        ApproveModel model(
            EngineClient(std::make_shared<ProcessRunner>(u"uv"_s, 3, 2, PathResolver::standard({})),
                         QString()),
            project::CutDocument::readNow(support::EditFolder::holding(edl)).result().value(),
            support::EditFolder(editDir), ApproveModel::defaultApprover(), 0.02, registry);
        test::await(model.approve(std::nullopt, false));

        // On failure the message carries the engine's own error, which is otherwise lost with the
        // temporary folder.
        QVERIFY2(model.stateKind() == ApproveModel::StateKind::Idle,
                 model.state().error() ? qPrintable(model.state().error()->description()) : "not idle");
        QVERIFY(model.approvedOnDisk());
        QCOMPARE(ApproveModel::approvedByOnDisk(support::EditFolder::holding(edl)),
                 std::optional<QString>(ApproveModel::defaultApprover()));
        // Read from the model's cut, not from the file, so the model must hold the stamped
        // version. Only the prefix is compared.
        QVERIFY(model.edl().audit.approvedDigest.value_or(QString()).startsWith(u"sha256:"_s));
        // The stamped file must still load as a cut, not merely contain an approver.
        QVERIFY(project::CutDocument::readNow(support::EditFolder::holding(edl)).result().ok());
        QFile notes(editDir + u"/project.md"_s);
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(notes.readAll())
                    .contains(u"Cut approved by %1."_s.arg(ApproveModel::defaultApprover())));
    }
};

LUMVARDE_TEST(ApproveRunTest)
#include "ApproveRunTest.moc"
