// The two texts the connector installs: the skill that tells Claude Code when and how to use the
// `lumvarde` command, and the command itself. Both depend only on the connector's locations, so
// status() can compare installed copies byte for byte.

#include "assistant/ClaudeCodeConnector.h"
#include "execution/EngineRequest.h"
#include "support/EditFolder.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumvarde::assistant {

namespace {

// Decides for shellWord() whether a path can stand without quotes. A character outside this set,
// such as a space, "~", "$" or "ä", makes the whole path go through singleQuoted(). Adding a
// character here is only right if bash gives it no special meaning anywhere in a word.
bool isPlainShellCharacter(QChar c)
{
    // Compares code units against ASCII ranges because QChar::isLetter() would also accept letters
    // such as "ä".
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'/' ||
           u == u'.' || u == u'_' || u == u'-';
}

// A YAML double-quoted value.
QString doubleQuoted(QString text)
{
    // Backslashes go first. For a"b the result is a\"b; with the two steps swapped, the backslash
    // added for the quote would itself be doubled, and the quote would end the YAML value early.
    text.replace(u"\\"_s, u"\\\\"_s);
    text.replace(u"\""_s, u"\\\""_s);
    return u'"' + text + u'"';
}

// Ends the last line with a newline too, since join() puts breaks only between items. Both
// installed texts are built through this, and status() compares whole files, so a change here
// alters both.
QString joinedLines(const QStringList &lines)
{
    return lines.join(u'\n') + u'\n';
}

} // namespace

