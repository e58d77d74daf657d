cmake_policy(SET CMP0057 NEW)
# Run at build time (cmake -P). Idempotent.
file(MAKE_DIRECTORY ${ENGINE_OUT}/python/bin ${ENGINE_OUT}/bin ${ENGINE_OUT}/site-packages)

set(wrapper ${ENGINE_OUT}/python/bin/python3)
set(content "#!/bin/sh\n# The engine's interpreter: Debian's python3, whose dist-packages hold pocketsphinx.\nexec /usr/bin/python3 \"$@\"\n")
if(EXISTS ${wrapper})
    file(READ ${wrapper} current)
else()
    set(current "")
endif()
if(NOT current STREQUAL content)
    file(WRITE ${wrapper} "${content}")
    file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

file(CREATE_LINK ${FFMPEG} ${ENGINE_OUT}/bin/ffmpeg SYMBOLIC)
file(CREATE_LINK ${FFPROBE} ${ENGINE_OUT}/bin/ffprobe SYMBOLIC)

# Mirrors a source folder exactly, so a module deleted from the sources disappears from the
# layout too.
function(mirror_python_folder from to)
    file(GLOB_RECURSE sources RELATIVE ${from} ${from}/*.py ${from}/*.json)
    file(GLOB_RECURSE laid_out RELATIVE ${to} ${to}/*)
    foreach(f IN LISTS laid_out)
        if(NOT f IN_LIST sources AND NOT f MATCHES "(^|/)__pycache__/")
            file(REMOVE ${to}/${f})
        endif()
    endforeach()
    foreach(f IN LISTS sources)
        get_filename_component(sub ${to}/${f} DIRECTORY)
        file(MAKE_DIRECTORY ${sub})
        file(COPY_FILE ${from}/${f} ${to}/${f} ONLY_IF_DIFFERENT)
    endforeach()
endfunction()

mirror_python_folder(${SOURCE_DIR}/helpers ${ENGINE_OUT}/helpers)
mirror_python_folder(${SOURCE_DIR}/site-packages ${ENGINE_OUT}/site-packages)
# The neutral series manifest the application falls back to (engine/docs/brand/series.template.json).
mirror_python_folder(${SOURCE_DIR}/docs ${ENGINE_OUT}/docs)

# Every step is a new interpreter, and the application starts it with PYTHONDONTWRITEBYTECODE:
# without bytecode laid out beside the modules each start would compile them all again.
execute_process(COMMAND ${ENGINE_OUT}/python/bin/python3 -m compileall -q ${ENGINE_OUT}/helpers
                        ${ENGINE_OUT}/site-packages
                RESULT_VARIABLE compiled)
if(NOT compiled EQUAL 0)
    message(FATAL_ERROR "The engine's modules could not be compiled")
endif()
