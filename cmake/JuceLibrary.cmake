# The JUCE modules compile once, into dorez_juce; every other target links it and includes
# module headers directly. The modules link PRIVATE so their sources stay here, and the
# include paths and definitions they set are handed on to users explicitly.
add_library(dorez_juce STATIC)
target_link_libraries(dorez_juce
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
        juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics juce::juce_audio_devices
        juce::juce_audio_formats juce::juce_audio_processors juce::juce_audio_utils
        juce::juce_dsp juce::juce_cryptography
    PUBLIC
        PkgConfig::DOREZ_JUCE_SYSTEM Threads::Threads ${CMAKE_DL_LIBS} rt)
target_compile_definitions(dorez_juce PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    DONT_SET_USING_JUCE_NAMESPACE=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_PLUGINHOST_AU=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
target_include_directories(dorez_juce INTERFACE
    "$<TARGET_PROPERTY:dorez_juce,INCLUDE_DIRECTORIES>")
target_compile_definitions(dorez_juce INTERFACE
    "$<TARGET_PROPERTY:dorez_juce,COMPILE_DEFINITIONS>")
# JUCE's own sources are not ours to warn about. Its FLAC reader left-shifts negative samples,
# which the sanitizer tree would otherwise stop on.
target_compile_options(dorez_juce PRIVATE -w $<$<BOOL:${DOREZ_SANITIZE}>:-fno-sanitize=shift-base>)
