/*
 * Checks how consent for sending data to an assistant is worded, asked for, recorded and
 * withdrawn, first in the view models and then in the QML views over them. A fake permission store
 * stands behind the models: the tests fill its consent list, act on a model or a button, and read
 * the list back. Entries are strings such as "v4|claude|claude", and a purpose in front, as in
 * "subtitles|v4|claude|claude", makes a narrower one. The view tests load a snippet of QML into a
 * window and search its item tree by object name. Store, model and scene are created in that
 * order, so that they are destroyed in reverse and no pointer outlives its target.
 */
#include "FakePermissions.h"
#include "ForeignListener.h"
#include "QmlWarnings.h"
#include "TestMain.h"

#include "assistant/AssistantConsentScope.h"
#include "assistant/ConsentViewModels.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace lumvarde;
using namespace lumvarde::assistant;
using namespace lumvarde::test;
using namespace Qt::StringLiterals;

namespace {

// Both closings are a single line without a line break, so they count as one element when a text
// is split into lines.
const QString kFramesClosing = u"Video frames are sent only when “Assistant may send frames from the video” "
                               u"is on. The permission applies "
                               "to all projects until you withdraw it in Settings › Assistant."_s;
// Takes the place of the frames closing where the destination makes thumbnails and so receives the
// portrait.
const QString kPortraitClosing = u"Your portrait is sent only when “Assistant may send frames from the "
                                 u"video” is on. The permission applies "
                                 "to all projects until you withdraw it in Settings › Assistant."_s;

// Searches depth first, beginning with the item itself, and returns the first match or null. It
// walks the visual children, because items made by a view's delegates need not be QObject children
// of the item they appear in.
QQuickItem *findItem(QQuickItem *item, const QString &objectName)
{
    if (!item)
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

// One consent view in an offscreen window, saved as a picture for people to look at.
class ConsentScene
{
public:
    // Builds the item, puts it into the window and shows it. If the QML does not load or its root
    // is not an item, the errors are printed, root() stays null and the window is not shown, so
    // tests check root() before they go on.
    ConsentScene(const QByteArray &qml, const QVariantMap &properties, QSize size)
    {
        // Has to come before the component is created, so that warnings during loading count as
        // failures too.
        lumvarde::test::failOnQmlWarnings();
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Lumvarde.Assistant\n" + qml,
                          QUrl::fromLocalFile(u"/scene.qml"_s));
        // The properties are passed at creation, because a required property that is set later
        // would already have made the creation fail.
        m_root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!m_root) {
            qWarning() << component.errors();
            return;
        }
        m_window.setColor(Qt::white);
        // This makes the window the visual parent only. The item still belongs to m_root.
        m_root->setParentItem(m_window.contentItem());
        m_window.resize(size);
        m_window.show();
    }

    [[nodiscard]] QQuickItem *root() const { return m_root.get(); }
    // Starts at the window's content item and not at the root, so items that a control places
    // beside the root are found as well.
    [[nodiscard]] QQuickItem *find(const QString &name) const
    {
        return findItem(m_window.contentItem(), name);
    }

    // Without the environment variable this does nothing, so a normal test run leaves no pictures
    // behind.
    void save(const QString &name)
    {
        const QString dir = qEnvironmentVariable("LUMVARDE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        m_window.grabWindow().save(dir + u'/' + name);
    }

private:
    // The order matters: members are destroyed from last to first, so the item goes before the
    // window that shows it, and the engine goes last because its objects need it until then.
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

} // namespace

// The tests up to the list model work without a window. The last two repeat the main paths through
// the real views, where a click has to reach the same permission store.
class ConsentViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The text is a heading, one line per feature that uses the destination, and a closing. The
    // second argument names the image service and decides whether the thumbnail feature belongs to
    // the destination.
    void wording()
    {
        const QString claude = AssistantConsentScope::text(u"claude"_s, u"imagegen"_s, u"Claude Code"_s);
        QCOMPARE(claude.split(u'\n'),
                 (QStringList{u"With this permission, these features may send to Claude Code:"_s,
                              u"• Vision check: video frames and transcript excerpts"_s,
                              u"• Copilot: transcript excerpts, project context and video frames"_s,
                              u"• Title, description and tags: transcript excerpts and project context"_s,
                              u"• English subtitles: subtitle text and glossary"_s, kFramesClosing}));
        // With another image service chosen, nothing is sent to this destination, and the text is
        // empty instead of a heading without features.
        QCOMPARE(AssistantConsentScope::text(u"openrouter"_s, u"imagegen"_s, u"x"_s), QString());
        QCOMPARE(
            AssistantConsentScope::text(u"openrouter"_s, u"openrouter"_s, u"https://openrouter.ai:443"_s),
            u"With this permission, these features may send to https://openrouter.ai:443:\n"
            "• AI thumbnail: image prompt and your reference portrait\n"_s +
                kPortraitClosing);
        // Heading, the thumbnail line and the closing make three lines.
        QCOMPARE(AssistantConsentScope::text(u"imagegen"_s, u"imagegen"_s, u"o"_s).split(u'\n').size(), 3);
        // A destination without listed features still gets the heading and the closing, unlike the
        // empty text above.
        QCOMPARE(AssistantConsentScope::text(u"voice"_s, u"imagegen"_s, u"v"_s),
                 u"With this permission, these features may send to v:\n"_s + kFramesClosing);
    }

