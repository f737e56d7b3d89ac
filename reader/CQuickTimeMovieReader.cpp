// Start-up, opening, stream description and teardown of the QuickTime movie reader.
#include "reader/CQuickTimeMovieReader.h"

#include "reader/MovieClock.h"
#include "reader/QuickTimeResult.h"
#include "reader/ReaderLock.h"
#include "reader/SoundFormatRules.h"
#include "quicktime/QTML.h"
#include "quicktime/ImageCompression.h"
#include "quicktime/QTSourceColour.h"
#include "quicktime/QTSourceDecoding.h"
#include "quicktime/QuickTimeComponents.h"
#include "quicktime/QTSourceDiagnostics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>
#include <string>

namespace {

// GetMovieNextInterestingTime search for the first sample at or after a time.
constexpr SInt16 kFirstSampleAtOrAfter = nextTimeMediaSample | nextTimeEdgeOK;  // 16385
constexpr Fixed kRateOne = 0x00010000;
// The plausible frame lengths, in 100 ns: from about 299.7 down to about 2.997 frames per
// second. Outside them, and without any frame, the nominal frame length is 29.97 fps.
constexpr REFERENCE_TIME kShortestFrame = 33366;
constexpr REFERENCE_TIME kLongestFrame = 3336666;
constexpr REFERENCE_TIME kDefaultFrame = 333667;

constexpr DWORD kYUY2 = 0x32595559;  // 'YUY2' as a little-endian FOURCC
constexpr OSType kColourAtom = 0x636F6C72;  // 'colr'

// The track's first sample description, or null when the handle cannot be made. The holder
// disposes of it.
UniqueHandle FirstSampleDescription(Track track)
{
    UniqueHandle hDesc(NewHandle(0));
    if (!hDesc)
        return hDesc;
    GetMediaSampleDescription(GetTrackMedia(track), 1,
                              reinterpret_cast<SampleDescriptionHandle>(hDesc.get()));
    return hDesc;
}

// The enabled tracks of the given characteristic or media type (flags says which) that the
// QuickTime layer can play, in the movie's order: a damaged or encrypted one is passed over.
std::vector<Track> UsableTracks(Movie movie, OSType type, SInt32 flags)
{
    std::vector<Track> tracks;
    for (SInt32 index = 1;; ++index) {
        Track track = GetMovieIndTrackType(movie, index, type, flags | movieTrackEnabledOnly);
        if (track == nullptr)
            return tracks;
        if (*QTSourceGetTrackUnusableReason(track, nullptr) == '\0')
            tracks.push_back(track);
    }
}

// "track 2: encrypted (scheme 'cenc'); track 3: ..." for every enabled video or sound track
// of the catalogue the filter cannot play; "" when there is none.
std::string UnusableTrackReasons(const std::vector<CatalogueTrack>& catalogue)
{
    std::string text;
    for (const CatalogueTrack& entry : catalogue) {
        if (!entry.bEnabled || entry.bPlayable || entry.reason.empty() ||
            (entry.nGroup != kTrackGroupVideo && entry.nGroup != kTrackGroupSound))
            continue;
        text += (text.empty() ? "track " : "; track ") + std::to_string(entry.lTrackId) + ": " + entry.reason;
    }
    return text;
}

}  // namespace

CQuickTimeMovieReader::CQuickTimeMovieReader()
{
    m_pAudioBlock = nullptr;
    m_cFramesLeft = 0;
    m_cbReadOffset = 0;
    m_dwLeftoverFrame = 0;
    StartQuickTime();
}

void CQuickTimeMovieReader::StartQuickTime()
{
    m_bQuickTimeStarted = FALSE;
    if (InitializeQTML(0) != noErr)
        return;
    if (EnterMovies() != noErr) {
        // QTML started but the Movie Toolbox did not: give the start-up back, since the
        // destructor stops QuickTime only when both started.
        TerminateQTML();
        return;
    }
    m_bQuickTimeStarted = TRUE;
}

void CQuickTimeMovieReader::StopQuickTime()
{
    if (!m_bQuickTimeStarted)
        return;
    ExitMovies();
    TerminateQTML();
    m_bQuickTimeStarted = FALSE;
}

