/*
 * Checks that an error type built on support::KindedError turns its kind and payload into the
 * right sentence. A small probe type holds one text per kind; each data row builds a failure,
 * calls message() and compares the result. The rule that the texts stand in the order of the kinds
 * is checked while compiling, so breaking it fails the build and not a test run.
 */
#include "TestMain.h"

#include "support/KindedError.h"

#include <QTest>

using namespace lumvarde;
using namespace Qt::StringLiterals;

namespace {

enum class ProbeKind { unreadable, empty };

class ProbeFailure : public support::KindedError<ProbeKind>
{
public:
    ProbeFailure(ProbeKind kind, QString payload) : KindedError(kind, std::move(payload)) {}

    [[nodiscard]] QString message() const
    {
        static constexpr TextRow texts[] = {
            {ProbeKind::unreadable,
             QT_TRANSLATE_NOOP3("Probe", "Probe could not be read (%1).", "Probe failure")},
            {ProbeKind::empty, QT_TRANSLATE_NOOP3("Probe", "Nothing to probe.", "Probe failure")},
        };
        static_assert(inKindOrder(texts));
        return textFrom("Probe", texts);
    }
};

// Here empty, with value 1, stands at index 0 and unreadable, with value 0, at index 1, so
// inKindOrder must say no.
constexpr ProbeFailure::TextRow kSwapped[] = {
    {ProbeKind::empty, {"Nothing to probe.", ""}},
    {ProbeKind::unreadable, {"Probe could not be read (%1).", ""}},
};
static_assert(!ProbeFailure::inKindOrder(kSwapped), "a row out of the kinds' order is refused");

} // namespace

class KindedErrorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void message_data()
    {
        QTest::addColumn<ProbeKind>("kind");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("message");

        QTest::newRow("payload named")
            << ProbeKind::unreadable << u"clip.mp4"_s << u"Probe could not be read (clip.mp4)."_s;
        // A payload is put in as it is, markers and all.
        QTest::newRow("payload with markers")
            << ProbeKind::unreadable << u"50%2 of %1"_s << u"Probe could not be read (50%2 of %1)."_s;
        // The text of empty holds no %1, so the payload must leave no trace in the result.
        QTest::newRow("payload not named") << ProbeKind::empty << u"ignored"_s << u"Nothing to probe."_s;
    }

    void message()
    {
        QFETCH(ProbeKind, kind);
        QFETCH(QString, payload);
        QFETCH(QString, message);
        QCOMPARE(ProbeFailure(kind, payload).message(), message);
    }
};

LUMVARDE_TEST(KindedErrorTest)
#include "KindedErrorTest.moc"
