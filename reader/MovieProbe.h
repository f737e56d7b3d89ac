// What the movie holds, track by track, read through the QuickTime layer: the facts the
// filter's pins do not expose (every ffprobe field the tool's info prints). The tool gets them
// from the loaded filter (its movie, read once; they cross the module boundary encoded as
// bytes, never as C++ objects) or, where it has no filter, opens the file with its own copy of
// the layer (a Y4M header's exact frame rate, the reasons a refused movie gives).
#pragma once

#include "quicktime/Movies.h"
#include "quicktime/QTSourceColour.h"

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

// Field by field (the layer's C structure has no comparison of its own).
bool operator==(const QTSourceStreamPixels& a, const QTSourceStreamPixels& b);
bool operator==(const QTSourceStreamColour& a, const QTSourceStreamColour& b);

struct TrackProbe {
    long lTrackId = 0;
    bool bEnabled = false;
    uint32_t mediaType = 0;    // the handler's subtype: 'vide', 'soun', 'text', ...
    uint32_t dataFormat = 0;   // the first sample description's four-character code
    long lTimeScale = 0;       // the media's time scale
    long long llMediaDuration = 0;  // in the media's time scale
    long long llTrackDuration = 0;  // in the movie's time scale (the edits' span)
    long long llTrackOffset = 0;    // in the movie's time scale: the empty edits before the first sample
    long long llDeclaredDuration = 0; // what the file says it lasts; more than the above when cut
    long lDamagedDurations = 0;     // sound samples whose damaged durations play as decoded
    short sDegreesClockwise = 0;    // the track matrix's quarter turn (0 when none or not one)
    bool bMirrored = false;
    // The track matrix as the file stores it, row by row: a, b, u, c, d, v, x, y, w (u, v and
    // w 2.30 fixed point, the rest 16.16).
    int32_t matrix[9] = {1 << 16, 0, 0, 0, 1 << 16, 0, 0, 0, 1 << 30};
    long lSampleCount = 0;
    // Video: the sample durations (media units) as ffprobe's r_frame_rate reads them: the
    // first one, whether every one but the last equals it, and their greatest common divisor.
    long long llFirstSampleDuration = 0;
    bool bConstantDurations = false;
    long long llDurationGcd = 0;
    // Video: the sync samples, and the most samples from one of them up to the next (or to
    // the end), in decode order; 0 when the track has no samples.
    long lKeyFrameCount = 0;
    long lLargestGop = 0;
    long lDescriptionCount = 0;
    // Video: the first description's picture.
    long lWidth = 0, lHeight = 0, lDepth = 0;
    // Video: the description's 'pasp' atom (0 over 0 without one) and its 'colr' atom: ITU-T
    // H.273 codes, the range as kQTSourceRange... (an nclc atom does not say: unspecified).
    long lPixelAspectX = 0, lPixelAspectY = 0;
    bool bColourAtom = false;
    QTSourceStreamColour colourAtom{kQTSourceColourUnspecified, kQTSourceColourUnspecified,
                                    kQTSourceColourUnspecified, kQTSourceRangeUnspecified};
    // Sound: the first description's format as GetMediaSampleDescription reports it.
    long lChannels = 0, lSampleBits = 0;
    double dSampleRate = 0;
    // Sound: the speakers the layer's channel layout names (Windows' SPEAKER_ bits, which are
    // FFmpeg's channel bits too); 0 when it names none for the channels (Unknown, or a layout
    // that does not match their count).
    unsigned long ulSpeakerMask = 0;
    std::vector<uint8_t> description;  // the first description as the layer hands it out
    // Video: what the layer's decoder makes of the first picture (depth, alpha, HDR SEI);
    // bStreamPixels false when it could not decode one.
    bool bStreamPixels = false;
    QTSourceStreamPixels streamPixels{};
    int sLanguage = 0;         // as the media header stores it (GetMediaLanguage)
    unsigned long ulCreationTime = 0;  // seconds since 1904; 0 when the file does not say
    long long llDataBytes = -1;  // every sample's bytes (those of none-long samples too); -1 when unknown
    // The decoder the QuickTime layer uses for dataFormat; empty when it decodes none.
    std::string codecName, codecLongName;
    // Why the QuickTime layer cannot play the track (damaged tables, encryption), or, in the
    // probe of a loaded filter's movie, why the filter left it out when it opened the movie
    // (pictures that do not decode, sound that cannot be converted); empty when it can.
    std::string unusable;
    // The loaded filter's IAMStreamSelect index of the track, and of its forced cues alone (a
    // text track with some forced cues); -1 when it offers none, or the probe was not read
    // through a filter.
    long lSelectIndex = -1;
    long lForcedSelectIndex = -1;

    bool operator==(const TrackProbe&) const = default;
};

struct MovieProbe {
    bool bOpened = false;
    long long llFileBytes = 0;
    std::string failure;     // why QuickTime cannot open the file, when !bOpened
    long lTimeScale = 0;     // the movie's
    unsigned long ulCreationTime = 0;  // seconds since 1904; 0 when the file does not say
    long long llDuration = 0;  // in the movie's time scale
    std::vector<TrackProbe> tracks;

    bool operator==(const MovieProbe&) const = default;
};

// The file at path, opened with QuickTime for the call and closed again.
MovieProbe ProbeMovie(const std::string& path);

// An open movie, read with its time scale as the file gives it; the caller serialises uses of
// the movie. Everything but llFileBytes, which is the file system's (0 here).
MovieProbe ProbeOpenMovie(Movie movie);

// The probe as bytes and back, for handing it from one copy of the layer to another: a tag,
// the format's number, then every field in a fixed order (integers and doubles as 8 bytes
// little-endian, strings and byte strings by length). Decoding refuses bytes of another
// format or a cut block, leaving *pProbe as it was.
std::vector<uint8_t> EncodeMovieProbe(const MovieProbe& probe);
bool DecodeMovieProbe(const uint8_t* pb, size_t cb, MovieProbe* pProbe);

// The ISO 639-2 code of a media header's language ("eng", "und"; Macintosh codes mapped).
std::string LanguageCode(int sLanguage);

// A QuickTime time of day (seconds since 1904, UTC) as ffprobe writes one:
// "2020-01-02T03:04:05.000000Z".
std::string CreationTimeText(unsigned long ulSecondsSince1904);

// "vide", "soun", "avc1"; bytes outside printable ASCII as "\xNN".
std::string FourCharCodeText(uint32_t code);

// The track each pin plays: the first enabled video track and the first enabled sound track
// that the layer can play (an index into tracks, -1 when there is none), the choice the
// filter makes.
int FirstEnabledVideoTrack(const MovieProbe& probe);
int FirstEnabledSoundTrack(const MovieProbe& probe);
bool IsVideoTrack(const TrackProbe& track);
bool IsSoundTrack(const TrackProbe& track);