HRESULT CQuickTimeMovieReader::Open(LPCSTR pszFileName)
{
    m_openFailure.clear();
    if (!m_bQuickTimeStarted)
        return FailOpen(E_UNEXPECTED, "QuickTime cannot be started");
    // One movie per reader: a reader that already holds a file refuses another.
    if (m_Movie != nullptr || m_sRefNum != 0)
        return FailOpen(E_UNEXPECTED, "the reader already holds a movie");
    if (pszFileName == nullptr)
        return FailOpen(E_POINTER, "no file name");
    const OSErr err = OpenMovie(pszFileName);
    if (err == fnfErr)
        return FailOpen(E_FAIL, "not found");
    if (err != noErr) {
        // The layer's text names the file first; the caller knows which file it asked for.
        std::string text = QTSourceGetLastErrorText();
        const std::string named = std::string(pszFileName) + ": ";
        if (text.compare(0, named.size(), named) == 0)
            text.erase(0, named.size());
        if (text.empty())
            text = "not a movie QuickTime can open (error " + std::to_string(err) + ")";
        return FailOpen(E_FAIL, text);
    }
    const HRESULT hr = DescribeStreams();
    if (FAILED(hr) && m_openFailure.empty()) {
        // With the reason each enabled video or sound track was left out for, when there are any.
        const std::string reasons = UnusableTrackReasons(m_Catalogue);
        return FailOpen(hr, "no enabled video or sound track the filter can play" +
                                (reasons.empty() ? std::string() : " (" + reasons + ")"));
    }
    if (SUCCEEDED(hr))
        m_openFailure.clear();
    return hr;
}

HRESULT CQuickTimeMovieReader::FailOpen(HRESULT hr, std::string text)
{
    m_openFailure = std::move(text);
    return hr;
}

OSErr CQuickTimeMovieReader::OpenMovie(LPCSTR pszFileName)
{
    m_Movie = nullptr;
    m_sRefNum = 0;
    m_sResId = 0;

    FSSpec fileSpec;
    std::memset(&fileSpec, 0, sizeof(fileSpec));
    // The result is not looked at: a bad path makes OpenMovieFile fail.
    NativePathNameToFSSpec(const_cast<char*>(pszFileName), &fileSpec, 0);

    SInt16 sRefNum = 0;
    OSErr err = OpenMovieFile(&fileSpec, &sRefNum, fsRdWrPerm);
    if (err != noErr) {
        sRefNum = 0;
        err = OpenMovieFile(&fileSpec, &sRefNum, fsRdPerm);
        if (err != noErr)
            return err;
    }
    m_sRefNum = sRefNum;

    Movie movie = nullptr;
    err = NewMovieFromFile(&movie, m_sRefNum, &m_sResId, nullptr, newMovieActive, nullptr);
    if (err == noErr) {
        m_Movie = movie;
        m_FileTimeScale = GetMovieTimeScale(m_Movie);
        QTSourceSetMovieDecodeThreads(m_Movie, m_lDecodeThreads);
        QTSourceSetMovieDither(m_Movie, m_bDither ? true : false);
        return noErr;
    }
    if (movie != nullptr)
        DisposeMovie(movie);
    // The file stays open until the destructor closes it.
    return err;
}

MovieProbe CQuickTimeMovieReader::ProbeOpenedMovie()
{
    CReaderLock lock(&m_csReader);
    if (m_Movie == nullptr || m_FileTimeScale <= 0)
        return MovieProbe{};
    const TimeScale pinScale = GetMovieTimeScale(m_Movie);
    SetMovieTimeScale(m_Movie, m_FileTimeScale);
    MovieProbe probe = ProbeOpenMovie(m_Movie);
    SetMovieTimeScale(m_Movie, pinScale);
    // A track Open left out is enabled in the file, and what the filter cannot play it for is
    // its reason, as the layer's own is for a damaged one.
    for (const auto& [lTrackId, reason] : m_LeftOutTracks) {
        for (TrackProbe& track : probe.tracks) {
            if (track.lTrackId != lTrackId)
                continue;
            track.bEnabled = true;
            if (track.unusable.empty())
                track.unusable = reason;
        }
    }
    return probe;
}

HRESULT CQuickTimeMovieReader::DescribeStreams()
{
    m_Catalogue = BuildTrackCatalogue(m_Movie);

    m_MovieTimeScale = GetMovieTimeScale(m_Movie);
    // Chapter times are read in the movie's own scale, before the sound changes it.
    m_Description = ReadMovieDescription(m_Movie, m_Catalogue);
    // Every conversion between ticks and 100 ns is exact only up to this scale, and a scale
    // of 0 is no clock at all.
    if (m_MovieTimeScale <= 0 || m_MovieTimeScale > MOVIE_CLOCK_MAX_SCALE)
        return FailOpen(E_FAIL, "the movie's time scale " + std::to_string(m_MovieTimeScale) +
                                    " is no usable clock");
    m_rtMovieUnit = ReferenceTimeUnitOfScale(m_MovieTimeScale);

    // The video track: the first enabled one the layer can play whose pictures the reader can
    // describe and the layer's decoder can make; the others are left out with their reasons.
    // Describing it leaves the movie's clock alone, so it comes first: the sound's rate must
    // be able to count what the video shows.
    m_VideoTrack = nullptr;
    for (const Track track : UsableTracks(m_Movie, VideoMediaType, movieTrackMediaType)) {
        m_VideoTrack = track;
        std::string reason;
        if (DescribeVideoTrack(&reason))
            break;
        LeaveOutTrack(track, reason);
        m_VideoTrack = nullptr;
    }

    // The sound track: a preferred language's first playable one, else the first enabled one
    // the layer can play. One whose sound the pins cannot take or the layer cannot convert is
    // left out with its reason, and the next enabled one is tried; the movie keeps its own
    // clock until one is taken.
    std::vector<Track> sounds;
    if (!m_PreferredLanguage.empty()) {
        for (const CatalogueTrack& entry : m_Catalogue) {
            if (entry.nGroup == kTrackGroupSound && entry.bPlayable &&
                entry.language.iso639 == m_PreferredLanguage) {
                sounds.push_back(entry.track);
                break;
            }
        }
    }
    for (const Track track : UsableTracks(m_Movie, AudioMediaCharacteristic, movieTrackCharacteristic)) {
        if (std::find(sounds.begin(), sounds.end(), track) == sounds.end())
            sounds.push_back(track);
    }
    m_AudioTrack = nullptr;
    for (const Track track : sounds) {
        m_AudioTrack = track;
        std::string reason;
        if (DescribeSoundTrack(&reason) && PrepareSoundAtOpen(&reason))
            break;
        LeaveOutTrack(track, reason);
        m_AudioTrack = nullptr;
    }

    if (m_VideoTrack != nullptr) {
        if (m_AudioTrack == nullptr)
            UseVideoMediaClock();
        m_VideoDuration = GetMovieDuration(m_Movie);
        BuildVideoFormat();
    }
    if (m_AudioTrack != nullptr)
        EndSoundWithTheMedia();

    return (m_AudioTrack != nullptr || m_VideoTrack != nullptr) ? S_OK : E_FAIL;
}

