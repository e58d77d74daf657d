/*
 * Turns text into a fixed number of ids through a SentencePiece module that is opened at run time.
 * The first tokenizer made opens the library and looks up its three functions; later ones share
 * that result, a failure included. Each tokenizer owns one loaded model, which its destructor
 * gives back to the same module.
 */
#include "search/TextTokenizer.h"

#include "search/SentencePieceModule.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace lumvarde::search {

namespace {

// The function pointers may be called only while failure is empty; the constructor checks this
// before it loads a model.
struct Module
{
    LumvardeSentencePieceLoad load = nullptr;
    LumvardeSentencePieceEncode encode = nullptr;
    LumvardeSentencePieceFree free = nullptr;
    QString failure;
};

// Opened once and kept for the life of the process.
const Module &module()
{
    // The static is initialised once even when several threads arrive together. A failed open is
    // kept too, so it is not tried again until the program restarts.
    static const Module opened = [] {
        Module m;
        const QByteArray path = QFile::encodeName(TextTokenizer::modulePath());
        void *handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!handle) {
            m.failure = QString::fromLocal8Bit(::dlerror());
            return m;
        }
        m.load = reinterpret_cast<LumvardeSentencePieceLoad>(::dlsym(handle, "lumvarde_sentencepiece_load"));
        m.encode =
            reinterpret_cast<LumvardeSentencePieceEncode>(::dlsym(handle, "lumvarde_sentencepiece_encode"));
        m.free = reinterpret_cast<LumvardeSentencePieceFree>(::dlsym(handle, "lumvarde_sentencepiece_free"));
        if (!m.load || !m.encode || !m.free)
            m.failure = u"the SentencePiece module is incomplete"_s;
        return m;
    }();
    return opened;
}

} // namespace

QString TextTokenizer::modulePath()
{
    const QString binDir = support::paths::programDir();
    // For a program in /opt/app/bin the ".." is folded away, which gives a path under
    // /opt/app/lib/lumvarde.
    return QDir::cleanPath(binDir + u"/../lib/lumvarde/liblumvarde-sentencepiece.so"_s);
}

// A negative length becomes 0, since tokenize converts it to size_t, where -1 would ask for an
// enormous vector.
TextTokenizer::TextTokenizer(const QString &tokenizerFolder, int contextLength)
    : m_contextLength(qMax(0, contextLength))
{
    const Module &m = module();
    if (!m.failure.isEmpty())
        throw LoadError(m.failure);
    char error[512] = {};
    m_model =
        m.load(QFile::encodeName(tokenizerFolder + u"/spiece.model"_s).constData(), error, sizeof error);
    if (!m_model)
        throw LoadError(QString::fromUtf8(error));
}

TextTokenizer::~TextTokenizer()
{
    if (m_model)
        module().free(m_model);
}

std::vector<qint32> TextTokenizer::tokenize(const QString &text) const
{
    const QByteArray utf8 = text.toUtf8();
    // The zeros are the padding: with a length of 64 and a text of 5 ids, places 5 to 63 keep
    // them.
    std::vector<int> ids(size_t(m_contextLength), 0);
    // A text the model cannot encode gives no ids, which still makes a full-length input.
    (void)module().encode(m_model, utf8.constData(), size_t(utf8.size()), ids.data(), ids.size());
    return std::vector<qint32>(ids.begin(), ids.end());
}

} // namespace lumvarde::search