    // The plain path: ask, read the alert, allow. Allowing closes the alert, emits the signal once
    // and records one entry.
    void alertAllowsTheCurrentDestination()
    {
        FakePermissions permissions;
        DestinationConsentAlertModel alert;
        alert.setPermissions(&permissions);
        alert.setAllowSendsTestQuestion(true);
        QSignalSpy allowed(&alert, &DestinationConsentAlertModel::allowed);
        // Before the first ask there is no destination, so its place in the title is empty.
        QCOMPARE(alert.title(), u"Allow requests to ?"_s);

        alert.ask(u"claude"_s, u"claude"_s);
        QVERIFY(alert.presented());
        QCOMPARE(alert.title(), u"Allow requests to Claude Code?"_s);
        const QStringList lines = alert.message().split(u'\n');
        // Six lines of the consent text, namely heading, four features and closing, plus the line
        // about the test question that was switched on above.
        QCOMPARE(lines.size(), 7);
        QVERIFY(lines[1].startsWith(u"• Vision check"_s));
        QCOMPARE(
            lines.last(),
            u"After “Allow”, a short test question without project data goes to Claude Code right away."_s);

        alert.allow();
        QVERIFY(!alert.presented());
        QCOMPARE(allowed.count(), 1);
        QCOMPARE(permissions.consent, QStringList{u"v4|claude|claude"_s});
    }

    // A loopback address another account listens on is asked about, and the alert says why.
    void aLoopbackAddressOfAnotherAccountSaysWhy()
    {
        // The listener has to run under a second account, which needs root. Elsewhere the test is
        // skipped and does not fail.
        if (!ForeignListener::possible())
            QSKIP("Listening as a second account needs root");
        // Has to live until the alert has been asked, since the address counts as foreign only
        // while the other account is listening on it.
        const ForeignListener foreign;
        QVERIFY(foreign.port() != 0);
        FakePermissions permissions;
        DestinationConsentAlertModel alert;
        alert.setPermissions(&permissions);
        const QString url = u"http://127.0.0.1:%1/v1"_s.arg(foreign.port());
        alert.ask(AssistantDestination::endpoint(url, u"local"_s));
        QVERIFY(alert.presented());
        QVERIFY2(
            alert.message().startsWith(
                u"Another account on this computer answers at http://127.0.0.1:%1"_s.arg(foreign.port())),
            qPrintable(alert.message()));
        // Asking again on the same alert builds the message anew, so the warning about the first
        // address must not remain.
        alert.ask(AssistantDestination::endpoint(u"http://127.0.0.1:9/v1"_s, u"local"_s));
        QVERIFY(!alert.message().contains(u"Another account"_s));
    }

    // Consent applies to the address the user has read. If the setting changes while the alert is
    // open, allow() closes it but neither records an entry nor emits the signal, for the old
    // address or the new one.
    void allowAfterTheEndpointChangedRecordsNothing()
    {
        FakePermissions permissions;
        permissions.current.insert(u"local"_s,
                                   AssistantDestination::endpoint(u"http://192.0.2.1:1234/v1"_s, u"local"_s));
        DestinationConsentAlertModel alert;
        alert.setPermissions(&permissions);
        QSignalSpy allowed(&alert, &DestinationConsentAlertModel::allowed);
        alert.ask(AssistantDestination::endpoint(u"http://192.0.2.1:1234/v1"_s, u"local"_s));
        // The host ends in 9 instead of 1 while port and path stay the same, so the host alone
        // makes the difference.
        permissions.setCurrent(u"local"_s,
                               AssistantDestination::endpoint(u"http://192.0.2.9:1234/v1"_s, u"local"_s));
        alert.allow();
        QVERIFY(!alert.presented());
        QCOMPARE(allowed.count(), 0);
        QVERIFY(permissions.consent.isEmpty());
    }

    // Both ways close the alert and record nothing, but cancel() emits the signal and dismiss() is
    // silent: the count is 1 after the first round and still 1 after the second.
    void cancelAndDismiss()
    {
        FakePermissions permissions;
        DestinationConsentAlertModel alert;
        alert.setPermissions(&permissions);
        QSignalSpy cancelled(&alert, &DestinationConsentAlertModel::cancelled);
        alert.ask(u"codex"_s, u"codex"_s);
        alert.cancel();
        QVERIFY(!alert.presented());
        QCOMPARE(cancelled.count(), 1);
        alert.ask(u"codex"_s, u"codex"_s);
        alert.dismiss();
        QVERIFY(!alert.presented());
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(permissions.consent.isEmpty());
    }