// The track also stops taking part in the movie: a video track left out is neither drawn nor
// one of the tracks whose frame boundaries the reader finds, so the next one plays alone.
void CQuickTimeMovieReader::LeaveOutTrack(Track track, const std::string& reason)
{
    SetTrackEnabled(track, false);
    m_LeftOutTracks.emplace_back(GetTrackID(track), reason);
    for (CatalogueTrack& entry : m_Catalogue) {
        if (entry.track == track) {
            entry.bPlayable = FALSE;
            entry.reason = reason;
        }
    }
}

// The sound conversion the Audio pin needs, prepared now rather than by the pin, so that a
// track whose sound cannot be converted is left out before any pin exists. The movie is at
// the sound's rate on entry; on failure it is back at its own clock, with nothing of the
// conversion kept. The pin's GetAudioBlockSize then finds it prepared.
BOOL CQuickTimeMovieReader::PrepareSoundAtOpen(std::string* pReason)
{
    std::string layerText;
    if (SUCCEEDED(PrepareAudio(&layerText)) && m_lFramesPerBlock > 0 && m_pAudioBlock != nullptr)
        return TRUE;
    *pReason = "its sound cannot be converted" + (layerText.empty() ? std::string() : " (" + layerText + ")");
    ResetSoundExtraction();
    SetMovieTimeScale(m_Movie, m_MovieTimeScale);
    std::memset(&m_wfx, 0, sizeof(m_wfx));
    m_StreamTimeScale = m_MovieTimeScale;
    m_rtStreamUnit = m_rtMovieUnit;
    m_AudioDuration = 0;
    m_VideoDuration = 0;
    return FALSE;
}

// Empty edits become silence so that the sound keeps in step with the rest of the movie; past
// the end of the last media sample that a played track shows (this sound track's or the
// video track's) nothing is left to keep in step with, so the sound stream ends there: a
// trailing empty edit, or an edit reaching past the sound's last sample, adds no silence. A
// leading gap, or one between samples, stays. In a sound-only movie the sound ends with its
// own last sample. The movie is at the stream time scale (the sample rate) here.
void CQuickTimeMovieReader::EndSoundWithTheMedia()
{
    TimeValue tEnd = QTSourceGetTrackMediaEnd(m_AudioTrack);
    if (m_VideoTrack != nullptr)
        tEnd = std::max(tEnd, QTSourceGetTrackMediaEnd(m_VideoTrack));
    m_AudioDuration = std::min(m_AudioDuration, LONG(tEnd));
    // Without video the sound's end is the movie's, as its duration says.
    if (m_VideoTrack == nullptr)
        m_VideoDuration = m_AudioDuration;
}

