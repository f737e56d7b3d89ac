# qtsource_find_ffmpeg(<prefix>): FFmpeg's four libraries through pkg-config as the imported
# target PkgConfig::FFMPEG. pkg_check_modules keeps what it found in the cache, libraries too,
# so a build folder would go on linking the FFmpeg it found first: whenever <prefix> (the
# FFmpeg build pkg-config is pointed at, empty for the system's) is not the one found last,
# everything is looked up again.
macro(qtsource_find_ffmpeg prefix)
    if(NOT "${prefix}" STREQUAL "${QTSOURCE_FFMPEG_FOUND_AT}")
        unset(__pkg_config_checked_FFMPEG CACHE)
        get_cmake_property(_qtsource_cached CACHE_VARIABLES)
        foreach(_qtsource_variable IN LISTS _qtsource_cached)
            if(_qtsource_variable MATCHES "^pkgcfg_lib_FFMPEG_")
                unset(${_qtsource_variable} CACHE)
            endif()
        endforeach()
        set(QTSOURCE_FFMPEG_FOUND_AT "${prefix}" CACHE INTERNAL "")
    endif()
    pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale libswresample)
endmacro()
