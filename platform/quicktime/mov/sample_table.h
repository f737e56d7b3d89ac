// A track's sample table: where each sample is in the file, how large it is, when it is
// decoded and displayed, and which samples are sync samples. Built once from the stbl boxes,
// validated as a whole, then read-only (safe to read from any thread).
//
// Samples are numbered from 0 here (the file numbers them from 1). Times are in the media's
// time scale ("...Media"). Every query is O(log n) in the number of table entries, plus at most
// O(log 64) inside a block of a per-sample column.
//
// Kept compact, in the forms the file gives where it has them: sizes and durations as runs
// (a constant size is one run) or as 32-bit sums per sample (running_sums.h); one offset per
// chunk (packed_ints.h), none per sample; composition offsets as ctts runs or packed per
// sample; display order, where composition offsets reorder the samples, as a packed
// displacement of each display position from its sample, with a display time every 64
// positions for the search; sync samples as their sorted list. FootprintBytes() says what the
// table holds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quicktime/mov/packed_ints.h"
#include "quicktime/mov/running_sums.h"

namespace mov {

// stts: count samples of delta media ticks each.
struct TimeToSampleRun {
    uint32_t count;
    uint32_t delta;
};

// ctts: count samples whose display time is their decode time + offset.
struct CompositionOffsetRun {
    uint32_t count;
    int32_t offset;
};

// stsc: from firstChunk (1-based) on, each chunk holds samplesPerChunk samples.
struct SampleToChunkRun {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    uint32_t descriptionIndex; // 1-based
};

// The tables as parsed, before they are checked against each other.
struct SampleTableBoxes {
    std::vector<TimeToSampleRun> timeToSample;
    std::vector<CompositionOffsetRun> compositionOffsets;
    bool hasSyncTable = false;
    std::vector<uint32_t> syncSamples; // 1-based, as stored
    std::vector<SampleToChunkRun> sampleToChunk;
    uint32_t constantSampleSize = 0; // 0: sizes has one entry per sample
    uint32_t sampleCount = 0;
    std::vector<uint32_t> sampleSizes;
    std::vector<uint64_t> chunkOffsets;
};

struct SampleInfo {
    uint64_t offset;          // in the file
    uint32_t size;            // bytes
    int64_t decodeTimeMedia;
    int32_t compositionOffsetMedia;
    uint32_t durationMedia;   // decode duration (stts delta)
    bool sync;
    uint32_t descriptionIndex; // 1-based into the media's sample descriptions
};

// A chunk: samples stored back to back from offset.
struct ChunkInfo {
    uint32_t index;        // 0-based
    uint64_t offset;       // in the file
    uint32_t firstSample;  // 0-based
    uint32_t sampleCount;  // of this track's samples (the last chunk may hold fewer than stsc says)
};

// How many bytes the file has, and how many its top-level atoms claim: more when the file was
// cut off (an interrupted download or recording whose last atom reaches past its end).
struct FileExtent {
    uint64_t cbPresent = 0;
    uint64_t cbDeclared = 0; // >= cbPresent
};

class SampleTable {
public:
    SampleTable() = default;

    // Checks the tables against each other and against the declared extent (every sample must
    // lie inside what the file claims to hold) and builds the lookup structures. A track whose
    // samples reach past the bytes present is cut before the first chunk that is not wholly
    // present: the samples before it play, the rest do not exist. On failure returns false and
    // says why in *error.
    bool Build(SampleTableBoxes boxes, FileExtent extent, uint32_t descriptionCount, std::string* error);

    uint32_t SampleCount() const { return m_cSamples; }
    // The sample count the tables declare; above SampleCount() when the track was cut.
    uint32_t DeclaredSampleCount() const { return m_cDeclaredSamples; }
    bool IsCut() const { return m_cSamples < m_cDeclaredSamples; }
    // Sum of all decode durations.
    int64_t DecodeDurationMedia() const { return int64_t(m_durations.Total()); }
    bool HasCompositionOffsets() const { return m_bDisplayOrder; }
    // Bytes the table holds, itself and on the heap.
    size_t FootprintBytes() const;

    // For 0 <= index < SampleCount().
    SampleInfo Sample(uint32_t index) const;
    uint64_t Offset(uint32_t index) const;
    uint32_t Size(uint32_t index) const;
    // The bytes of the samples before index (0 <= index <= SampleCount()).
    uint64_t BytesBefore(uint32_t index) const { return m_sizes.SumBefore(index); }
    int64_t DecodeTimeMedia(uint32_t index) const { return int64_t(m_durations.SumBefore(index)); }
    int32_t CompositionOffsetMedia(uint32_t index) const;
    uint32_t DurationMedia(uint32_t index) const;
    // One past the last sample of the run of equal decode durations that holds index.
    uint32_t TimeRunEnd(uint32_t index) const;
    bool IsSync(uint32_t index) const;
    uint32_t DescriptionIndex(uint32_t index) const { return Locate(index).descriptionIndex; }
    int64_t DisplayTimeMedia(uint32_t index) const
    {
        return DecodeTimeMedia(index) + CompositionOffsetMedia(index);
    }

    // Chunks. Uncompressed and fixed-ratio sound written by QuickTime counts one sample per
    // sample frame with a nominal constant size (often 1); its bytes are laid out as the sound
    // description says, so readers of such sound work from the chunk (its offset and the
    // frames before the wanted one) rather than from Offset() and Size().
    uint32_t ChunkCount() const { return uint32_t(m_chunkOffsets.Size()); }
    ChunkInfo ChunkOfSample(uint32_t index) const;
    // For 0 <= chunk < ChunkCount(); sampleCount is 0 for chunks past the last sample.
    ChunkInfo Chunk(uint32_t chunk) const;