namespace {

// The speakers of the track's channels: those its layout names when they are as many as the
// description's channels, else the count's usual ones. A stream with fewer or more channels
// than the description says is spread or mixed into these by the sound export component.
DWORD SpeakerMaskOfTrack(SoundDescriptionHandle hDesc, WORD nChannels)
{
    ByteCount cbLayout = 0;
    if (QTSoundDescriptionGetPropertyInfo(hDesc, kQTPropertyClass_SoundDescription,
                                          kQTSoundDescriptionPropertyID_AudioChannelLayout, nullptr,
                                          &cbLayout, nullptr) == noErr &&
        cbLayout > 0) {
        std::vector<BYTE> layout(cbLayout);
        if (QTSoundDescriptionGetProperty(hDesc, kQTPropertyClass_SoundDescription,
                                          kQTSoundDescriptionPropertyID_AudioChannelLayout, cbLayout,
                                          layout.data(), &cbLayout) == noErr) {
            const DWORD dwMask = SpeakerMaskOfLayout(layout.data(), cbLayout, nChannels);
            if (dwMask != 0)
                return dwMask;
        }
    }
    return DefaultSpeakerMask(nChannels);
}

// The stream description QuickTime reads from the sample description (the codec's own
// channels, rate and depth); FALSE when it has none for this description.
BOOL StreamDescriptionOfTrack(SoundDescriptionHandle hDesc, AudioStreamBasicDescription* pasbd)
{
    std::memset(pasbd, 0, sizeof(*pasbd));
    return QTSoundDescriptionGetProperty(hDesc, kQTPropertyClass_SoundDescription,
                                         kQTSoundDescriptionPropertyID_AudioStreamBasicDescription,
                                         sizeof(*pasbd), pasbd, nullptr) == noErr;
}

}  // namespace

// Fills m_wfx, the speaker mask and the valid bits, and switches the movie to the sample
// rate. FALSE, with nothing changed but m_wfx cleared, when the track cannot be described as
// PCM: no readable description, a rate of 0 or above the clock limit, or frames of no whole
// byte.
BOOL CQuickTimeMovieReader::SoundFormatOfTrack(Track track, WAVEFORMATEX* pwfx,
                                               DWORD* pdwChannelMask, WORD* pwValidBits) const
{
    UniqueHandle hDesc = FirstSampleDescription(track);
    if (!hDesc || GetHandleSize(hDesc.get()) < Size(sizeof(SoundDescription)))
        return FALSE;
    SoundDescription desc;
    std::memcpy(&desc, *hDesc, sizeof(desc));
    auto* hSoundDesc = reinterpret_cast<SoundDescriptionHandle>(hDesc.get());
    // Channels and rate as the codec's configuration states them (the description's own
    // fields are templates in ISO files: 2 channels, 0 Hz past 65535); the description's
    // fields, then the media's time scale, where QuickTime reads no stream description.
    AudioStreamBasicDescription asbd;
    const BOOL bStream = StreamDescriptionOfTrack(hSoundDesc, &asbd);
    const PcmDepth depth = bStream ? DeliveredDepth(&asbd, desc.sampleSize) : DeliveredDepth(nullptr, desc.sampleSize);
    DWORD nChannels = DWORD(desc.numChannels > 0 ? desc.numChannels : 0);
    if (bStream && asbd.mChannelsPerFrame > 0 && asbd.mChannelsPerFrame <= 0xFFFF)
        nChannels = asbd.mChannelsPerFrame;
    DWORD nSamplesPerSec = desc.sampleRate >> 16;
    if (bStream && asbd.mSampleRate >= 1 && asbd.mSampleRate < 4294967296.0)
        nSamplesPerSec = DWORD(asbd.mSampleRate);
    else if (nSamplesPerSec == 0 && GetMediaTimeScale(GetTrackMedia(track)) > 0)
        nSamplesPerSec = DWORD(GetMediaTimeScale(GetTrackMedia(track)));
    const DWORD dwChannelMask =
        nChannels >= 1 && nChannels <= DWORD(kMaxSoundChannels) ? SpeakerMaskOfTrack(hSoundDesc, WORD(nChannels)) : 0;
    hDesc.reset();

    // Channels, depth and rate are ranged as they are read, before any arithmetic on them: a
    // description may claim 0xFFFF channels of 0xFFFF bits. The reader delivers at most
    // kMaxSoundChannels channels of whole 8, 16, 24 or 32-bit samples; the block sizes
    // are then computed in 64 bits, and nothing that follows overflows.
    const LONG lChannels = LONG(std::min<DWORD>(nChannels, 0x7FFFFFFF));
    const DWORD dwRate = nSamplesPerSec;
    const WORD wBits = depth.wContainerBits;
    if (lChannels < 1 || lChannels > kMaxSoundChannels)
        return FALSE;
    if (wBits != 8 && wBits != 16 && wBits != 24 && wBits != 32)
        return FALSE;
    if (dwRate == 0 || dwRate > DWORD(MOVIE_CLOCK_MAX_SCALE))
        return FALSE;
    const ULONGLONG cbFrame = ULONGLONG(lChannels) * wBits / 8;
    const ULONGLONG cbSecond = cbFrame * dwRate;
    if (cbFrame > 0xFFFF || cbSecond > 0xFFFFFFFFull)
        return FALSE;

    WAVEFORMATEX wfx;
    std::memset(&wfx, 0, sizeof(wfx));
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = WORD(lChannels);
    wfx.wBitsPerSample = wBits;
    wfx.nSamplesPerSec = dwRate;
    wfx.nBlockAlign = WORD(cbFrame);
    wfx.nAvgBytesPerSec = DWORD(cbSecond);
    wfx.cbSize = 0;
    *pwfx = wfx;
    *pdwChannelMask = dwChannelMask;
    *pwValidBits = depth.wValidBits;
    return TRUE;
}

