// Builds the catalogue and the description through the Movie Toolbox's track, user data and
// sample calls.
#include "reader/TrackCatalogue.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "quicktime/QTSourceDiagnostics.h"
#include "quicktime/QTSourceFormats.h"
#include "quicktime/QTSourceTracks.h"
#include "reader/MovieClock.h"
#include "reader/QuickTimeResult.h"

namespace {

constexpr OSType kNameItem = 0x6E616D65;       // 'name'
constexpr OSType kChapterReference = 0x63686170; // 'chap'
constexpr OSType kTx3g = 0x74783367;           // 'tx3g'
constexpr OSType kText = 0x74657874;           // 'text'
constexpr OSType kChpl = 0x6368706C;           // 'chpl'
constexpr OSType kMeta = 0x6D657461;           // 'meta'
// The largest text sample read: cues are short; a larger one is damage.
constexpr SInt32 kMaxTextSample = 64 * 1024;
// Seconds from 1 January 1904 to 1 January 1970.
constexpr int64_t kMacEpochToUnix = 2082844800;

std::string FourCCText(OSType code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(char((code >> shift) & 0xFF));
    return s;
}

// Names writers give every track of a kind; they say nothing a person would choose by.
bool IsWritersHandlerName(const std::string& name)
{
    static const char* const kGeneric[] = {"Handler", "Core Media", "Apple ", "Mainconcept", "GPAC", "L-SMASH",
                                           "Bento4", "ISO Media", "Video", "Sound", "Audio", "Text", "Subtitle",
                                           "Timecode", "TimeCode", "Chapter", "DataHandler"};
    if (name.empty())
        return true;
    for (const char* generic : kGeneric) {
        if (name.find(generic) != std::string::npos)
            return true;
    }
    return false;
}

std::string TrackName(Track track)
{
    UniqueHandle h(NewHandle(0));
    if (h && GetUserDataItem(GetTrackUserData(track), h.get(), kNameItem, 1) == noErr) {
        std::string text = Utf8FromMarkedText(reinterpret_cast<const uint8_t*>(*h.get()), size_t(GetHandleSize(h.get())));
        text.resize(std::strlen(text.c_str()));
        if (!text.empty())
            return text;
    }
    Str255 handlerName = {};
    GetMediaHandlerDescription(GetTrackMedia(track), nullptr, handlerName, nullptr);
    std::string handler = Utf8FromMarkedText(handlerName + 1, handlerName[0]);
    return IsWritersHandlerName(handler) ? std::string() : handler;
}

std::string CodecName(OSType mediaType, OSType dataFormat)
{
    QTSourceFormatInfo info;
    if (QTSourceFindDecodableFormat(mediaType, dataFormat, &info) && info.codecName != nullptr) {
        std::string name = info.codecName;
        for (char& c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (name.compare(0, 4, "PCM_") == 0)
            name = "PCM";
        return name;
    }
    if (dataFormat == kTx3g || dataFormat == kText)
        return "Text";
    std::string code = FourCCText(dataFormat);
    while (!code.empty() && code.back() == ' ')
        code.pop_back();
    return code;
}

std::string ChannelsText(WORD nChannels)
{
    switch (nChannels) {
    case 1:
        return "mono";
    case 2:
        return "stereo";
    case 6:
        return "5.1";
    case 8:
        return "7.1";
    default:
        return std::to_string(nChannels) + " channels";
    }
}

void DescribeSound(Track track, CatalogueTrack* entry)
{
    UniqueHandle h(NewHandle(0));
    if (!h)
        return;
    GetMediaSampleDescription(GetTrackMedia(track), 1, reinterpret_cast<SampleDescriptionHandle>(h.get()));
    if (GetHandleSize(h.get()) < Size(sizeof(SoundDescription))) {
        entry->reason = "no readable sound description";
        return;
    }
    SoundDescription desc;
    std::memcpy(&desc, *h.get(), sizeof(desc));
    entry->nChannels = WORD(desc.numChannels);
    entry->nSamplesPerSec = desc.sampleRate >> 16;
    QTSourceFormatInfo info;
    if (!QTSourceFindDecodableFormat(SoundMediaType, desc.dataFormat, &info))
        entry->reason = "sound format '" + FourCCText(desc.dataFormat) + "' is not decoded by this build";
    else if (entry->nSamplesPerSec == 0 || entry->nSamplesPerSec > DWORD(MOVIE_CLOCK_MAX_SCALE))
        entry->reason = "sample rate " + std::to_string(entry->nSamplesPerSec) + " is no usable clock";
    else if (entry->nChannels == 0)
        entry->reason = "no channels";
    else
        entry->bPlayable = TRUE;
}

void DescribeVideo(CatalogueTrack* entry)
{
    QTSourceFormatInfo info;
    if (QTSourceFindDecodableFormat(VideoMediaType, entry->dataFormat, &info))
        entry->bPlayable = TRUE;
    else
        entry->reason = "video format '" + FourCCText(entry->dataFormat) + "' is not decoded by this build";
}

// The display flags of a text track's first description: those of a 'tx3g' one, 0 for any
// other.
uint32_t TextDisplayFlags(Track track)
{
    UniqueHandle h(NewHandle(0));
    if (!h)
        return 0;
    GetMediaSampleDescription(GetTrackMedia(track), 1, reinterpret_cast<SampleDescriptionHandle>(h.get()));
    if (GetHandleSize(h.get()) < 20 || (*reinterpret_cast<SampleDescriptionHandle>(h.get()))->dataFormat != kTx3g)
        return 0;
    const auto* pb = reinterpret_cast<const uint8_t*>(*h.get()) + 16;
    return uint32_t(pb[0]) << 24 | uint32_t(pb[1]) << 16 | uint32_t(pb[2]) << 8 | pb[3];
}

void DescribeText(Track track, CatalogueTrack* entry)
{
    if (entry->dataFormat != kTx3g && entry->dataFormat != kText) {
        entry->reason = "text format '" + FourCCText(entry->dataFormat) + "' is not read";
        return;
    }
    entry->bPlayable = TRUE;
    const uint32_t dwDisplayFlags = TextDisplayFlags(track);
    entry->bForced = (dwDisplayFlags & kTextAllSamplesForced) != 0 ? TRUE : FALSE;
    if (!entry->bForced) {
        // The samples that carry 'frcd' say which cues are; the flag that promises them
        // (kTextSomeSamplesForced) is not needed to believe them.
        for (const TextCue& cue : ReadTextCues(GetTrackMovie(track), track)) {
            if (cue.bForced) {
                entry->bSomeForced = TRUE;
                break;
            }
        }
    }
}

}  // namespace

std::string DisplayNameOfTrack(const CatalogueTrack& entry, int nOrdinalInGroup)
{
    std::string details = entry.codec;
    if (entry.nGroup == kTrackGroupSound && entry.nChannels != 0)
        details += " " + ChannelsText(entry.nChannels);
    std::string label = entry.language.english;
    if (label.empty()) {
        static const char* const kGroupNames[] = {"Video", "Sound", "Subtitle"};
        label = (entry.nGroup >= 0 && entry.nGroup <= 2 ? kGroupNames[entry.nGroup] : "Track") + std::string(" ") +
                std::to_string(nOrdinalInGroup);
    }
    std::string text = label + " (" + details + ")";
    if (entry.bForced)
        text += " [forced]";
    return entry.name.empty() ? text : entry.name + " - " + text;
}

std::vector<CatalogueTrack> BuildTrackCatalogue(Movie movie)
{
    std::vector<CatalogueTrack> catalogue;
    const SInt32 cTracks = GetMovieTrackCount(movie);
    for (SInt32 i = 1; i <= cTracks; ++i) {
        Track track = GetMovieIndTrack(movie, i);
        if (track == nullptr)
            continue;
        CatalogueTrack entry;
        entry.track = track;
        entry.lTrackId = GetTrackID(track);
        entry.bEnabled = GetTrackEnabled(track) ? TRUE : FALSE;
        Media media = GetTrackMedia(track);
        GetMediaHandlerDescription(media, &entry.mediaType, nullptr, nullptr);
        UniqueHandle h(NewHandle(0));
        if (h && GetMediaSampleDescriptionCount(media) > 0) {
            GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(h.get()));
            if (GetHandleSize(h.get()) >= Size(sizeof(SampleDescription)))
                entry.dataFormat = (*reinterpret_cast<SampleDescriptionHandle>(h.get()))->dataFormat;
        }
        char szTag[64] = {};
        QTSourceGetMediaExtendedLanguage(media, szTag, sizeof szTag);
        entry.language = LanguageOfMedia(GetMediaLanguage(media), szTag);
        entry.name = TrackName(track);
        entry.codec = CodecName(entry.mediaType, entry.dataFormat);
        if (entry.mediaType == VideoMediaType) {
            entry.nGroup = kTrackGroupVideo;
            DescribeVideo(&entry);
        } else if (entry.mediaType == SoundMediaType) {
            entry.nGroup = kTrackGroupSound;
            DescribeSound(track, &entry);
        } else if (entry.mediaType == TextMediaType || entry.mediaType == SubtitleMediaType) {
            entry.nGroup = kTrackGroupText;
            DescribeText(track, &entry);
        } else {
            entry.reason = "'" + FourCCText(entry.mediaType) + "' tracks are not played";
        }
        // What the QuickTime layer found wrong with the track (damaged tables, encryption)
        // comes first.
        const char* pszUnusable = QTSourceGetTrackUnusableReason(track, nullptr);
        if (pszUnusable != nullptr && *pszUnusable != '\0') {
            entry.bPlayable = FALSE;
            entry.reason = pszUnusable;
        }
        if (GetMediaSampleCount(media) == 0 && entry.bPlayable) {
            entry.bPlayable = FALSE;
            entry.reason = "no samples";
        }
        catalogue.push_back(std::move(entry));
    }
    // Text tracks that another track names as its chapters are chapters, not subtitles.
    for (const CatalogueTrack& entry : catalogue) {
        const SInt32 cRefs = GetTrackReferenceCount(entry.track, kChapterReference);
        for (SInt32 r = 1; r <= cRefs; ++r) {
            Track chapters = GetTrackReference(entry.track, kChapterReference, r);
            for (CatalogueTrack& other : catalogue) {
                if (other.track == chapters && other.nGroup == kTrackGroupText && !other.bChapters) {
                    other.bChapters = TRUE;
                    other.bPlayable = FALSE;
                    other.reason = "chapter titles";
                }
            }
        }
    }
    return catalogue;
}