    // The sample being decoded at decode time t: the last sample whose decode time is <= t;
    // -1 when t is before the first sample or at or past the end of the last.
    int64_t SampleAtDecodeTime(int64_t tMedia) const;
    // The sample shown at display time t: the last sample in display order whose display time
    // is <= t; -1 when t is before the first display time or at or past DisplayEndMedia().
    int64_t SampleAtDisplayTime(int64_t tMedia) const;
    // The nearest sync sample at or before index (index itself when it is one; the first
    // sample when no sync sample precedes it).
    uint32_t SyncSampleAtOrBefore(uint32_t index) const;

    // The first sync sample at or after index (SampleCount() when none), and the number of
    // samples up to and including the last sync sample before end (0 when none).
    uint32_t FirstSyncAtOrAfter(uint32_t index) const;
    uint32_t LastSyncBeforePlusOne(uint32_t end) const;

    // Display order: position k (0 <= k < SampleCount()) holds sample DisplayOrderSample(k);
    // display times are non-decreasing along it.
    uint32_t DisplayOrderSample(uint32_t position) const
    {
        return m_bDisplayOrder ? uint32_t(int64_t(position) + m_displayShift.At(position)) : position;
    }
    int64_t DisplayTimeAtPosition(uint32_t position) const
    {
        if (!m_bDisplayOrder)
            return DecodeTimeMedia(position);
        if (!m_displayTimesWide.empty())
            return m_displayTimesWide[position];
        return m_displayStartMedia + int64_t(m_displaySteps.SumBefore(position));
    }
    // The first display position whose display time is > t (>= t when inclusive);
    // SampleCount() when there is none.
    uint32_t FirstDisplayPositionAfter(int64_t tMedia, bool inclusive) const;
    // Where the last displayed sample stops being shown.
    int64_t DisplayEndMedia() const { return m_displayEndMedia; }

    // Gives the listed samples new decode durations: (sample, duration) pairs in increasing
    // sample order, each sample below SampleCount(). The samples after each one move by the
    // difference. Only for tables without composition offsets (false, nothing changed, for
    // others or for a list out of order). Called while the movie is being opened, before the
    // table is shared.
    bool ReviseDurations(const std::vector<std::pair<uint32_t, uint32_t>>& revised);

private:
    enum class SyncForm : uint8_t {
        All,      // no sync table: every sample is a sync sample
        Listed,   // m_syncSamples lists them
        AllListed // the sync table lists every sample (answers as a list would)
    };

    // The chunk (0-based) that holds sample index, the samples [first, end) it holds, and
    // their description.
    struct Place {
        uint32_t chunk;
        uint32_t first;
        uint32_t end;
        uint32_t descriptionIndex;
    };
    Place Locate(uint32_t index) const;
    // The run of m_chunkRuns that holds sample index (runs form only).
    size_t ChunkRunOf(uint32_t index) const;
    // Replaces the chunk runs by each chunk's first sample when that is smaller.
    void ChooseChunkForm(uint64_t count);
    // The first sample of the first chunk that does not lie wholly below cbLimit; the sample
    // count when every chunk does. *pChunk receives that chunk (1-based).
    uint64_t FirstSampleOutside(uint64_t cbLimit, uint64_t count, uint64_t* pChunk) const;
    // Drops every sample from index cSamples on (cSamples < the current count).
    void CutTo(uint32_t cSamples);
    // Builds the display order and its time index from the composition offsets.
    void BuildDisplayOrder();
    void SetDisplayEnd();

    uint32_t m_cSamples = 0;
    uint32_t m_cDeclaredSamples = 0;
    RunningSums m_sizes;                   // bytes; sum before a sample = bytes before it
    RunningSums m_durations;               // decode durations; sum before = decode time
    PackedOffsets m_chunkOffsets;
    // Which samples each chunk holds, in one of two forms: the stsc runs that hold a sample
    // with each one's first sample; or, when runs change at nearly every chunk (interleaved
    // sound), each chunk's first sample (one more entry, the sample count, ends the last) with
    // the runs of chunks that share a description.
    struct DescriptionRun {
        uint32_t firstChunk; // 0-based
        uint32_t descriptionIndex;
    };
    std::vector<SampleToChunkRun> m_chunkRuns;
    std::vector<uint32_t> m_chunkRunFirstSample;
    std::vector<uint32_t> m_chunkFirstSample;
    std::vector<DescriptionRun> m_descriptionRuns;
    // Composition offsets: the ctts runs, or one value per sample (m_offsets) when that is
    // smaller. m_bOffsetTable: the file has a ctts table (even one of zeros).
    bool m_bOffsetTable = false;
    std::vector<CompositionOffsetRun> m_offsetRuns;
    std::vector<uint32_t> m_offsetRunFirstSample;
    PackedInts m_offsets;
    SyncForm m_syncForm = SyncForm::All;
    std::vector<uint32_t> m_syncSamples;  // 0-based, strictly increasing
    // Only with composition offsets: position k shows sample k + m_displayShift.At(k), and
    // display times are non-decreasing along positions: the first plus the steps between
    // them (runs when the frame rate is constant), or, when a step passes 32 bits, each one.
    bool m_bDisplayOrder = false;
    PackedInts m_displayShift;
    int64_t m_displayStartMedia = 0;
    RunningSums m_displaySteps;
    std::vector<int64_t> m_displayTimesWide;
    int64_t m_displayEndMedia = 0;
};

} // namespace mov