HRESULT CQuickTimeMovieReader::GetSoundFormatOfEntry(size_t iEntry, WAVEFORMATEX* pwfx,
                                                     DWORD* pdwChannelMask, WORD* pwValidBits) const
{
    if (pwfx == nullptr || pdwChannelMask == nullptr || pwValidBits == nullptr)
        return E_POINTER;
    if (iEntry >= m_Catalogue.size() || m_Catalogue[iEntry].nGroup != kTrackGroupSound ||
        !m_Catalogue[iEntry].bPlayable)
        return E_INVALIDARG;
    return SoundFormatOfTrack(m_Catalogue[iEntry].track, pwfx, pdwChannelMask, pwValidBits) ? S_OK
                                                                                            : E_FAIL;
}

// Fills m_wfx, the speaker mask and the valid bits, and switches the movie to the sample
// rate. FALSE, with nothing changed but m_wfx cleared and *pReason (may be null) saying why,
// when the track cannot be described as PCM (no readable description, channels, depth or a
// rate the pins do not deliver) or its rate cannot be the stream clock. That clock counts in
// 32-bit movie times everything the pins play, up to where the last media sample of this
// sound or of the video ends; a rate at which that is more sample frames than a movie time
// holds would end the streams early. Both are decided before the movie's scale is touched.
BOOL CQuickTimeMovieReader::DescribeSoundTrack(std::string* pReason)
{
    std::memset(&m_wfx, 0, sizeof(m_wfx));
    WAVEFORMATEX wfx;
    DWORD dwChannelMask = 0;
    WORD wValidBits = 0;
    if (!SoundFormatOfTrack(m_AudioTrack, &wfx, &dwChannelMask, &wValidBits)) {
        if (pReason != nullptr)
            *pReason = "its sound is no PCM the Audio pin can deliver (channels, depth or rate)";
        return FALSE;
    }
    TimeValue tPlayed = QTSourceGetTrackMediaEnd(m_AudioTrack);
    if (m_VideoTrack != nullptr)
        tPlayed = std::max(tPlayed, QTSourceGetTrackMediaEnd(m_VideoTrack));
    const TimeScale scale = GetMovieTimeScale(m_Movie);
    const LONGLONG llPlayedFrames = scale > 0 ? LONGLONG(tPlayed) * LONGLONG(wfx.nSamplesPerSec) / scale : 0;
    if (llPlayedFrames > LONGLONG(std::numeric_limits<TimeValue>::max())) {
        if (pReason != nullptr)
            *pReason = "at " + std::to_string(wfx.nSamplesPerSec) + " Hz the movie's " +
                       std::to_string(LONGLONG(tPlayed) / scale) +
                       " s are more sample frames than a movie time holds";
        return FALSE;
    }
    m_wfx = wfx;
    m_dwChannelMask = dwChannelMask;
    m_wValidBitsPerSample = wValidBits;

    // From here on one movie tick is one sample frame, until rendering switches back.
    SetMovieTimeScale(m_Movie, TimeScale(m_wfx.nSamplesPerSec));
    m_StreamTimeScale = LONG(m_wfx.nSamplesPerSec);
    m_rtStreamUnit = ReferenceTimeUnitOfScale(m_StreamTimeScale);

    m_AudioDuration = GetTrackDuration(m_AudioTrack);
    m_VideoDuration = m_AudioDuration;
    return TRUE;
}

// Takes the drawn frame size (exact, turned by the track matrix), the picture's shape and
// colour and the depth from the image description, decodes the first picture, and sizes the
// movie box to the frame. FALSE, with *pReason saying why, when DescribeVideoOfTrack finds no
// video to play.
BOOL CQuickTimeMovieReader::DescribeVideoTrack(std::string* pReason)
{
    VideoTrackLook look;
    if (!DescribeVideoOfTrack(m_VideoTrack, &look, pReason))
        return FALSE;
    // The format block follows once the stream clock is settled (BuildVideoFormat).
    look.vih2 = m_vih2;
    ApplyVideoLook(look);
    return TRUE;
}