// Nothing can be escaped between single quotes in a shell, so an inner quote closes the string,
// adds an escaped quote and opens the string again: it's becomes 'it'\''s'. Spaces, "$" and
// backquotes stay literal, and an empty path becomes ''.
QString ClaudeCodeConnector::singleQuoted(const QString &path)
{
    QString quoted = path;
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

QString ClaudeCodeConnector::shellWord(const QString &path)
{
    // all_of() is true for an empty range, so without the isEmpty() test an empty path would be
    // returned bare and vanish from the command line instead of standing as ''.
    if (!path.isEmpty() && std::all_of(path.cbegin(), path.cend(), isPlainShellCharacter))
        return path;
    return singleQuoted(path);
}

// Builds the skill from fixed lines plus the command's path and the cut's file name, with no time
// or other changing value in it. Any edit to the wording means that a skill installed earlier no
// longer equals this text, so status() stops reporting it as connected until it is installed
// again.
QString ClaudeCodeConnector::skillText() const
{
    // One spelling serves both the allowed-tools patterns and the instructions, because a
    // permission pattern has to match the command as it is typed. For home /home/me it is the bare
    // /home/me/.local/bin/lumvarde; for "/home/my pc" the same path stands in single quotes.
    // doubleQuoted() then adds the YAML layer around the finished shell word.
    const QString command = shellWord(commandPath());
    // The front matter must start on the first line, and the marker stays near the top because
    // headLines() reads only the first 4096 bytes. Further down, .arg() binds to the last literal
    // alone, so a "%1" inside the command's path is left untouched, while both "%1" in that
    // literal become the cut's file name.
    return joinedLines({
        u"---"_s,
        u"managed-by: Lumvarde. Created by \"Connect Claude Code\" in Lumvarde; \"Disconnect\" removes it, connecting again overwrites edits."_s,
        u"name: lumvarde"_s,
        u"description: Hand videos to the Lumvarde app on this computer, which cuts filler words, pauses and retakes out of talking-head and screencast recordings. Use when the user asks to cut or edit a recording (\"schneide mein neues Video\", \"cut my latest recording\"), to see the cut (\"zeig mir den Schnitt\", \"show me the cut\") or to export it (\"exportiere\", \"export the video\")."_s,
        u"allowed-tools:"_s,
        u"  - "_s + doubleQuoted(u"Bash("_s + command + u" open *)"_s),
        u"  - "_s + doubleQuoted(u"Bash("_s + command + u" get-edl *)"_s),
        u"---"_s,
        u""_s,
        u"# Lumvarde"_s,
        u""_s,
        u"Lumvarde cuts recordings on this computer. You hand over the video; Lumvarde proposes a cut, and the person reviews, approves and exports it in the app."_s,
        u"Lumvarde schneidet Aufnahmen auf diesem Computer. Du übergibst das Video, Lumvarde schlägt einen Schnitt vor, und die Person prüft ihn, gibt ihn frei und exportiert ihn in der App."_s,
        u""_s,
        u"Command / Befehl: `"_s + command +
            u"`. Run it exactly as written here, on its own (not chained with other commands), with absolute paths. / Genau so und allein aufrufen, mit absoluten Pfaden."_s,
        u"It only hands over videos and reads the cut (`open`, `get-edl`, `qa`); it refuses everything else. / Er übergibt nur Videos und liest den Schnitt."_s,
        u""_s,
        u"## Cut a video / Video schneiden"_s,
        u""_s,
        u"\"schneide mein neues Video\", \"cut my latest recording\""_s,
        u""_s,
        u"1. Find the video. If the user names none, take the newest video file in ~/Videos and say which one you took."_s,
        u"2. Run `"_s + command + u" open \"<absolute path of the video>\"`."_s,
        u"3. Tell the user what happens now, and promise nothing beyond it:"_s,
        u"   - Lumvarde imports the video and starts a cut proposal, after any video it is already cutting. Transcribing and cutting run on this computer."_s,
        u"   - The vision check that refines the proposal uses the assistant chosen in Lumvarde. A local assistant keeps everything on this computer. A cloud assistant gets nothing from the video until the person has allowed that service in Lumvarde; until then the proposal runs without the vision check, and the app says what is missing."_s,
        u"   - If Lumvarde needs something first (speech model, disk space), the app says so."_s,
        u"   - A video that already has a cut is only opened, not cut again."_s,
        u"   - Nothing is approved or exported by itself: the person reviews, approves and exports in Lumvarde."_s,
        u""_s,
        u"## Show the cut / Schnitt zeigen"_s,
        u""_s,
        u"\"zeig mir den Schnitt\", \"show me the cut\""_s,
        u""_s,
        u"In `<folder of the video>/edit/` find the folder named after the video. Run `"_s + command +
            u" get-edl --edl \"<that folder>/%1\" --mode summary` and summarize what is kept and what is cut. This only reads. No `%1` yet means the cut is not ready: say so."_s
                .arg(support::EditFolder::name(support::EditFile::cut)),
        u""_s,
        u"## Export / Exportieren"_s,
        u""_s,
        u"\"exportiere\", \"export the video\""_s,
        u""_s,
        u"Exporting happens in Lumvarde after the person approved the cut. Ask them to approve and export there."_s,
        u""_s,
        u"## Rules / Regeln"_s,
        u""_s,
        u"- Never change, move or delete the original video. Lumvarde writes only into the `edit` folder next to it. / Das Original nie verändern."_s,
        u"- Approving and exporting happen in Lumvarde, by the person. Do not try to do them another way. / Freigeben und Exportieren passieren in der App, durch den Menschen."_s,
        u"- Never publish or upload anything. / Nichts veröffentlichen."_s,
    });
}

// Assembles a bash script with two stages. A first case answers help, carries out `open` and
// refuses unknown verbs; `get-edl` and `qa` fall through to a loop that checks their arguments and
// then start the engine. When changing the script, raise kCommandVersion as well:
// refreshOutdatedCommand() goes by that number, so an installed copy with the same number would
// keep the old text.
QString ClaudeCodeConnector::commandText() const
{
    // The help's descriptions stand in one column, two spaces after the longest usage.
    const QString cut = support::EditFolder::name(support::EditFile::cut);
    // The get-edl usage is the longest here: with a file name of n characters it has 40 + n,
    // against 26 for `open` and 32 + n for `qa`.
    const QList<std::pair<QString, QString>> usages{
        {u"lumvarde open <video file>"_s, u"hand the video to the app for a cut proposal"_s},
        {u"lumvarde get-edl --edl <%1> --mode summary"_s.arg(cut), u"show the cut"_s},
        {u"lumvarde qa <cut video> --edl <%1>"_s.arg(cut), u"check a finished render"_s},
    };
    // Typed as qsizetype to match size(), since std::max needs both arguments to have the same
    // type.
    qsizetype column = 0;
    for (const auto &usage : usages)
        column = std::max(column, usage.first.size());
    // These lines are shell code inside double quotes, so a usage or description must not contain
    // an unescaped quote, "$" or backquote. The eight spaces only indent them within the help
    // branch of the case.
    QStringList help{u"        echo \"lumvarde: hands videos to Lumvarde and reads the cut.\""_s};
    // Padding to column + 2 leaves two spaces after the longest usage and ten after the `qa` one,
    // which is eight characters shorter.
    for (const auto &[usage, description] : usages)
        help << u"        echo \"  "_s + usage.leftJustified(column + 2) + description + u'"';
    help << u"        echo \"Approving and exporting happen in the app.\""_s;

    // The marker and version stand in the head of the file, where headLines() can see them. The
    // locations are written as single-quoted literals, so bash expands nothing in them. Under `set
    // -u` a missing argument would abort the script; "${1:-help}" turns a call without arguments
    // into help instead.
    QStringList lines{
        u"#!/bin/bash"_s,
        u"# managed-by: Lumvarde. Created by \"Connect Claude Code\" in Lumvarde; \"Disconnect\" removes it."_s,
        u"# command-version: "_s + QString::number(kCommandVersion),
        u"set -euo pipefail"_s,
        u"APP="_s + singleQuoted(m_locations.appExecutable),
        u"ENGINE="_s + singleQuoted(m_locations.engineFolder),
        u"TOKEN="_s + singleQuoted(tokenPath()),
        u"REQUESTS="_s + singleQuoted(requestsPath()),
        u""_s,
        u"case \"${1:-help}\" in"_s,
        u"    help|-h|--help)"_s,
    };
    // Goes between the help label and its `exit 0`, so the order of these three appends is the
    // order of the script.
    lines << help;
    // For `open`, the nonce is 16 random bytes, hence the 32 hex digits takeRequest() expects, and
    // umask 077 with mktemp gives the mode 0600 it checks. Each path byte is percent-encoded ("/a
    // b" becomes %2f%61%20%62), so the JSON needs no escaping; `od -v` keeps repeated lines from
    // collapsing into "*". The request is written under a temporary name and then moved, so no
    // half-written file appears under the nonce. The trap removes both names if a step fails, and
    // is cleared once the application has accepted the hand-over.
    lines << QStringList{
        u"        exit 0"_s,
        u"        ;;"_s,
        u"    open)"_s,
        u"        if [ \"$#\" -ne 2 ]; then"_s,
        u"            echo \"usage: lumvarde open <video file>\" >&2"_s,
        u"            exit 2"_s,
        u"        fi"_s,
        u"        case \"$2\" in"_s,
        u"            /*) file=\"$2\" ;;"_s,
        u"            *) file=\"$PWD/$2\" ;;"_s,
        u"        esac"_s,
        u"        if [ ! -f \"$file\" ]; then"_s,
        u"            echo \"lumvarde: no such file: $file\" >&2"_s,
        u"            exit 1"_s,
        u"        fi"_s,
        u"        token=$(cat \"$TOKEN\" 2>/dev/null) || token=\"\""_s,
        u"        case \"$token\" in"_s,
        u"            *[!0-9a-f]*) token=\"\" ;;"_s,
        u"        esac"_s,
        u"        if [ \"${#token}\" -ne 64 ]; then"_s,
        u"            echo \"lumvarde: Lumvarde is not connected. Open Lumvarde > Settings > Assistant and click Connect Claude Code.\" >&2"_s,
        u"            exit 1"_s,
        u"        fi"_s,
        u"        umask 077"_s,
        u"        mkdir -p \"$REQUESTS\""_s,
        u"        nonce=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \\n')"_s,
        u"        encoded=$(printf '%s' \"$file\" | od -An -v -tx1 | tr -d ' \\n' | sed 's/../%&/g')"_s,
        u"        request=\"\""_s,
        u"        trap 'rm -f ${request:+\"$request\"} \"$REQUESTS/$nonce.json\"' EXIT"_s,
        u"        request=$(mktemp \"$REQUESTS/.request.XXXXXX\")"_s,
        u"        printf '{\"path\":\"%s\",\"token\":\"%s\"}' \"$encoded\" \"$token\" > \"$request\""_s,
        u"        mv -f \"$request\" \"$REQUESTS/$nonce.json\""_s,
        u"        \"$APP\" --hand-over \"lumvarde://cut?nonce=$nonce\""_s,
        u"        trap - EXIT"_s,
        u"        echo \"Handed $file to Lumvarde. Approving and exporting stay with the person, in the app.\""_s,
        u"        exit 0"_s,
        u"        ;;"_s,
        u"    get-edl|qa)"_s,
        u"        ;;"_s,
        u"    *)"_s,
        u"        echo \"Freigeben, Schneiden und Exportieren passieren in der App (Lumvarde). / Approving, cutting and exporting happen in the app.\" >&2"_s,
        u"        exit 2"_s,
        u"        ;;"_s,
        u"esac"_s,
        u""_s,
        u"# Paths become absolute against the caller's folder: the engine runs from its own folder."_s,
        u"# Only whole option names pass, so no abbreviation slips a relative path through."_s,
        u"verb=\"$1\""_s,
        u"shift"_s,
        u"args=()"_s,
        u"while [ \"$#\" -gt 0 ]; do"_s,
        u"    case \"$verb:$1\" in"_s,
        u"        get-edl:--edl|qa:--edl|qa:--out|qa:-o|qa:--silences)"_s,
        u"            if [ \"$#\" -lt 2 ]; then"_s,
        u"                echo \"lumvarde: $1 needs a value\" >&2"_s,
        u"                exit 2"_s,
        u"            fi"_s,
        u"            case \"$2\" in"_s,
        u"                /*) value=\"$2\" ;;"_s,
        u"                *) value=\"$PWD/$2\" ;;"_s,
        u"            esac"_s,
        u"            args+=(\"$1\" \"$value\")"_s,
        u"            shift 2"_s,
        u"            ;;"_s,
        u"        get-edl:--edl=*|qa:--edl=*|qa:--out=*|qa:--silences=*)"_s,
        u"            value=\"${1#*=}\""_s,
        u"            case \"$value\" in"_s,
        u"                /*) ;;"_s,
        u"                *) value=\"$PWD/$value\" ;;"_s,
        u"            esac"_s,
        u"            args+=(\"${1%%=*}=$value\")"_s,
        u"            shift"_s,
        u"            ;;"_s,
        u"        *:--mode)"_s,
        u"            if [ \"$#\" -lt 2 ]; then"_s,
        u"                echo \"lumvarde: $1 needs a value\" >&2"_s,
        u"                exit 2"_s,
        u"            fi"_s,
        u"            args+=(\"$1\" \"$2\")"_s,
        u"            shift 2"_s,
        u"            ;;"_s,
        u"        *:--mode=*|*:-h|*:--help|qa:--contact-sheet)"_s,
        u"            args+=(\"$1\")"_s,
        u"            shift"_s,
        u"            ;;"_s,
        u"        get-edl:-*)"_s,
        u"            echo \"lumvarde: option not supported here: $1 (use --edl, --mode)\" >&2"_s,
        u"            exit 2"_s,
        u"            ;;"_s,
        u"        qa:-*)"_s,
        u"            echo \"lumvarde: option not supported here: $1 (use --edl, --out, -o, --silences, --mode, --contact-sheet)\" >&2"_s,
        u"            exit 2"_s,
        u"            ;;"_s,
        u"        *)"_s,
        u"            case \"$1\" in"_s,
        u"                /*) args+=(\"$1\") ;;"_s,
        u"                *) args+=(\"$PWD/$1\") ;;"_s,
        u"            esac"_s,
        u"            shift"_s,
        u"            ;;"_s,
        u"    esac"_s,
        u"done"_s,
        u""_s,
        u"PYTHON=\"$ENGINE/python/bin/python3\""_s,
        u"if [ ! -x \"$PYTHON\" ]; then"_s,
        u"    echo \"lumvarde: Lumvarde's engine is missing at $ENGINE. Open Lumvarde > Settings > Assistant and click Connect Claude Code again.\" >&2"_s,
        u"    exit 1"_s,
        u"fi"_s,
        u"cd \"$ENGINE\""_s,
        u"export PATH=\"$ENGINE/bin:$PATH\""_s,
        u"export PYTHONPATH=\"$ENGINE/site-packages${PYTHONPATH:+:$PYTHONPATH}\""_s,
        u"export PYTHONDONTWRITEBYTECODE=1"_s,
        u"export NUMBA_CACHE_DIR="_s + singleQuoted(m_locations.cacheFolder),
        u"exec \"$PYTHON\" -m "_s + execution::engineModule(execution::EngineStep::agentCli) +
            u" \"$verb\" ${args[@]+\"${args[@]}\"}"_s,
    };
    // In the argument loop the first matching pattern wins, so the refusing "-*" branches must
    // stay below the accepted options. Called from /home/me/v, `--edl cut` becomes /home/me/v/cut;
    // this has to happen before `cd "$ENGINE"` changes $PWD. "${args[@]+...}" passes nothing for
    // an empty list, which older bash versions would treat as unset under `set -u`. exec replaces
    // the shell, so the caller gets the engine's exit status directly.
    return joinedLines(lines);
}

} // namespace lumvarde::assistant
