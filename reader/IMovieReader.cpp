#include "reader/IMovieReader.h"

#include <cstring>

IMovieReader::IMovieReader()
    : m_bDeepSource(FALSE),
      m_lSourceBits(8),
      m_bSourceHalfChromaRows(FALSE),
      m_bSourceAlpha(FALSE),
      m_PixelFormat(0),
      m_Movie(nullptr),
      m_sRefNum(0),
      m_sResId(0),
      m_AudioTrack(nullptr),
      m_VideoTrack(nullptr),
      m_dwChannelMask(0),
      m_wValidBitsPerSample(0),
      m_lWidth(0),
      m_lHeight(0),
      m_StreamTimeScale(0),
      m_MovieTimeScale(0),
      m_rtStreamUnit(0),
      m_rtMovieUnit(0),
      m_AudioDuration(0),
      m_VideoDuration(0),
      m_bQuickTimeStarted(FALSE),
      m_lDecodeThreads(0),
      m_bDither(TRUE),
      m_SoundExporter(nullptr),
      m_hSoundData(nullptr),
      m_lFramesPerBlock(0),
      m_GWorld(nullptr),
      m_SampleWorld(nullptr)
{
    // The audio hand-out state (m_pAudioBlock, m_cFramesLeft, m_cbReadOffset,
    // m_dwLeftoverFrame) is cleared by CQuickTimeMovieReader, which owns the staging buffer.
    // The format blocks are written by Open; they start cleared so that an unopened reader
    // holds no stale bytes.
    std::memset(&m_wfx, 0, sizeof(m_wfx));
    std::memset(&m_vih2, 0, sizeof(m_vih2));
    InitializeCriticalSection(&m_csReader);
}

IMovieReader::~IMovieReader()
{
    DeleteCriticalSection(&m_csReader);
}