BOOL CQuickTimeMovieReader::DescribeVideoOfTrack(Track track, VideoTrackLook* pLook, std::string* pWhyNot) const
{
    UniqueHandle hDesc = FirstSampleDescription(track);
    if (!hDesc || GetHandleSize(hDesc.get()) < Size(sizeof(ImageDescription))) {
        *pWhyNot = "no readable image description";
        return FALSE;
    }
    const auto* pbDesc = reinterpret_cast<const BYTE*>(*hDesc);
    const size_t cbDesc = size_t(GetHandleSize(hDesc.get()));
    ImageDescription desc;
    std::memcpy(&desc, pbDesc, sizeof(desc));
    MatrixRecord matrix;
    GetTrackMatrix(track, &matrix);
    VideoPictureShape shape;
    if (!DescribePictureShape(pbDesc, cbDesc, matrix, &shape)) {
        *pWhyNot = "its video frames of " + std::to_string(SInt16(desc.width)) + " x " +
                   std::to_string(SInt16(desc.height)) + " have no pixels to show";
        return FALSE;
    }
    // Frames past this size are no video a graph can take (an RGB32 frame of 16384 x 16384 is
    // already 1 GiB): the track is unusable rather than a world that large allocated.
    if (shape.lWidth > kMaxFrameSide || shape.lHeight > kMaxFrameSide) {
        *pWhyNot = "its video frames of " + std::to_string(shape.lWidth) + " x " + std::to_string(shape.lHeight) +
                   " are larger than " + std::to_string(kMaxFrameSide) + " pixels on a side";
        return FALSE;
    }
    // One decode of the first picture, on this thread (its read and one picture's decode),
    // says three things: whether the layer's decoder makes pictures of the track at all (no
    // decoder for the format, one that refuses the description's configuration, a first
    // picture that does not decode: no video to play, with the layer's reason); without a
    // 'colr' atom, the colour the stream itself signals, which the layer's conversion also
    // goes by; and the deep and alpha layouts the pin offers. A picture that was not tried (a
    // first sample larger than the probe reads) decides nothing and leaves the 8-bit layouts
    // alone.
    QTSourceStreamColour stream;
    QTSourceStreamPixels pixels;
    const OSErr probeErr = QTSourceGetMediaStreamPicture(GetTrackMedia(track), 1, &stream, &pixels);
    if (probeErr == cantFindHandler || probeErr == cantOpenHandler || probeErr == codecErr) {
        std::string text = QTSourceGetLastErrorText();
        const std::string caller = "QTSourceGetMediaStreamPicture: ";
        if (text.compare(0, caller.size(), caller) == 0)
            text.erase(0, caller.size());
        *pWhyNot = "its pictures do not decode (" + text + ")";
        return FALSE;
    }
    const bool bPixels = probeErr == noErr;
    VideoTrackLook look;
    look.lWidth = shape.lWidth;
    look.lHeight = shape.lHeight;
    look.bDeepSource = SInt16(desc.depth) > 16 ? TRUE : FALSE;
    look.shape = shape;
    size_t cbColourAtom = 0;
    const bool bStream = bPixels && FindImageExtension(pbDesc, cbDesc, kColourAtom, &cbColourAtom) == nullptr;
    look.colour = DescribePictureColour(pbDesc, cbDesc, look.lHeight, bStream ? &stream : nullptr);
    if (bPixels) {
        look.lSourceBits = pixels.bitsPerComponent;
        look.bSourceHalfChromaRows = pixels.chromaShiftY > 0 ? TRUE : FALSE;
        look.bSourceAlpha = pixels.hasAlpha ? TRUE : FALSE;
    }
    look.mastering = DescribeMastering(pbDesc, cbDesc, look.colour.dwControlFlags, bPixels ? &pixels : nullptr);
    *pLook = look;
    return TRUE;
}

void CQuickTimeMovieReader::ApplyVideoLook(const VideoTrackLook& look)
{
    m_lWidth = look.lWidth;
    m_lHeight = look.lHeight;
    m_bDeepSource = look.bDeepSource;
    m_lSourceBits = look.lSourceBits;
    m_bSourceHalfChromaRows = look.bSourceHalfChromaRows;
    m_bSourceAlpha = look.bSourceAlpha;
    m_Mastering = look.mastering;
    m_PictureShape = look.shape;
    m_PictureColour = look.colour;
    m_vih2 = look.vih2;
    Rect box;
    box.top = 0;
    box.left = 0;
    box.bottom = short(m_lHeight);
    box.right = short(m_lWidth);
    SetMovieBox(m_Movie, &box);
}

VideoTrackLook CQuickTimeMovieReader::CurrentVideoLook() const
{
    VideoTrackLook look;
    look.lWidth = m_lWidth;
    look.lHeight = m_lHeight;
    look.bDeepSource = m_bDeepSource;
    look.lSourceBits = m_lSourceBits;
    look.bSourceHalfChromaRows = m_bSourceHalfChromaRows;
    look.bSourceAlpha = m_bSourceAlpha;
    look.mastering = m_Mastering;
    look.shape = m_PictureShape;
    look.colour = m_PictureColour;
    look.vih2 = m_vih2;
    return look;
}

// Without sound the stream clock is the movie clock. A movie's own scale is often coarser
// than its video's (1000 against 30000 for 29.97 fps in an .mp4), which would round every
// frame time to that clock; switching the movie to the video media's scale keeps each frame
// on its own tick. A media scale the clock cannot take leaves the movie's scale as it was.
void CQuickTimeMovieReader::UseVideoMediaClock()
{
    const TimeScale mediaScale = GetMediaTimeScale(GetTrackMedia(m_VideoTrack));
    if (mediaScale > 0 && mediaScale <= MOVIE_CLOCK_MAX_SCALE && mediaScale != m_MovieTimeScale) {
        SetMovieTimeScale(m_Movie, mediaScale);
        if (GetMoviesError() == noErr) {
            m_MovieTimeScale = LONG(mediaScale);
            m_rtMovieUnit = ReferenceTimeUnitOfScale(m_MovieTimeScale);
        }
    }
    m_StreamTimeScale = m_MovieTimeScale;
    m_rtStreamUnit = m_rtMovieUnit;
}