    // An address without a scheme cannot be used, since "localhost" before the colon reads like a
    // scheme itself. The alert then explains this instead of asking, and allow() has no effect.
    void unusableAddressIsNotAskedAbout()
    {
        FakePermissions permissions;
        DestinationConsentAlertModel alert;
        alert.setPermissions(&permissions);
        alert.ask(AssistantDestination::endpoint(u"localhost:8080"_s, u"local"_s));
        QVERIFY(alert.unusable());
        QCOMPARE(alert.title(), u"The endpoint address cannot be used"_s);
        QVERIFY(!alert.message().contains(u"invalid"_s));
        alert.allow();
        QVERIFY(permissions.consent.isEmpty());
    }

    // The list shows entries that begin with the current version. Those with a purpose in front or
    // of an older version are not rows, so the first two entries give a count of 0.
    void allowedDestinationsFollowTheList()
    {
        FakePermissions permissions;
        permissions.consent = {u"subtitles|v4|claude|claude"_s, u"v3|old|entry"_s};
        AllowedDestinationsModel model;
        model.setPermissions(&permissions);
        QCOMPARE(model.count(), 0);

        // Unlike the direct assignment above, setConsent() is called with the model already
        // attached, so this also checks that the model follows a change. Three entries give two
        // rows.
        permissions.setConsent(
            {u"v4|claude|claude"_s, u"subtitles|v4|claude|claude"_s, u"v4|local|http://192.0.2.1:1234"_s});
        QCOMPARE(model.count(), 2);
        QCOMPARE(model.data(model.index(0), AllowedDestinationsModel::LabelRole).toString(),
                 u"Claude Code"_s);
        QCOMPARE(model.data(model.index(1), AllowedDestinationsModel::LabelRole).toString(),
                 u"http://192.0.2.1:1234"_s);
        // Withdrawing a row removes the narrower subtitles entry for the same destination too,
        // although it has no row of its own. Otherwise a permission nobody can see would remain.
        model.withdraw(0);
        QCOMPARE(permissions.consent, QStringList{u"v4|local|http://192.0.2.1:1234"_s});
        QCOMPARE(model.count(), 1);
    }

    // Checks that the alert's view shows the model's message and that its button leads back to the
    // model.
    void alertView()
    {
        FakePermissions permissions;
        DestinationConsentAlertModel alert;
        alert.setPermissions(&permissions);
        alert.ask(u"claude"_s, u"claude"_s);
        ConsentScene scene(
            "Item { id: root; width: 520; height: 420\n required property DestinationConsentAlertModel "
            "alert\n DestinationConsentAlert { alert: root.alert } }",
            {{u"alert"_s, QVariant::fromValue(&alert)}}, {520, 420});
        QVERIFY(scene.root());
        QQuickItem *allow = nullptr;
        // The assignment inside the condition is repeated on each attempt, so the pointer is set
        // once the button has appeared and can be used below.
        QTRY_VERIFY((allow = scene.find(u"consentAllowButton"_s)) && allow->isVisible());
        QTRY_VERIFY(scene.find(u"consentMessage"_s)->property("text").toString().contains(u"Vision check"_s));
        scene.save(u"assistant-consent-alert.png"_s);

        // Emits the button's signal directly, so the test does not depend on the button's position
        // or on mouse events. The handler has run when the call returns, and the result can be
        // checked without waiting.
        QMetaObject::invokeMethod(allow, "clicked");
        QCOMPARE(permissions.consent, QStringList{u"v4|claude|claude"_s});
        QVERIFY(!alert.presented());
    }

    // Shows the list in its section, withdraws one destination by its button, and then leaves an
    // entry that has no row.
    void allowedDestinationsView()
    {
        FakePermissions permissions;
        permissions.consent = {u"v4|claude|claude"_s, u"subtitles|v4|claude|claude"_s,
                               u"v4|local|http://192.0.2.1:1234"_s};
        AllowedDestinationsModel model;
        model.setPermissions(&permissions);
        ConsentScene scene("AllowedDestinationsSection { width: 400 }",
                           {{u"destinations"_s, QVariant::fromValue(&model)}}, {420, 140});
        QVERIFY(scene.root());
        QVERIFY(scene.root()->isVisible());
        // The object name of a row contains its consent entry. Rows may appear a little after
        // loading, so the search is repeated.
        QTRY_VERIFY(scene.find(u"allowedDestination-v4|local|http://192.0.2.1:1234"_s));
        scene.save(u"assistant-allowed-destinations.png"_s);

        QQuickItem *row = scene.find(u"allowedDestination-v4|claude|claude"_s);
        QVERIFY(row);
        // Both rows have a button of this name, so the search starts at the row. From the window
        // it would find whichever comes first.
        QMetaObject::invokeMethod(findItem(row, u"withdrawButton"_s), "clicked");
        QCOMPARE(permissions.consent, QStringList{u"v4|local|http://192.0.2.1:1234"_s});
        // The entry is gone at once, but its row may be removed later by the event loop.
        QTRY_VERIFY(!scene.find(u"allowedDestination-v4|claude|claude"_s));

        // An entry with a purpose makes no row, so the list is empty although a permission is
        // stored, and the whole section hides.
        permissions.setConsent({u"subtitles|v4|local|http://192.0.2.1:1234"_s});
        QTRY_VERIFY(!scene.root()->isVisible());
    }
};

LUMVARDE_TEST(ConsentViewsTest)
#include "ConsentViewsTest.moc"
