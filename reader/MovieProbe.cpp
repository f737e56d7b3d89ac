/*
 * Collects what a movie holds, from its time scale down to each track's codec name, into a plain
 * MovieProbe, and turns that structure into bytes and back. ProbeMovie opens a file within a
 * QuickTime session and hands the movie to ProbeOpenMovie, which has ProbeTrack fill one entry per
 * track. EncodeMovieProbe and DecodeMovieProbe run a writer or a reader over the same field lists,
 * so the order of those lists is the byte format. The functions at the end turn stored numbers
 * into text or pick a track out of a finished probe, and need no QuickTime session.
 */
#include "reader/MovieProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <type_traits>

#include "quicktime/CoreAudioTypes.h"
#include "quicktime/ImageCompression.h"
#include "quicktime/Movies.h"
#include "quicktime/QTML.h"
#include "quicktime/QTSourceDiagnostics.h"
#include "quicktime/QTSourceFormats.h"
#include "quicktime/QTSourceOrientation.h"
#include "quicktime/QTSourceSamples.h"
#include "reader/SoundFormatRules.h"
#include "reader/VideoPicture.h"

namespace {

// FFmpeg's name for linear PCM of that description: pcm_s16le, pcm_u8, pcm_f32be, ...; ""
// for anything else.
std::string PcmCodecName(const AudioStreamBasicDescription& asbd)
{
    // A width of 0 would otherwise produce a name such as pcm_u0le, which no decoder has.
    if (asbd.mFormatID != kAudioFormatLinearPCM || asbd.mBitsPerChannel == 0)
        return "";
    const unsigned bits = unsigned(asbd.mBitsPerChannel);
    const bool bFloat = (asbd.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    const bool bSigned = (asbd.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0;
    const char* order = (asbd.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0 ? "be" : "le";
    // One byte has no byte order, so the 8-bit integer names carry no suffix.
    if (bits == 8 && !bFloat)
        return bSigned ? "pcm_s8" : "pcm_u8";
    // Float is tested before signed, so the signed flag has no effect on float samples. Signed
    // 24-bit big-endian samples give pcm_s24be.
    return std::string(bFloat ? "pcm_f" : bSigned ? "pcm_s" : "pcm_u") + std::to_string(bits) + order;
}


// QuickTime started for the calling thread for the object's lifetime.
class QuickTimeSession {
public:
    QuickTimeSession()
    {
        // EnterMovies is tried only after InitializeQTML has succeeded. The two flags record how
        // far the start got, so that the destructor undoes exactly the steps that worked.
        m_bQtml = InitializeQTML(0) == noErr;
        m_bMovies = m_bQtml && EnterMovies() == noErr;
    }
    ~QuickTimeSession()
    {
        // Undone in the reverse order of the start: the movie toolbox goes before the layer it
        // runs on.
        if (m_bMovies)
            ExitMovies();
        if (m_bQtml)
            TerminateQTML();
    }
    // A copy would end the same session twice.
    QuickTimeSession(const QuickTimeSession&) = delete;
    QuickTimeSession& operator=(const QuickTimeSession&) = delete;
    bool Started() const { return m_bMovies; }

private:
    bool m_bQtml = false;
    bool m_bMovies = false;
};

constexpr uint32_t kPixelAspectAtom = 0x70617370;  // 'pasp'
constexpr uint32_t kAvidRangeAtom = 0x41434C52;    // 'ACLR'
constexpr uint32_t kColourAtom = 0x636F6C72;       // 'colr'
constexpr uint32_t kColourNclc = 0x6E636C63;       // 'nclc'
constexpr uint32_t kColourNclx = 0x6E636C78;       // 'nclx'

uint32_t BigEndian32(const uint8_t* p)
{
    // Built byte by byte, so p needs no alignment, but four bytes must be readable there. Each
    // cast comes before its shift, because a byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The image description's 'pasp', 'ACLR' and 'colr' atoms, as the file states them.
void ReadPictureAtoms(const uint8_t* pb, size_t cb, TrackProbe& t)
{
    size_t cbAtom = 0;
    // Two 32-bit numbers, horizontal then vertical spacing; a shorter atom leaves both fields as
    // they were.
    if (const BYTE* p = FindImageExtension(pb, cb, kPixelAspectAtom, &cbAtom); p != nullptr && cbAtom >= 8) {
        // Clearing the top bit keeps the value from turning negative where long has 32 bits.
        t.lPixelAspectX = long(BigEndian32(p) & 0x7FFFFFFF);
        t.lPixelAspectY = long(BigEndian32(p + 4) & 0x7FFFFFFF);
    }
    // An Avid 'ACLR' atom states the range of a DNxHD picture in its twelfth byte.
    if (const BYTE* p = FindImageExtension(pb, cb, kAvidRangeAtom, &cbAtom); p != nullptr && cbAtom == 16) {
        // Other values leave the range alone. This runs before the 'colr' atom is read, so a range
        // stated there replaces this one. bColourAtom is not touched here: a range can be set
        // while it is still false.
        if (p[11] == 1 || p[11] == 2)
            t.colourAtom.range = p[11] == 2 ? SInt16(kQTSourceRangeFull) : SInt16(kQTSourceRangeVideo);
    }
    const BYTE* p = FindImageExtension(pb, cb, kColourAtom, &cbAtom);
    // Four bytes of type and three 16-bit codes make the 10 bytes needed. Other kinds of 'colr',
    // such as an embedded ICC profile, have no such codes and are passed over.
    if (p == nullptr || cbAtom < 10 || (BigEndian32(p) != kColourNclc && BigEndian32(p) != kColourNclx))
        return;
    t.bColourAtom = true;
    // The codes are big-endian: bytes 00 09 give 9.
    t.colourAtom.primaries = SInt16((p[4] << 8) | p[5]);
    t.colourAtom.transfer = SInt16((p[6] << 8) | p[7]);
    t.colourAtom.matrix = SInt16((p[8] << 8) | p[9]);
    // Only 'nclx' has this eleventh byte, whose top bit marks full range: 0x80 is full, 0x00 is
    // video. After an 'nclc' atom a range taken from 'ACLR' stays in place.
    if (BigEndian32(p) == kColourNclx && cbAtom >= 11)
        t.colourAtom.range = (p[10] & 0x80) != 0 ? SInt16(kQTSourceRangeFull) : SInt16(kQTSourceRangeVideo);
}

// The speakers the layer's channel layout of the description names for its channels; 0 for
// none.
unsigned long SpeakerMask(SoundDescriptionHandle hDesc, long lChannels)
{
    // The layout varies in length, so its size is asked for first and the bytes are fetched into a
    // buffer of that size. A channel count of 0 or below is turned away before it is narrowed to a
    // WORD.
    ByteCount cbLayout = 0;
    if (lChannels <= 0 ||
        QTSoundDescriptionGetPropertyInfo(hDesc, kQTPropertyClass_SoundDescription,
                                          kQTSoundDescriptionPropertyID_AudioChannelLayout, nullptr, &cbLayout,
                                          nullptr) != noErr ||
        cbLayout == 0)
        return 0;
    std::vector<BYTE> layout(cbLayout);
    if (QTSoundDescriptionGetProperty(hDesc, kQTPropertyClass_SoundDescription,
                                      kQTSoundDescriptionPropertyID_AudioChannelLayout, cbLayout, layout.data(),
                                      &cbLayout) != noErr)
        return 0;
    return SpeakerMaskOfLayout(layout.data(), DWORD(cbLayout), WORD(lChannels));
}

// Fills the probe in stages and returns early with the later fields at their defaults: without a
// media only the track's own facts are set, without a sample description the media's are added.
// The codec name is settled last, because it depends on the media type, the data format and the
// PCM reading gathered on the way.
TrackProbe ProbeTrack(Track track)
{
    TrackProbe t;
    t.lTrackId = GetTrackID(track);
    t.bEnabled = GetTrackEnabled(track) != 0;
    t.llTrackDuration = GetTrackDuration(track);
    t.llTrackOffset = GetTrackOffset(track);
    t.llDeclaredDuration = QTSourceGetTrackDeclaredDuration(track);
    t.unusable = QTSourceGetTrackUnusableReason(track, nullptr);
    t.lDamagedDurations = QTSourceGetTrackDamagedDurations(track);
    MatrixRecord matrix;
    GetTrackMatrix(track, &matrix);
    // Flattens the 3 by 3 matrix row by row: index 5 is row 1, column 2.
    for (int i = 0; i < 9; ++i)
        t.matrix[i] = int32_t(matrix.matrix[i / 3][i % 3]);
    QTSourceOrientation orientation;
    QTSourceGetMatrixOrientation(&matrix, &orientation);
    // Any other matrix leaves the rotation fields at their defaults and shows only in t.matrix.
    if (orientation.isQuarterTurn) {
        t.sDegreesClockwise = orientation.degreesClockwise;
        t.bMirrored = orientation.mirrored != 0;
    }
    Media media = GetTrackMedia(track);
    if (media == nullptr)
        return t;
    // Held back until the general codec lookup is done, since it has to replace that lookup's
    // result.
    std::string pcmName;
    OSType mediaType = 0;
    GetMediaHandlerDescription(media, &mediaType, nullptr, nullptr);
    t.mediaType = mediaType;
    t.lTimeScale = GetMediaTimeScale(media);
    t.llMediaDuration = GetMediaDuration(media);
    t.lSampleCount = GetMediaSampleCount(media);
    t.lDescriptionCount = GetMediaSampleDescriptionCount(media);
    // Video: the sync samples and the durations, from the table's runs.
    QTSourceSampleSummary summary{};
    // Remembers both that the track is video and that the summary was read; the duration fields
    // near the end depend on it too.
    const bool bSummary = mediaType == VideoMediaType && QTSourceGetMediaSampleSummary(media, &summary) == noErr;
    if (bSummary) {
        t.lKeyFrameCount = summary.syncSampleCount;
        t.lLargestGop = summary.largestSyncRun;
    }
    t.sLanguage = GetMediaLanguage(media);
    t.ulCreationTime = GetMediaCreationTime(media);
    // Every sample's bytes, a last one that lasts no time (a text track's closing empty
    // sample) included, as a reader summing the sample sizes counts them.
    SInt64 llBytes = 0;
    // Starting at 0 with the largest possible duration covers the whole media.
    if (GetMediaDataSizeTime64(media, 0, INT64_MAX, &llBytes) == noErr)
        t.llDataBytes = llBytes;
    if (t.lDescriptionCount < 1)
        return t;
    // Starts empty; GetMediaSampleDescription resizes the handle to fit the description.
    SampleDescriptionHandle hDesc = reinterpret_cast<SampleDescriptionHandle>(NewHandle(0));
    if (hDesc == nullptr)
        return t;
    // Descriptions are counted from 1. Where a track has several, the first one speaks for the
    // whole track.
    GetMediaSampleDescription(media, 1, hDesc);
    const Size cb = GetHandleSize(reinterpret_cast<Handle>(hDesc));
    // GetMediaSampleDescription returns no error itself, so GetMoviesError is asked. The size
    // check must come before any field of the description is read.
    if (GetMoviesError() == noErr && cb >= Size(sizeof(SampleDescription))) {
        const uint8_t* pb = reinterpret_cast<const uint8_t*>(*hDesc);
        // Copied, because the handle is disposed before the function returns.
        t.description.assign(pb, pb + cb);
        t.dataFormat = (*hDesc)->dataFormat;
        if (mediaType == VideoMediaType && cb >= Size(sizeof(ImageDescription))) {
            const ImageDescription* pImage = reinterpret_cast<const ImageDescription*>(pb);
            t.lWidth = pImage->width;
            t.lHeight = pImage->height;
            t.lDepth = pImage->depth;
            t.bStreamPixels = QTSourceGetMediaStreamPixels(media, 1, &t.streamPixels) == noErr;
            ReadPictureAtoms(pb, size_t(cb), t);
        } else if (mediaType == SoundMediaType && cb >= Size(sizeof(SoundDescription))) {
            const SoundDescription* pSound = reinterpret_cast<const SoundDescription*>(pb);
            t.lChannels = pSound->numChannels;
            t.lSampleBits = pSound->sampleSize;
            // The entry's rate is 16.16 fixed point: 0xAC440000 / 65536 gives 44100.
            t.dSampleRate = double(pSound->sampleRate) / 65536.0;
            // A version 2 entry keeps its real values in later fields and only placeholders in the
            // older ones, so the three values just read are replaced.
            if (pSound->version == 2 && cb >= Size(sizeof(SoundDescriptionV2))) {
                const SoundDescriptionV2* pV2 = reinterpret_cast<const SoundDescriptionV2*>(pb);
                t.dSampleRate = pV2->audioSampleRate;
                t.lChannels = long(pV2->numAudioChannels);
                t.lSampleBits = long(pV2->constBitsPerChannel);
            }
            // The codec's own channels and rate, which the entry's fields may only template
            // (2 channels for 5.1 AAC in MP4, 0 Hz past 65535); the media's time scale where
            // nothing states a rate.
            AudioStreamBasicDescription asbd;
            std::memset(&asbd, 0, sizeof(asbd));
            if (QTSoundDescriptionGetProperty(reinterpret_cast<SoundDescriptionHandle>(hDesc),
                                              kQTPropertyClass_SoundDescription,
                                              kQTSoundDescriptionPropertyID_AudioStreamBasicDescription,
                                              sizeof(asbd), &asbd, nullptr) == noErr) {
                // A positive value here wins over both readings of the entry; a 0 means not stated
                // and keeps what was read before.
                if (asbd.mChannelsPerFrame > 0)
                    t.lChannels = long(asbd.mChannelsPerFrame);
                if (asbd.mSampleRate > 0)
                    t.dSampleRate = asbd.mSampleRate;
                pcmName = PcmCodecName(asbd);
            }
            // Has to follow the last change of t.lChannels, since the mask is worked out for that
            // many channels.
            t.ulSpeakerMask = SpeakerMask(reinterpret_cast<SoundDescriptionHandle>(hDesc), t.lChannels);
            // Written as a negation so that a rate that is not a number is replaced too, which a
            // test for <= 0 would miss.
            if (!(t.dSampleRate > 0))
                t.dSampleRate = double(t.lTimeScale);
        }
    }
    // pb and the typed pointers made from it point into this handle and must not be used from here
    // on.
    DisposeHandle(reinterpret_cast<Handle>(hDesc));
    QTSourceFormatInfo format{};
    // When no decoder is found the name stays empty, and the steps below fill in names only for
    // empty ones, apart from the PCM name, which always wins.
    if (QTSourceFindDecodableFormat(t.mediaType, t.dataFormat, &format)) {
        t.codecName = format.codecName;
        t.codecLongName = format.codecLongName;
    }
    // Timed text, as ffprobe names it: QuickTime text and 3GPP text are both mov_text, CEA-608
    // captions eia_608 (the filter decodes neither; the names say what the track holds).
    const char* textCodec = nullptr;
    if (t.dataFormat == 0x74657874 || t.dataFormat == 0x74783367)  // 'text', 'tx3g'
        textCodec = "mov_text";
    else if (t.dataFormat == 0x63363038)  // 'c608'
        textCodec = "eia_608";
    // Timecode and other data tracks no decoder reads: what they hold, by the names of the
    // QuickTime timecode entry and of FFmpeg's binary data.
    if (t.codecName.empty() && t.mediaType == TimeCodeMediaType) {
        t.codecName = "tmcd";
        t.codecLongName = "QuickTime timecode";
    } else if (t.codecName.empty() && textCodec == nullptr && !IsVideoTrack(t) && !IsSoundTrack(t) &&
               t.mediaType != TextMediaType && t.mediaType != 0x7362746C && t.mediaType != 0x636C6370) {  // 'sbtl', 'clcp'
        // Video, sound, text and caption tracks are left out on purpose: without a decoder or a
        // known text format they keep an empty name instead of being passed off as plain data.
        textCodec = "bin_data";
    }
    if (t.codecName.empty() && textCodec != nullptr) {
        if (const AVCodecDescriptor* pCodec = avcodec_descriptor_get_by_name(textCodec)) {
            t.codecName = pCodec->name;
            t.codecLongName = pCodec->long_name != nullptr ? pCodec->long_name : "";
        }
    }
    if (!pcmName.empty()) {
        // The layer's own reading of the entry (its endianness atom, 8-bit 'raw ' unsigned):
        // the decoder that the samples really need, as ffprobe names it.
        t.codecName = pcmName;
        if (const AVCodecDescriptor* pCodec = avcodec_descriptor_get_by_name(pcmName.c_str()))
            t.codecLongName = pCodec->long_name != nullptr ? pCodec->long_name : "";
    }
    // Without samples there is no first duration to report, so the defaults stay.
    if (bSummary && t.lSampleCount > 0) {
        t.llFirstSampleDuration = summary.firstDuration;
        t.bConstantDurations = summary.constantDurations != 0;
        t.llDurationGcd = summary.durationGcd;
    }
    return t;
}

}  // namespace

// The caller keeps ownership of the movie and must have QuickTime running. The file size and the
// failure text are not set here, since an open movie states neither; ProbeMovie adds them.
MovieProbe ProbeOpenMovie(Movie movie)
{
    MovieProbe probe;
    probe.bOpened = true;
    probe.lTimeScale = GetMovieTimeScale(movie);
    probe.ulCreationTime = GetMovieCreationTime(movie);
    probe.llDuration = GetMovieDuration(movie);
    const SInt32 cTracks = GetMovieTrackCount(movie);
    // QuickTime counts tracks from 1. A null track is skipped, so a position in probe.tracks need
    // not be the movie's index less one.
    for (SInt32 i = 1; i <= cTracks; ++i) {
        if (Track track = GetMovieIndTrack(movie, i))
            probe.tracks.push_back(ProbeTrack(track));
    }
    return probe;
}

MovieProbe ProbeMovie(const std::string& path)
{
    MovieProbe probe;
    // Lives until the function returns, so the movie is disposed and the file closed below while
    // QuickTime is still running.
    QuickTimeSession session;
    if (!session.Started()) {
        probe.failure = "QuickTime cannot be started";
        return probe;
    }
    FSSpec file;
    std::memset(&file, 0, sizeof(file));
    // The call takes a writable character pointer, hence the copy of the caller's path.
    std::string name = path;
    NativePathNameToFSSpec(name.data(), &file, 0);
    SInt16 sRefNum = 0;
    OSErr err = OpenMovieFile(&file, &sRefNum, fsRdPerm);
    Movie movie = nullptr;
    if (err == noErr) {
        SInt16 sResId = 0;
        err = NewMovieFromFile(&movie, sRefNum, &sResId, nullptr, newMovieActive, nullptr);
    }
    // Covers a file that cannot be opened as well as one that opens but gives no movie. Without a
    // detail text, an error of -50 reads "error -50".
    if (err != noErr) {
        const std::string detail = QTSourceGetLastErrorText();
        probe.failure = detail.empty() ? "error " + std::to_string(err) : detail;
    } else {
        // Replaces the whole probe, so the file size has to be set after it.
        probe = ProbeOpenMovie(movie);
        std::error_code ec;
        // With an error code passed in, file_size does not throw; on failure it returns the
        // largest unsigned value, which becomes -1 here.
        probe.llFileBytes = (long long)std::filesystem::file_size(path, ec);
    }
    // Reached on success and on failure alike: a file that opened but held no movie is still
    // closed.
    if (movie != nullptr)
        DisposeMovie(movie);
    if (sRefNum != 0)
        CloseMovieFile(sRefNum);
    return probe;
}

bool operator==(const QTSourceStreamColour& a, const QTSourceStreamColour& b)
{
    return a.primaries == b.primaries && a.transfer == b.transfer && a.matrix == b.matrix && a.range == b.range;
}

bool operator==(const QTSourceStreamPixels& a, const QTSourceStreamPixels& b)
{
    // Compared field by field, as a byte comparison would also see padding and whatever follows
    // the end of a text. A field added to the structure must be added here, or probes that differ
    // in it alone would count as equal.
    for (int i = 0; i < 3; ++i) {
        if (a.primariesX[i] != b.primariesX[i] || a.primariesY[i] != b.primariesY[i])
            return false;
    }
    return a.bitsPerComponent == b.bitsPerComponent && a.chromaShiftX == b.chromaShiftX &&
           a.chromaShiftY == b.chromaShiftY && a.hasAlpha == b.hasAlpha && a.isRGB == b.isRGB &&
           a.hasMasteringDisplay == b.hasMasteringDisplay && a.whiteX == b.whiteX && a.whiteY == b.whiteY &&
           a.maxLuminance == b.maxLuminance && a.minLuminance == b.minLuminance &&
           a.hasLightLevel == b.hasLightLevel && a.maxContentLightLevel == b.maxContentLightLevel &&
           a.maxFrameAverageLightLevel == b.maxFrameAverageLightLevel &&
           std::strncmp(a.pixelFormat, b.pixelFormat, sizeof(a.pixelFormat)) == 0 &&
           std::strncmp(a.profile, b.profile, sizeof(a.profile)) == 0 && a.pixelAspectX == b.pixelAspectX &&
           a.pixelAspectY == b.pixelAspectY && a.colourPrimaries == b.colourPrimaries &&
           a.colourTransfer == b.colourTransfer && a.colourMatrix == b.colourMatrix && a.colourRange == b.colourRange;
}

namespace {

// The encoding's tag and format number; a decoder of another format refuses the bytes.
constexpr uint8_t kProbeTag[4] = {'q', 't', 'p', 'r'};
// The bytes carry no field names, so a change to the field lists needs a new number here; the
// decoder accepts this exact value and no other.
constexpr uint64_t kProbeFormat = 3;

// Appends each field to the bytes.
class ProbeWriter {
public:
    std::vector<uint8_t> bytes;

    template <class T>
    void operator()(const T& value)
    {
        if constexpr (std::is_floating_point_v<T>) {
            // Stored as the bit pattern of a double, so the value comes back exactly, with no
            // rounding through text.
            uint64_t bits = 0;
            static_assert(sizeof(double) == sizeof(bits), "IEEE double");
            const double d = double(value);
            std::memcpy(&bits, &d, sizeof(bits));
            Word(bits);
        } else {
            static_assert(std::is_integral_v<T> && sizeof(T) <= 8, "a field of at most 64 bits");
            // Going through int64_t extends the sign: -1 becomes eight bytes of 0xFF whatever the
            // width of the field, and the reader can narrow it again.
            Word(uint64_t(int64_t(value)));
        }
    }
    void operator()(const std::string& text) { Block(text.data(), text.size()); }
    void operator()(const std::vector<uint8_t>& block) { Block(block.data(), block.size()); }
    template <size_t N>
    void operator()(const char (&text)[N])
    {
        // Stops at N - 1 even when no terminating zero is found, which is also the longest text
        // the reader accepts for the same array.
        Block(text, strnlen(text, N - 1));
    }

    void Word(uint64_t value)
    {
        // Lowest byte first on every machine: 3 is written as 03 followed by seven zero bytes.
        for (int shift = 0; shift < 64; shift += 8)
            bytes.push_back(uint8_t(value >> shift));
    }

private:
    void Block(const void* pv, size_t cb)
    {
        // The length goes first, so the reader knows where the block ends: "abc" takes 8 + 3 = 11
        // bytes, an empty text 8.
        Word(cb);
        const auto* pb = static_cast<const uint8_t*>(pv);
        bytes.insert(bytes.end(), pb, pb + cb);
    }
};

// Reads each field back; once the bytes run out or disagree, every later read fails too.
class ProbeReader {
public:
    // Keeps the pointer without copying, so the bytes must outlive the reader.
    ProbeReader(const uint8_t* pb, size_t cb) : m_pb(pb), m_cb(cb) {}
    // Once false it stays false, which lets a caller read a whole field list without checks and
    // ask AtEnd once.
    bool ok = true;

    template <class T>
    void operator()(T& value)
    {
        uint64_t word = 0;
        // A failed read leaves the field as it was.
        if (!Word(&word))
            return;
        if constexpr (std::is_floating_point_v<T>) {
            double d = 0;
            std::memcpy(&d, &word, sizeof(d));
            value = T(d);
        } else {
            const int64_t wide = int64_t(word);
            // Narrowing and widening again must give the same number. For a 16-bit field 70000
            // would come back as 4464 and is refused; for a bool, so is anything but 0 and 1.
            if (int64_t(T(wide)) != wide) {
                ok = false;  // a value the field cannot hold
                return;
            }
            value = T(wide);
        }
    }
    void operator()(std::string& text)
    {
        size_t cb = 0;
        if (const uint8_t* pb = Block(&cb))
            text.assign(reinterpret_cast<const char*>(pb), cb);
    }
    void operator()(std::vector<uint8_t>& block)
    {
        size_t cb = 0;
        if (const uint8_t* pb = Block(&cb))
            block.assign(pb, pb + cb);
    }
    // A text of a fixed array: at most N - 1 bytes, then the terminating zero.
    template <size_t N>
    void operator()(char (&text)[N])
    {
        size_t cb = 0;
        const uint8_t* pb = Block(&cb);
        if (pb == nullptr)
            return;
        // A text of N bytes would leave no room for the terminating zero.
        if (cb >= N) {
            ok = false;
            return;
        }
        std::memcpy(text, pb, cb);
        // Clears the whole rest of the array, so nothing from an earlier value remains behind the
        // text.
        std::memset(text + cb, 0, N - cb);
    }

    bool Word(uint64_t* pValue)
    {
        // m_at never passes m_cb, so the subtraction cannot wrap; m_at + 8 is not formed before it
        // is known to fit.
        if (!ok || m_cb - m_at < 8) {
            ok = false;
            return false;
        }
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= uint64_t(m_pb[m_at + size_t(i)]) << (8 * i);
        m_at += 8;
        *pValue = value;
        return true;
    }
    bool Tag()
    {
        // Sets the position outright instead of advancing it, so it has to be the first read.
        if (m_cb < sizeof(kProbeTag) || std::memcmp(m_pb, kProbeTag, sizeof(kProbeTag)) != 0)
            return ok = false;
        m_at = sizeof(kProbeTag);
        return true;
    }
    // Bytes left over count as damage too, not just bytes that ran out.
    bool AtEnd() const { return ok && m_at == m_cb; }

private:
    const uint8_t* Block(size_t* pcb)
    {
        uint64_t cb = 0;
        if (!Word(&cb))
            return nullptr;
        // Compared in 64 bits before the cast: where size_t has 32 bits, a length of 2^32 + 5
        // would otherwise pass as 5.
        if (cb > m_cb - m_at) {
            ok = false;
            return nullptr;
        }
        const uint8_t* pb = m_pb + m_at;
        m_at += size_t(cb);
        *pcb = size_t(cb);
        return pb;
    }

    const uint8_t* m_pb;
    size_t m_cb;
    // Offset of the next unread byte; every step that moves it has first checked that the bytes
    // are there.
    size_t m_at = 0;
};

// Every field of a track, in the encoding's order: the one list both directions use, so that
// a field added to TrackProbe is added here once (the probe tests compare whole probes).
#if defined(__x86_64__) && defined(__linux__)
// A reminder where the size is known: a field added to TrackProbe or to the layer's picture
// facts goes into the list below, then this size changes with it.
static_assert(sizeof(TrackProbe) == 616 && sizeof(QTSourceStreamPixels) == 192,
              "every field of TrackProbe is in TrackFieldsInOrder");
#endif
// With the writer, Track is a const TrackProbe, with the reader a mutable one; the parameter name
// hides QuickTime's Track type here. Moving, adding or removing a line changes the byte format, so
// kProbeFormat has to change with it.
template <class Io, class Track>
void TrackFieldsInOrder(Io& io, Track& t)
{
    io(t.lTrackId);
    io(t.bEnabled);
    io(t.mediaType);
    io(t.dataFormat);
    io(t.lTimeScale);
    io(t.llMediaDuration);
    io(t.llTrackDuration);
    io(t.llDeclaredDuration);
    io(t.lDamagedDurations);
    io(t.sDegreesClockwise);
    io(t.bMirrored);
    io(t.lSampleCount);
    io(t.llFirstSampleDuration);
    io(t.bConstantDurations);
    io(t.llDurationGcd);
    io(t.lKeyFrameCount);
    io(t.lLargestGop);
    io(t.lDescriptionCount);
    io(t.lWidth);
    io(t.lHeight);
    io(t.lDepth);
    io(t.lChannels);
    io(t.lSampleBits);
    io(t.dSampleRate);
    io(t.description);
    io(t.bStreamPixels);
    // auto& takes on the constness of t, so the same line serves both directions.
    auto& px = t.streamPixels;
    io(px.bitsPerComponent);
    io(px.chromaShiftX);
    io(px.chromaShiftY);
    io(px.hasAlpha);
    io(px.isRGB);
    io(px.hasMasteringDisplay);
    for (int i = 0; i < 3; ++i) {
        io(px.primariesX[i]);
        io(px.primariesY[i]);
    }
    io(px.whiteX);
    io(px.whiteY);
    io(px.maxLuminance);
    io(px.minLuminance);
    io(px.hasLightLevel);
    io(px.maxContentLightLevel);
    io(px.maxFrameAverageLightLevel);
    io(px.pixelFormat);
    io(px.profile);
    io(px.pixelAspectX);
    io(px.pixelAspectY);
    io(px.colourPrimaries);
    io(px.colourTransfer);
    io(px.colourMatrix);
    io(px.colourRange);
    // No length is written: both sides rely on the array having the same fixed size.
    for (auto& value : t.matrix)
        io(value);
    io(t.llTrackOffset);
    io(t.lPixelAspectX);
    io(t.lPixelAspectY);
    io(t.bColourAtom);
    io(t.colourAtom.primaries);
    io(t.colourAtom.transfer);
    io(t.colourAtom.matrix);
    io(t.colourAtom.range);
    io(t.ulSpeakerMask);
    io(t.sLanguage);
    io(t.ulCreationTime);
    io(t.llDataBytes);
    io(t.codecName);
    io(t.codecLongName);
    io(t.unusable);
    io(t.lSelectIndex);
    io(t.lForcedSelectIndex);
}

template <class Io, class Probe>
void MovieFieldsInOrder(Io& io, Probe& p)
{
    // The tracks are not part of this list, because the decoder has to read and check their count
    // before it can make room for them.
    io(p.bOpened);
    io(p.llFileBytes);
    io(p.failure);
    io(p.lTimeScale);
    io(p.ulCreationTime);
    io(p.llDuration);
}

// A track count past what the bytes could hold is a damaged block, not an allocation.
constexpr uint64_t kSmallestTrackBytes = 8;

}  // namespace

std::vector<uint8_t> EncodeMovieProbe(const MovieProbe& probe)
{
    ProbeWriter writer;
    // Layout: 4 bytes of tag, 8 of format number, the movie's fields, 8 of track count, then the
    // tracks one after another.
    writer.bytes.assign(kProbeTag, kProbeTag + sizeof(kProbeTag));
    writer.Word(kProbeFormat);
    MovieFieldsInOrder(writer, probe);
    writer.Word(probe.tracks.size());
    for (const TrackProbe& track : probe.tracks)
        TrackFieldsInOrder(writer, track);
    // The vector is a member of a local object, which a plain return would copy.
    return std::move(writer.bytes);
}

bool DecodeMovieProbe(const uint8_t* pb, size_t cb, MovieProbe* pProbe)
{
    if (pb == nullptr || pProbe == nullptr)
        return false;
    // Decodes into a local probe and moves it out at the very end, so *pProbe is untouched
    // whenever false is returned.
    ProbeReader reader(pb, cb);
    uint64_t format = 0;
    if (!reader.Tag() || !reader.Word(&format) || format != kProbeFormat)
        return false;
    MovieProbe probe;
    MovieFieldsInOrder(reader, probe);
    uint64_t cTracks = 0;
    // Checked before the resize, so that a damaged count cannot ask for a huge allocation: 800
    // bytes allow at most 100 tracks.
    if (!reader.Word(&cTracks) || cTracks > cb / kSmallestTrackBytes)
        return false;
    probe.tracks.resize(size_t(cTracks));
    for (TrackProbe& track : probe.tracks)
        TrackFieldsInOrder(reader, track);
    // The one check for all field reads above, since a failure in any of them sticks in the
    // reader.
    if (!reader.AtEnd())
        return false;
    *pProbe = std::move(probe);
    return true;
}

std::string CreationTimeText(unsigned long ulSecondsSince1904)
{
    // 1904 to 1970: 66 years, 17 of them leap years.
    constexpr long long kSecondsFrom1904To1970 = (66LL * 365 + 17) * 86400;
    // Subtracted as signed 64-bit, because a date before 1970 gives a negative number that an
    // unsigned long would wrap. 2082844800 gives 0, that is 1970-01-01T00:00:00.000000Z.
    const std::time_t unixTime = std::time_t((long long)ulSecondsSince1904 - kSecondsFrom1904To1970);
    std::tm utc{};
    char text[40] = {};
#ifdef _WIN32
    // gmtime_s takes the result first and the time second, the reverse of gmtime_r.
    const bool bConverted = gmtime_s(&utc, &unixTime) == 0;
#else
    const bool bConverted = gmtime_r(&unixTime, &utc) != nullptr;
#endif
    // The fraction is fixed text, as the source counts whole seconds. A time the platform cannot
    // convert gives an empty string.
    if (!bConverted || std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S.000000Z", &utc) == 0)
        return {};
    return text;
}

std::string LanguageCode(int sLanguage)
{
    const unsigned value = unsigned(sLanguage) & 0xffff;
    // From 0x400 on the value packs three letters of 5 bits each, 'a' being 1; below that it is a
    // Macintosh language number. 0x7fff stands for an unspecified language and falls through to
    // "und".
    if (value >= 0x400 && value != 0x7fff) {
        std::string code;
        // Takes the letters from the top: 0x15C7 splits into 5, 14 and 7, which gives "eng".
        for (int shift = 10; shift >= 0; shift -= 5)
            code += char(0x60 + ((value >> shift) & 31));
        return code;
    }
    // The Macintosh language codes QuickTime files use, by number.
    static const char* const kMacLanguages[] = {
        "eng", "fra", "deu", "ita", "nld", "swe", "spa", "dan", "por", "nor", "heb", "jpn",
        "ara", "fin", "ell", "isl", "mlt", "tur", "hrv", "zho", "urd", "hin", "tha", "kor"};
    // The number is the index, so the order of the table matters: 11 gives "jpn". Numbers from 24
    // up to 0x3ff end as "und".
    if (value < sizeof(kMacLanguages) / sizeof(kMacLanguages[0]))
        return kMacLanguages[value];
    return "und";
}

std::string FourCharCodeText(uint32_t code)
{
    std::string text;
    // Highest byte first, the order in which the code reads as text: 0x70617370 gives "pasp".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = static_cast<unsigned char>(code >> shift);
        if (c >= 0x20 && c < 0x7f) {
            text += char(c);
        } else {
            // An escape takes four characters and the terminating zero: byte 0xA9 becomes \xa9.
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", unsigned(c));
            text += escaped;
        }
    }
    return text;
}

namespace {

// Returns a zero-based position in probe.tracks, not a track ID, or -1 when nothing fits. A track
// with a reason in unusable is passed over even when it is enabled.
int FirstEnabledTrack(const MovieProbe& probe, uint32_t mediaType)
{
    for (size_t i = 0; i < probe.tracks.size(); ++i) {
        if (probe.tracks[i].bEnabled && probe.tracks[i].mediaType == mediaType && probe.tracks[i].unusable.empty())
            return int(i);
    }
    return -1;
}

}  // namespace

int FirstEnabledVideoTrack(const MovieProbe& probe)
{
    return FirstEnabledTrack(probe, VideoMediaType);
}

int FirstEnabledSoundTrack(const MovieProbe& probe)
{
    return FirstEnabledTrack(probe, SoundMediaType);
}

bool IsVideoTrack(const TrackProbe& track)
{
    // Looks at the media type alone, so disabled and unusable tracks count as well; ProbeTrack
    // relies on this while its probe is still being filled.
    return track.mediaType == VideoMediaType;
}

bool IsSoundTrack(const TrackProbe& track)
{
    return track.mediaType == SoundMediaType;
}
