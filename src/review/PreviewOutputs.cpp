#include "review/PreviewOutputs.h"

#include "support/Detach.h"
#include "support/Log.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <memory>

using namespace Qt::StringLiterals;

namespace lumvarde::review {

namespace {

// A video output with no parent, so in no window yet: its context is not made.
std::unique_ptr<QQuickItem> makeOutput(QQmlEngine *engine)
{
    QQmlComponent component(engine, QUrl(u"qrc:/qt/qml/Lumvarde/Review/PreviewVideoOutput.qml"_s),
                            QQmlComponent::PreferSynchronous);
    std::unique_ptr<QObject> made(component.create());
    if (!made)
        qCWarning(Log::app) << "the preview's video output could not be made:" << component.errorString();
    auto *item = qobject_cast<QQuickItem *>(made.get());
    if (!item)
        return {};
    made.release();
    return std::unique_ptr<QQuickItem>(item);
}

QRhi *rhiOf(QQuickWindow *window)
{
    QSGRendererInterface *renderer = window ? window->rendererInterface() : nullptr;
    return renderer ? static_cast<QRhi *>(renderer->getResource(window, QSGRendererInterface::RhiResource))
                    : nullptr;
}

QVideoSink *sinkOf(QQuickItem *output)
{
    return output->property("videoSink").value<QVideoSink *>();
}

} // namespace

PreviewOutputs *PreviewOutputs::instance()
{
    static PreviewOutputs *outputs = new PreviewOutputs;
    return outputs;
}

PreviewOutputs *PreviewOutputs::create(QQmlEngine *, QJSEngine *)
{
    PreviewOutputs *outputs = instance();
    QQmlEngine::setObjectOwnership(outputs, QQmlEngine::CppOwnership);
    return outputs;
}

void PreviewOutputs::prepare(QQuickWindow *window, QQmlEngine *engine)
{
    if (m_window == window && m_engine == engine)
        return;
    m_window = window;
    m_engine = engine;
    delete m_spare.data();
    support::detach(makeSpare());
}

QQuickItem *PreviewOutputs::take(QQuickItem *container)
{
    if (!container)
        return nullptr;
    QQuickItem *output = nullptr;
    // Made ahead for another window, or for a context the window has since replaced, it would
    // make its context again on entering: it is not used.
    if (m_spare && container->window() == m_window && sinkOf(m_spare) &&
        sinkOf(m_spare)->rhi() == rhiOf(m_window)) {
        output = m_spare;
        m_spare = nullptr;
        Q_EMIT spareChanged();
    } else if (QQmlEngine *engine = qmlEngine(container)) {
        output = makeOutput(engine).release();
    }
    if (output) {
        output->setParent(container);
        output->setParentItem(container);
    }
    if (container->window() == m_window)
        support::detach(makeSpare());
    return output;
}

QCoro::Task<> PreviewOutputs::makeSpare()
{
    QQmlEngine *engine = m_window ? m_engine.data() : nullptr;
    if (m_making || m_spare || !engine)
        co_return;
    std::unique_ptr<QQuickItem> output = makeOutput(engine);
    if (!output)
        co_return;
    const QPointer<QQuickWindow> window = m_window;
    // Without a hardware-style renderer there is no context to make.
    if (QRhi *rhi = rhiOf(window); rhi && sinkOf(output.get())) {
        m_making = true;
        // The output is in no window and no player has it: nothing else reaches its sink meanwhile.
        co_await QtConcurrent::run([sink = sinkOf(output.get()), rhi] { sink->setRhi(rhi); });
        m_making = false;
    }
    if (!window || window != m_window || engine != m_engine || m_spare)
        co_return;
    output->setParent(window);
    m_spare = output.release();
    Q_EMIT spareChanged();
}

} // namespace lumvarde::review

#include "moc_PreviewOutputs.cpp"
