# Makes the sample clip that "Open Sample Project" imports: a short test picture with spoken
# English, a filler and two long pauses, so every step of a cut has something to work on.
# Without espeak-ng the sound track is a tone; the clip then still imports and plays.
#
# Called as: cmake -DFFMPEG=... -DESPEAK=... -DOUTPUT=... -P make-sample-clip.cmake
get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
set(work "${OUTPUT}.parts")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

set(speech "")
if(ESPEAK)
    execute_process(
        COMMAND "${ESPEAK}" -m -w "${work}/speech.wav"
            "<speak>Welcome to Lumvarde. This is the sample clip. <break time='1500ms'/> Um, so, let me show you how a cut works. <break time='2000ms'/> Pauses like that one are cut away. Thanks for watching.</speak>"
        RESULT_VARIABLE espeak_status
        OUTPUT_QUIET ERROR_QUIET)
    if(espeak_status EQUAL 0 AND EXISTS "${work}/speech.wav")
        set(speech "${work}/speech.wav")
    endif()
endif()

if(speech)
    set(audio_input -i "${speech}")
else()
    set(audio_input -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=12")
endif()

execute_process(
    COMMAND "${FFMPEG}" -nostdin -v error -y
        -f lavfi -i "testsrc2=size=640x360:rate=24"
        ${audio_input}
        -map 0:v -map 1:a -shortest
        -c:v libx264 -preset veryfast -crf 32 -pix_fmt yuv420p
        -c:a aac -b:a 64k
        -movflags +faststart -fflags +bitexact -map_metadata -1
        "${work}/sample-clip.mp4"
    RESULT_VARIABLE ffmpeg_status)
if(NOT ffmpeg_status EQUAL 0)
    message(FATAL_ERROR "ffmpeg could not make the sample clip (${ffmpeg_status})")
endif()
file(RENAME "${work}/sample-clip.mp4" "${OUTPUT}")
file(REMOVE_RECURSE "${work}")
