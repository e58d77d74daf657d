// Answers from an assistant, a command-line tool or a service, as the app decodes them: any bytes
// must give a value or a refusal, never a crash, a hang or a stack overflow.

#include "assistant/BrainProvider.h"
#include "publish/YouTubeAssetsModel.h"
#include "support/JsonRead.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const nlohmann::json value = lumvarde::support::jsonread::parseOrDiscard(bytes);
    if (!value.is_discarded())
        (void)value.dump(); // what a log or a stamped copy does with an accepted answer
    (void)lumvarde::assistant::BrainNarration::fromJson(bytes);
    // The copy an assistant wrote, stamped with the cut before the engine gets it.
    (void)lumvarde::publish::YouTubeAssetsModel::copyJSONData(QString::fromUtf8(bytes), QStringLiteral("d"));
    return 0;
}