std::vector<TextCue> ReadTextCues(Movie movie, Track track)
{
    std::vector<TextCue> cues;
    Media media = GetTrackMedia(track);
    const TimeScale mediaScale = GetMediaTimeScale(media);
    const TimeScale movieScale = GetMovieTimeScale(movie);
    if (mediaScale <= 0 || movieScale <= 0)
        return cues;
    // The track's samples are placed in the movie by its first edit: the movie time where it
    // begins and the media time shown there.
    const TimeValue tOffsetMovie = GetTrackOffset(track);
    const TimeValue tOffsetMedia = std::max<TimeValue>(TrackTimeToMediaTime(tOffsetMovie, track), 0);
    const LONGLONG rtOffset = ReferenceTimeFromTicks(tOffsetMovie, movieScale);
    const LONGLONG rtTrackEnd = ReferenceTimeFromTicks(GetTrackDuration(track), movieScale);
    UniqueHandle h(NewHandle(0));
    if (!h)
        return cues;
    const bool bAllForced = (TextDisplayFlags(track) & kTextAllSamplesForced) != 0;
    const SInt32 cSamples = GetMediaSampleCount(media);
    for (SInt32 n = 1; n <= cSamples; ++n) {
        TimeValue tStart = 0, tDuration = 0;
        if (SampleNumToMediaTime(media, n, &tStart, &tDuration) != noErr)
            break;
        if (tStart < tOffsetMedia)
            continue;
        SInt32 cb = 0;
        if (GetMediaSample(media, h.get(), kMaxTextSample, &cb, tStart, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                           nullptr) != noErr)
            continue;
        TextCue cue;
        cue.text = TextOfSample(reinterpret_cast<const uint8_t*>(*h.get()), size_t(cb));
        cue.bForced = bAllForced || SampleIsForced(reinterpret_cast<const uint8_t*>(*h.get()), size_t(cb));
        if (cue.text.empty())
            continue;
        cue.rtStart = rtOffset + ReferenceTimeFromTicks(tStart - tOffsetMedia, mediaScale);
        cue.rtStop = rtOffset + ReferenceTimeFromTicks(LONGLONG(tStart) - tOffsetMedia + tDuration, mediaScale);
        if (rtTrackEnd > 0 && cue.rtStart >= rtTrackEnd)
            break;
        cue.rtStop = std::min(cue.rtStop, rtTrackEnd > 0 ? rtTrackEnd : cue.rtStop);
        cues.push_back(std::move(cue));
    }
    return cues;
}