void CQuickTimeMovieReader::BuildVideoFormat()
{
    VideoTrackLook look = CurrentVideoLook();
    FillVideoFormat(m_VideoTrack, &look);
    m_vih2 = look.vih2;
}

void CQuickTimeMovieReader::FillVideoFormat(Track track, VideoTrackLook* pLook)
{
    VIDEOINFOHEADER2& vih2 = pLook->vih2;
    std::memset(&vih2, 0, sizeof(vih2));
    vih2.AvgTimePerFrame = EstimateFrameDuration(track);
    // The clean aperture of the drawn frame and its picture aspect, with the frame's colour.
    vih2.rcSource = pLook->shape.rcCleanAperture;
    vih2.dwPictAspectRatioX = pLook->shape.dwAspectX;
    vih2.dwPictAspectRatioY = pLook->shape.dwAspectY;
    vih2.dwControlFlags = pLook->colour.dwControlFlags;

    BITMAPINFOHEADER& bmi = vih2.bmiHeader;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    // YUY2's pixels come in pairs: an odd picture is one pixel wider, its last column
    // repeated (rcSource keeps the picture's own width).
    bmi.biWidth = pLook->lWidth + (pLook->lWidth & 1);
    bmi.biHeight = pLook->lHeight;
    bmi.biPlanes = 1;
    bmi.biBitCount = 16;
    bmi.biCompression = kYUY2;
    // A row of biWidth 16-bit pixels padded to whole 32-bit words, times the rows.
    const DWORD cbRow = (DWORD(bmi.biWidth) * 16 + 31) / 32 * 4;
    bmi.biSizeImage = cbRow * DWORD(pLook->lHeight);
}

// The nominal frame length: the track's first sample's duration, when it is plausible. The
// movie is at the stream time scale here.
REFERENCE_TIME CQuickTimeMovieReader::EstimateFrameDuration(Track track)
{
    TimeValue tSample = -1;
    TimeValue tDuration = 0;
    GetTrackNextInterestingTime(track, kFirstSampleAtOrAfter, 0, kRateOne, &tSample, &tDuration);
    if (tSample == -1)
        return kDefaultFrame;
    const REFERENCE_TIME rtFrame = ReferenceDurationFromTicks(tDuration, m_StreamTimeScale);
    if (rtFrame < kShortestFrame || rtFrame > kLongestFrame)
        return kDefaultFrame;
    return rtFrame;
}

HRESULT CQuickTimeMovieReader::GetVideoFormat(VIDEOINFOHEADER2* pvih2,
                                              REFERENCE_TIME* prtDuration)
{
    if (m_VideoTrack == nullptr)
        return E_FAIL;
    if (pvih2 == nullptr)
        return E_POINTER;
    std::memcpy(pvih2, &m_vih2, sizeof(m_vih2));
    if (prtDuration != nullptr)
        *prtDuration = ReferenceDurationFromTicks(m_VideoDuration, m_StreamTimeScale);
    return S_OK;
}

HRESULT CQuickTimeMovieReader::GetAudioFormat(WAVEFORMATEX* pwfx, REFERENCE_TIME* prtDuration)
{
    if (m_AudioTrack == nullptr)
        return E_FAIL;
    if (pwfx == nullptr)
        return E_POINTER;
    std::memcpy(pwfx, &m_wfx, sizeof(m_wfx));
    if (prtDuration != nullptr)
        *prtDuration = ReferenceDurationFromTicks(m_AudioDuration, m_StreamTimeScale);
    return S_OK;
}

// The catalogue index of the entry of track; -1 for no track or one the catalogue lacks.
static LONG CatalogueEntryOf(const std::vector<CatalogueTrack>& catalogue, Track track)
{
    if (track == nullptr)
        return -1;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        if (catalogue[i].track == track)
            return LONG(i);
    }
    return -1;
}

LONG CQuickTimeMovieReader::SelectedSoundEntry() const
{
    return CatalogueEntryOf(m_Catalogue, m_AudioTrack);
}

void CQuickTimeMovieReader::ResetSoundExtraction()
{
    if (m_SoundExporter != nullptr) {
        CloseComponent(m_SoundExporter);
        m_SoundExporter = nullptr;
    }
    if (m_hSoundData != nullptr) {
        DisposeHandle(m_hSoundData);
        m_hSoundData = nullptr;
    }
    DisposePtr(reinterpret_cast<Ptr>(m_pAudioBlock));
    m_pAudioBlock = nullptr;
    m_lFramesPerBlock = 0;
    m_cFramesLeft = 0;
    m_cbReadOffset = 0;
    m_dwLeftoverFrame = 0;
}

