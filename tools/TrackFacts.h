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

// Makes the nth (from 1) sound stream the one that plays, as an application would. Throws a
// ToolError naming movie when there is no such stream or the filter refuses.
void ChooseSoundStream(IBaseFilter* pFilter, long lNumber, const std::string& movie);
