// A track's sample table: where each sample is in the file, how large it is, when it is
// decoded and displayed, and which samples are sync samples. Built once from the stbl boxes,
// validated as a whole, then read-only (safe to read from any thread).
//
// Samples are numbered from 0 here (the file numbers them from 1). Times are in the media's
// time scale ("...Media"). Every query is O(log n) in the number of table entries. The only
// per-sample arrays are the sizes the file itself stores one by one and, for samples that
// composition offsets reorder, their display order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
    int64_t DecodeDurationMedia() const { return m_decodeDurationMedia; }
    bool HasCompositionOffsets() const { return !m_displayOrder.empty(); }

    // For 0 <= index < SampleCount().
    SampleInfo Sample(uint32_t index) const;
    uint64_t Offset(uint32_t index) const;
    uint32_t Size(uint32_t index) const;
    int64_t DecodeTimeMedia(uint32_t index) const;
    int32_t CompositionOffsetMedia(uint32_t index) const;
    uint32_t DurationMedia(uint32_t index) const;
    // One past the last sample of the run of equal decode durations that holds index.
    uint32_t TimeRunEnd(uint32_t index) const;
    bool IsSync(uint32_t index) const;
    uint32_t DescriptionIndex(uint32_t index) const;
    int64_t DisplayTimeMedia(uint32_t index) const
    {
        return DecodeTimeMedia(index) + CompositionOffsetMedia(index);
    }

    // Chunks. Uncompressed and fixed-ratio sound written by QuickTime counts one sample per
    // sample frame with a nominal constant size (often 1); its bytes are laid out as the sound
    // description says, so readers of such sound work from the chunk (its offset and the
    // frames before the wanted one) rather than from Offset() and Size().
    uint32_t ChunkCount() const { return uint32_t(m_chunkOffsets.size()); }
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
    uint32_t DisplayOrderSample(uint32_t position) const;
    int64_t DisplayTimeAtPosition(uint32_t position) const;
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
    uint32_t RunOf(const std::vector<uint64_t>& firstSamples, uint32_t index) const;
    // The first sample of the first chunk that does not lie wholly below cbLimit; the sample
    // count when every chunk does. *pChunk receives that chunk (1-based).
    uint64_t FirstSampleOutside(uint64_t cbLimit, uint64_t count, uint64_t* pChunk) const;
    // Drops every sample from index cSamples on (cSamples < the current count).
    void CutTo(uint32_t cSamples);

    uint32_t m_cSamples = 0;
    uint32_t m_cDeclaredSamples = 0;
    uint32_t m_cbConstantSize = 0;
    std::vector<uint32_t> m_sizes;        // per sample, when not constant
    std::vector<uint64_t> m_sizePrefix;   // m_sizePrefix[i] = bytes of samples before i
    std::vector<uint64_t> m_chunkOffsets;
    std::vector<SampleToChunkRun> m_chunkRuns;
    std::vector<uint64_t> m_chunkRunFirstSample;
    std::vector<TimeToSampleRun> m_timeRuns;
    std::vector<uint64_t> m_timeRunFirstSample;
    std::vector<int64_t> m_timeRunFirstTime;
    std::vector<CompositionOffsetRun> m_offsetRuns;
    std::vector<uint64_t> m_offsetRunFirstSample;
    bool m_bAllSync = true;
    std::vector<uint32_t> m_syncSamples;  // 0-based, strictly increasing
    // Only with composition offsets: samples sorted by display time, and those times.
    std::vector<uint32_t> m_displayOrder;
    std::vector<int64_t> m_displayTimes;
    int64_t m_decodeDurationMedia = 0;
    int64_t m_displayEndMedia = 0;
};

} // namespace mov