HRESULT CQuickTimeMovieReader::SelectSoundTrack(size_t iEntry)
{
    if (iEntry >= m_Catalogue.size() || m_Catalogue[iEntry].nGroup != kTrackGroupSound ||
        !m_Catalogue[iEntry].bPlayable)
        return E_INVALIDARG;
    CReaderLock lock(&m_csReader);
    if (m_Catalogue[iEntry].track == m_AudioTrack)
        return S_OK;
    // What describing the new track changes, kept to put back when it cannot be described.
    const Track oldTrack = m_AudioTrack;
    const WAVEFORMATEX wfxOld = m_wfx;
    const DWORD dwMaskOld = m_dwChannelMask;
    const WORD wValidOld = m_wValidBitsPerSample;
    const LONG lStreamScaleOld = m_StreamTimeScale;
    const LONG rtStreamUnitOld = m_rtStreamUnit;
    const LONG lAudioDurationOld = m_AudioDuration;
    const LONG lVideoDurationOld = m_VideoDuration;

    m_AudioTrack = m_Catalogue[iEntry].track;
    if (!DescribeSoundTrack()) {
        m_AudioTrack = oldTrack;
        m_wfx = wfxOld;
        m_dwChannelMask = dwMaskOld;
        m_wValidBitsPerSample = wValidOld;
        m_StreamTimeScale = lStreamScaleOld;
        m_rtStreamUnit = rtStreamUnitOld;
        m_AudioDuration = lAudioDurationOld;
        m_VideoDuration = lVideoDurationOld;
        SetMovieTimeScale(m_Movie, m_StreamTimeScale);
        return E_FAIL;
    }
    // With video the stream lasts as long as the movie, in the new clock.
    if (m_VideoTrack != nullptr)
        m_VideoDuration = GetMovieDuration(m_Movie);
    EndSoundWithTheMedia();
    ResetSoundExtraction();
    return S_OK;
}

HRESULT CQuickTimeMovieReader::DescribeVideoOfEntry(size_t iEntry, VideoTrackLook* pLook)
{
    if (pLook == nullptr)
        return E_POINTER;
    if (iEntry >= m_Catalogue.size() || m_Catalogue[iEntry].nGroup != kTrackGroupVideo ||
        !m_Catalogue[iEntry].bPlayable)
        return E_INVALIDARG;
    CReaderLock lock(&m_csReader);
    std::string whyNot;
    VideoTrackLook look;
    if (!DescribeVideoOfTrack(m_Catalogue[iEntry].track, &look, &whyNot))
        return E_FAIL;
    // The frame length is read in the stream clock, as Open reads it.
    SetMovieTimeScale(m_Movie, m_StreamTimeScale);
    FillVideoFormat(m_Catalogue[iEntry].track, &look);
    *pLook = look;
    return S_OK;
}

HRESULT CQuickTimeMovieReader::SelectVideoTrack(size_t iEntry, const VideoTrackLook& look)
{
    if (iEntry >= m_Catalogue.size() || m_Catalogue[iEntry].nGroup != kTrackGroupVideo ||
        !m_Catalogue[iEntry].bPlayable)
        return E_INVALIDARG;
    CReaderLock lock(&m_csReader);
    const Track track = m_Catalogue[iEntry].track;
    if (track == m_VideoTrack)
        return S_OK;
    // The movie's video times and its drawing are those of its enabled video tracks: the new
    // one alone.
    for (const CatalogueTrack& entry : m_Catalogue) {
        if (entry.mediaType == VideoMediaType && entry.track != track && GetTrackEnabled(entry.track))
            SetTrackEnabled(entry.track, false);
    }
    SetTrackEnabled(track, true);
    m_VideoTrack = track;
    ApplyVideoLook(look);
    // The worlds have the old frame's size; the next frame makes them anew.
    DisposeWorlds();
    return S_OK;
}

LONG CQuickTimeMovieReader::SelectedVideoEntry() const
{
    return CatalogueEntryOf(m_Catalogue, m_VideoTrack);
}

void CQuickTimeMovieReader::CloseMovie()
{
    if (m_sRefNum != 0) {
        CloseMovieFile(m_sRefNum);
        m_sRefNum = 0;
    }
    if (m_Movie != nullptr) {
        DisposeMovie(m_Movie);
        m_Movie = nullptr;
    }
}

CQuickTimeMovieReader::~CQuickTimeMovieReader()
{
    DisposeWorlds();
    if (m_hSoundData != nullptr) {
        DisposeHandle(m_hSoundData);
        m_hSoundData = nullptr;
    }
    if (m_SoundExporter != nullptr) {
        CloseComponent(m_SoundExporter);
        m_SoundExporter = nullptr;
    }
    CloseMovie();
    StopQuickTime();
    DisposePtr(reinterpret_cast<Ptr>(m_pAudioBlock));
    m_pAudioBlock = nullptr;
    // m_csReader is deleted by the IMovieReader part.
}
