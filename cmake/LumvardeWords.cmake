# What the user reads names this computer's places and tools, and the window's own words: no text
# of the sources (a string literal in C++ or QML) says "Application Support", "Finder" or "this
# Mac", names a tab the window does not show, or shows an inner word (the cut file's "EDL", a
# decision's "mech", raw measures) where a plain word belongs. This script looks through src/ and
# fails naming each such text with the words to use instead. Comments are left out.
#
#   cmake -DSOURCE_DIR=<src> -P LumvardeWords.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "Set SOURCE_DIR to the src/ folder to check")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# Each rule: a pattern that finds the word inside a string literal, and what to write instead.
set(in_text "\"[^\"\n]*")
set(rule_names application_support finder this_mac on_your_mac brain_tab local_brain brain_endpoint
    writing_edl mech raw_measures sparring keychain_error)
set(rule_application_support "${in_text}Application Support")
set(text_application_support "names the Mac's \"Application Support\" (write \"Lumvarde's data folder\")")
set(rule_finder "${in_text}Finder")
set(text_finder "names the Finder (write \"file manager\" or \"Show in Files\")")
set(rule_this_mac "${in_text}this Mac")
set(text_this_mac "says \"this Mac\" (write \"this computer\")")
set(rule_on_your_mac "${in_text}on your Mac")
set(text_on_your_mac "says \"on your Mac\" (write \"on your computer\")")
set(rule_brain_tab "${in_text}Brain tab")
set(text_brain_tab "names a \"Brain tab\" the window does not show (write \"the Assistant tab\")")
set(rule_local_brain "${in_text}Local Brain")
set(text_local_brain "says \"Local Brain\" (write \"the local assistant\")")
set(rule_brain_endpoint "${in_text}Needs no brain endpoint")
set(text_brain_endpoint "says \"brain endpoint\" (say what works without an assistant)")
set(rule_writing_edl "${in_text}Writing EDL")
set(text_writing_edl "shows the cut file's inner name (write \"Writing the cut\")")
set(rule_mech "\"mech\"")
set(text_mech "shows \"mech\" (write what decided in plain words)")
set(rule_raw_measures "${in_text}Freeze %")
set(text_raw_measures "shows raw measures (write them as the user reads them)")
set(rule_sparring "${in_text}feeds into sparring")
set(text_sparring "promises a later feature (say what the text is for)")
set(rule_keychain_error "${in_text}Keychain error")
set(text_keychain_error "says \"Keychain error\" (name the cause, and \"the desktop keyring\" where it is one)")

# Words that never stand in a text the user reads, whatever phrase holds them: the cut file's
# name, the assistant's inner name, the image models' ids, the engine's step names and failure
# lines, and German. These are looked for as
# whole words in the texts that are translated (qsTr, tr, translate and their no-op markers, and
# the small wrappers around them: trTab(), panelText()), which are the texts the windows show.
set(word_names edl brain slugs pack developer german)
set(word_edl "EDL")
set(words_text_edl "shows \"EDL\", the cut file's inner name (write \"the cut\")")
set(word_brain "([Bb]rain|BRAIN)")
set(words_text_brain "says \"brain\" (write \"the assistant\" or its name)")
set(word_slugs "[Ss]lugs?")
set(words_text_slugs "says \"slugs\" (write \"names\" or \"models\")")
set(word_pack "Pack")
set(words_text_pack "says \"Pack\", an engine step's inner name (say what the step does)")
set(word_developer "(helper\\([^)]*\\)|fatal:)")
set(words_text_developer "shows the engine's technical failure line (write a plain sentence; the log keeps it)")
set(word_german "(und|oder|nicht|fehlt|fehlen|Fehler|wird|wurde|keine|kein|bitte|ist|Datei|Ordner|läuft|für)")
set(words_text_german "is German (write it in English)")
set(word_before "(^|[^A-Za-z0-9_äöüÄÖÜß-])")
set(word_after "([^A-Za-z0-9_äöüÄÖÜß-]|$)")
# One literal, escaped quotes and all, and a run of adjacent ones.
set(literal "\"([^\"\\\n]|\\\\.)*\"")
set(literals "(${literal}[ \t\n]*)+")
set(translated_patterns
    "(qsTr|[^A-Za-z0-9_]tr([A-Z][A-Za-z]*)?|[a-z]Text|QT_TR_NOOP|QT_TR_NOOP_UTF8)\\([ \t\n]*${literals}"
    "(translate|qsTranslate|QT_TRANSLATE_NOOP|QT_TRANSLATE_NOOP3)\\([ \t\n]*${literal}[ \t\n]*,[ \t\n]*${literals}")

# The number of line ends in a text.
function(count_line_ends text out)
    string(REGEX MATCHALL "\n" ends "${text}")
    list(LENGTH ends count)
    set(${out} ${count} PARENT_SCOPE)
endfunction()

set(problems "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.qml)
list(SORT sources)
foreach(source IN LISTS sources)
    file(READ ${SOURCE_DIR}/${source} content)
    # A comment is no text the user reads; a line that only holds one is left out whole, and so is
    # the end of a line after " // ".
    string(REGEX REPLACE "(^|\n)[ \t]*(//|\\*|/\\*)[^\n]*" "\\1" content "${content}")
    string(REGEX REPLACE "[ \t]//[^\n]*" "" content "${content}")
    foreach(rule IN LISTS rule_names)
        string(REGEX MATCH "${rule_${rule}}" found "${content}")
        if(found STREQUAL "")
            continue()
        endif()
        string(FIND "${content}" "${found}" at)
        string(SUBSTRING "${content}" 0 ${at} before)
        count_line_ends("${before}" line)
        math(EXPR line "${line} + 1")
        list(APPEND problems "${source}:${line} ${text_${rule}}")
    endforeach()
    # The translated texts, each with the line it starts on.
    foreach(pattern IN LISTS translated_patterns)
        set(rest "${content}")
        set(offset 0)
        while(TRUE)
            string(REGEX MATCH "${pattern}" found "${rest}")
            if(found STREQUAL "")
                break()
            endif()
            string(FIND "${rest}" "${found}" at)
            string(SUBSTRING "${rest}" 0 ${at} before)
            count_line_ends("${before}" skipped)
            math(EXPR line "${offset} + ${skipped} + 1")
            count_line_ends("${found}" inside)
            math(EXPR offset "${offset} + ${skipped} + ${inside}")
            string(LENGTH "${found}" length)
            math(EXPR next "${at} + ${length}")
            string(SUBSTRING "${rest}" ${next} -1 rest)
            # The translation context of translate() is no text the user reads.
            string(REGEX REPLACE "^(translate|qsTranslate|QT_TRANSLATE_NOOP|QT_TRANSLATE_NOOP3)\\([ \t\n]*${literal}" ""
                text "${found}")
            foreach(word IN LISTS word_names)
                if(text MATCHES "${word_before}${word_${word}}${word_after}")
                    list(APPEND problems "${source}:${line} ${words_text_${word}}")
                endif()
            endforeach()
        endwhile()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n" report)
    message(FATAL_ERROR "Texts the user reads with words of another platform or of the inside:\n${report}")
endif()
message(STATUS "Every text of ${SOURCE_DIR} uses the words the user reads")