MovieDescription ReadMovieDescription(Movie movie, const std::vector<CatalogueTrack>& catalogue)
{
    MovieDescription description;
    UserData userData = GetMovieUserData(movie);
    UniqueHandle h(NewHandle(0));
    if (userData != nullptr && h) {
        struct Field {
            OSType type;
            std::string* target;
        } fields[] = {
            {0xA96E616D, &description.tags.title},        // ©nam
            {0xA9415254, &description.tags.author},       // ©ART
            {0xA9617574, &description.tags.author},       // ©aut
            {0xA9637079, &description.tags.copyright},    // ©cpy
            {0xA9636D74, &description.tags.description},  // ©cmt
            {0xA9646573, &description.tags.description},  // ©des
        };
        for (const Field& field : fields) {
            if (field.target->empty() && GetUserDataItem(userData, h.get(), field.type, 1) == noErr)
                *field.target = TextOfUserDataItem(reinterpret_cast<const uint8_t*>(*h.get()), size_t(GetHandleSize(h.get())));
        }
        if (GetUserDataItem(userData, h.get(), kMeta, 1) == noErr)
            ReadItemList(reinterpret_cast<const uint8_t*>(*h.get()), size_t(GetHandleSize(h.get())), &description.tags);
    }

    // Chapters: the chapter track first, else the Nero list.
    for (const CatalogueTrack& entry : catalogue) {
        if (!entry.bChapters)
            continue;
        for (TextCue& cue : ReadTextCues(movie, entry.track))
            description.chapters.push_back(ChapterMark{cue.rtStart, std::move(cue.text)});
        break;
    }
    if (description.chapters.empty() && userData != nullptr && h && GetUserDataItem(userData, h.get(), kChpl, 1) == noErr) {
        description.chapters = ReadChapterList(reinterpret_cast<const uint8_t*>(*h.get()), size_t(GetHandleSize(h.get())));
        std::stable_sort(description.chapters.begin(), description.chapters.end(),
                         [](const ChapterMark& a, const ChapterMark& b) { return a.rtStart < b.rtStart; });
    }

    // The start timecode: the first timecode track's first sample.
    for (const CatalogueTrack& entry : catalogue) {
        if (entry.mediaType != TimeCodeMediaType || !h)
            continue;
        UniqueHandle hDesc(NewHandle(0));
        SInt32 cb = 0;
        TimecodeFormat format;
        if (!hDesc || GetMediaSample(GetTrackMedia(entry.track), h.get(), 64, &cb, 0, nullptr, nullptr,
                                     reinterpret_cast<SampleDescriptionHandle>(hDesc.get()), nullptr, 1, nullptr,
                                     nullptr) != noErr)
            continue;
        if (cb < 4 || !ReadTimecodeFormat(reinterpret_cast<const uint8_t*>(*hDesc.get()), size_t(GetHandleSize(hDesc.get())), &format))
            continue;
        if (format.dwFlags & kTimecodeCounter)
            continue;
        const auto* pb = reinterpret_cast<const uint8_t*>(*h.get());
        description.timecode = TimecodeText(uint32_t(pb[0]) << 24 | uint32_t(pb[1]) << 16 | uint32_t(pb[2]) << 8 | pb[3], format);
        break;
    }

    const UInt32 dwCreated = GetMovieCreationTime(movie);
    if (dwCreated != 0) {
        const std::time_t t = std::time_t(int64_t(dwCreated) - kMacEpochToUnix);
        std::tm tmUtc{};
#ifdef _WIN32
        gmtime_s(&tmUtc, &t);
#else
        gmtime_r(&t, &tmUtc);
#endif
        char sz[32];
        std::strftime(sz, sizeof sz, "%Y-%m-%dT%H:%M:%SZ", &tmUtc);
        description.creationTime = sz;
    }
    return description;
}
