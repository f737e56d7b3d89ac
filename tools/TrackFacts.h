// What the loaded filter says of the movie's tracks and of itself, asked through the
// interfaces an application would use: the streams IAMStreamSelect offers, the markers of
// IAMExtendedSeeking, and the tags IPropertyBag answers.
#pragma once

#include <string>
#include <vector>

#include "baseclasses/streams.h"

struct SelectableStream {
    long lIndex = 0;       // IAMStreamSelect's index
    unsigned long dwGroup = 0;  // 0 video, 1 sound, 2 text
    std::string name;      // UTF-8
    unsigned long lcid = 0;
    bool bPlaying = false;
};

struct ChapterFact {
    double dStart = 0;     // seconds
    std::string title;
};

struct FilterFacts {
    std::vector<SelectableStream> streams;
    std::vector<ChapterFact> chapters;
    // Property bag names and values ("title", "author", "copyright", "description",
    // "timecode", "creation_time"), those the movie gives.
    std::vector<std::pair<std::string, std::string>> tags;
};

FilterFacts AskFilter(IBaseFilter* pFilter);

// The group's name: "video", "sound", "text".
const char* GroupName(unsigned long dwGroup);

// What --audio-track names: the nth (from 1) sound stream, or the sound track of that id.
struct SoundChoice {
    long lNumber = 0;  // 0: none named
    bool bTrackId = false;
};
// "N" (a whole number from 1) or "i:ID" (a track id, decimal or 0x hex, as ffmpeg's stream
// specifier names a stream by its id); false, *pChoice untouched, for anything else.
bool ParseSoundChoice(const std::string& text, SoundChoice* pChoice);

// Makes the chosen sound stream the one that plays, as an application would (a track id is
// found through the filter's own probe of its movie). Throws a ToolError naming movie when
// there is no such stream or the filter refuses.
void ChooseSoundStream(IBaseFilter* pFilter, const SoundChoice& choice, const std::string& movie);
