#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

// libavformat and libavcodec bring in well over a hundred shared libraries (video codecs, TLS,
// network protocols, GPU interfaces); loading and relocating them costs more CPU time than
// opening a WAV file. They are needed only for compressed formats, so they are opened on first
// use, and every call into them goes through libav::name (...) here.
//
//     if (! libav::isAvailable())   -> the format or encoder is missing
//     libav::avformat_open_input (...);
namespace libav
{
// Every function the program calls, with the library that exports it.
#define DOREZ_LIBAV_FUNCTIONS(X)                 \
    X (avutil, av_channel_layout_copy)           \
    X (avutil, av_channel_layout_default)        \
    X (avutil, av_dict_free)                     \
    X (avutil, av_dict_set_int)                  \
    X (avutil, av_frame_alloc)                   \
    X (avutil, av_frame_free)                    \
    X (avutil, av_frame_get_buffer)              \
    X (avutil, av_frame_unref)                   \
    X (avutil, av_free)                          \
    X (avutil, av_freep)                         \
    X (avutil, av_log_set_level)                 \
    X (avutil, av_malloc)                        \
    X (avutil, av_rescale_q)                     \
    X (swresample, swr_alloc_set_opts2)          \
    X (swresample, swr_convert)                  \
    X (swresample, swr_free)                     \
    X (swresample, swr_init)                     \
    X (avcodec, av_packet_alloc)                 \
    X (avcodec, av_packet_free)                  \
    X (avcodec, av_packet_rescale_ts)            \
    X (avcodec, av_packet_unref)                 \
    X (avcodec, avcodec_alloc_context3)          \
    X (avcodec, avcodec_find_encoder)            \
    X (avcodec, avcodec_free_context)            \
    X (avcodec, avcodec_open2)                   \
    X (avcodec, avcodec_parameters_from_context) \
    X (avcodec, avcodec_parameters_to_context)   \
    X (avcodec, avcodec_receive_frame)           \
    X (avcodec, avcodec_receive_packet)          \
    X (avcodec, avcodec_send_frame)              \
    X (avcodec, avcodec_send_packet)             \
    X (avformat, av_find_best_stream)            \
    X (avformat, av_guess_format)                \
    X (avformat, av_interleaved_write_frame)     \
    X (avformat, av_read_frame)                  \
    X (avformat, av_write_trailer)               \
    X (avformat, avformat_alloc_context)         \
    X (avformat, avformat_alloc_output_context2) \
    X (avformat, avformat_close_input)           \
    X (avformat, avformat_find_stream_info)      \
    X (avformat, avformat_free_context)          \
    X (avformat, avformat_new_stream)            \
    X (avformat, avformat_open_input)            \
    X (avformat, avformat_write_header)          \
    X (avformat, avio_alloc_context)             \
    X (avformat, avio_context_free)              \
    X (avformat, avio_flush)

struct Functions
{
#define DOREZ_LIBAV_POINTER(library, name) decltype (&::name) name = nullptr;
    DOREZ_LIBAV_FUNCTIONS (DOREZ_LIBAV_POINTER)
#undef DOREZ_LIBAV_POINTER
};

// Loads the libraries the first time it is called (from any thread) and silences libav's own
// messages on stderr: readers and encoders report their failures themselves. Null when a
// library or a function is missing; the libraries then stay unloaded.
const Functions* load() noexcept;

inline bool isAvailable() noexcept
{
    return load() != nullptr;
}

// Calls the loaded function with its own parameter types, so arguments convert as they would
// in a direct call. Callers check isAvailable() first.
template <auto member>
struct Forward;

template <typename Result, typename... Parameters, Result (*Functions::*member) (Parameters...)>
struct Forward<member>
{
    static Result call (Parameters... arguments) { return (load()->*member) (arguments...); }
};

#define DOREZ_LIBAV_FORWARD(library, name) \
    inline constexpr auto name = &Forward<&Functions::name>::call;
DOREZ_LIBAV_FUNCTIONS (DOREZ_LIBAV_FORWARD)
#undef DOREZ_LIBAV_FORWARD
}
