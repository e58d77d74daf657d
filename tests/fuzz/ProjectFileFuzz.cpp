// The files of a project folder, as the app decodes them after reading: the cut, the transcript,
// the sidecar, youtube.md, the form's draft, the transcript's language, the listener tables. Any bytes must
// give a value or a clear error.

#include "assistant/OutputLanguage.h"
#include "project/EDL.h"
#include "project/ProjectStore.h"
#include "project/TranscriptWords.h"
#include "publish/CopyDraft.h"
#include "publish/YoutubeMDParser.h"
#include "support/LoopbackListener.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)lumvarde::project::EDL::decode(bytes);
    (void)lumvarde::project::ProjectStore::decodeAndMigrate(bytes);
    (void)lumvarde::project::TranscriptWords::decode(bytes);
    (void)lumvarde::publish::YoutubeMDParser::parse(QString::fromUtf8(bytes));
    (void)lumvarde::publish::CopyDraft::decode(bytes);
    (void)lumvarde::assistant::OutputLanguage::transcriptLanguageIn(bytes);
    (void)lumvarde::support::loopbacklistener::ownerIn({bytes}, 1234, 1000);
    return 0;
}
