#include "fixture_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <zlib.h>

namespace qtfixture {

namespace {

class Bytes {
public:
    Bytes& U8(uint32_t v) { m_s.push_back(char(v & 0xFF)); return *this; }
    Bytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    Bytes& U24(uint32_t v) { return U8(v >> 16).U16(v); }
    Bytes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
    Bytes& U64(uint64_t v) { return U32(uint32_t(v >> 32)).U32(uint32_t(v)); }
    Bytes& Raw(const std::string& s) { m_s += s; return *this; }
    Bytes& Zeros(size_t n) { m_s.append(n, '\0'); return *this; }
    const std::string& str() const { return m_s; }
    size_t size() const { return m_s.size(); }

private:
    std::string m_s;
};

std::string Atom(uint32_t type, const std::string& body)
{
    Bytes b;
    b.U32(uint32_t(body.size() + 8)).U32(type).Raw(body);
    return b.str();
}

std::string Atom(const char (&type)[5], const std::string& body)
{
    return Atom(FourCC(type), body);
}

std::string FullAtom(const char (&type)[5], uint8_t version, uint32_t flags, const std::string& body)
{
    Bytes b;
    b.U8(version).U24(flags).Raw(body);
    return Atom(type, b.str());
}

void Matrix(Bytes& b)
{
    b.U32(0x10000).U32(0).U32(0).U32(0).U32(0x10000).U32(0).U32(0).U32(0).U32(0x40000000);
}

uint64_t MediaDuration(const Track& t)
{
    if (t.mediaDurationOverride)
        return t.mediaDurationOverride;
    uint64_t sum = 0;
    for (uint32_t d : t.durations)
        sum += d;
    return sum;
}

uint64_t TrackDurationMovie(const Movie& m, const Track& t)
{
    if (t.writeEdits) {
        uint64_t sum = 0;
        for (const Edit& e : t.edits)
            sum += e.durationMovie;
        return sum;
    }
    return (MediaDuration(t) * uint64_t(m.movieTimeScale) + uint64_t(t.mediaTimeScale) - 1) / uint64_t(t.mediaTimeScale);
}

uint32_t SampleSize(const Track& t, uint32_t i)
{
    return t.constantSize ? t.constantSize : t.sizes.at(i);
}

// Bytes a chunk of the sample range takes in the file. Uncompressed sound stores one "sample"
// per frame with a nominal size of 1; its chunks hold whole frames.
uint64_t ChunkBytes(const Track& t, uint32_t first, uint32_t end)
{
    if (t.mediaType == FourCC("soun") && t.constantSize == 1) {
        const uint32_t bytesPerFrame = t.sound.version == 1 ? t.sound.bytesPerFrame
                                       : t.sound.version == 2 ? t.sound.constBytesPerPacket
                                                              : uint32_t(t.sound.channels * t.sound.sampleSize / 8);
        return uint64_t(end - first) * bytesPerFrame;
    }
    uint64_t sum = 0;
    for (uint32_t i = first; i < end; ++i)
        sum += SampleSize(t, i);
    return sum;
}

std::string DefaultContent(uint32_t trackIndex, uint32_t sample, uint64_t size)
{
    std::string s(size, '\0');
    uint32_t x = trackIndex * 2654435761u + sample * 40503u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return s;
}

std::string SampleDescription(const Track& t)
{
    Bytes b;
    b.U32(0).U32(0); // size and format are patched below
    b.Zeros(6).U16(t.dataRefIndex);
    if (t.mediaType == FourCC("vide")) {
        const VideoFormat& v = t.video;
        b.U16(0).U16(0).U32(FourCC("appl")).U32(0).U32(512);
        b.U16(uint16_t(v.width)).U16(uint16_t(v.height)).U32(72u << 16).U32(72u << 16).U32(0).U16(1);
        std::string name(32, '\0');
        name[0] = 5;
        std::memcpy(&name[1], "fixtr", 5);
        b.Raw(name).U16(uint16_t(v.depth)).U16(0xFFFF);
    } else if (t.mediaType == FourCC("soun")) {
        const SoundFormat& s = t.sound;
        b.U16(uint16_t(s.version)).U16(0).U32(0);
        if (s.version == 2) {
            b.U16(3).U16(16).U16(0xFFFE).U16(0).U32(0x10000).U32(72);
            uint64_t rateBits;
            std::memcpy(&rateBits, &s.sampleRate, sizeof rateBits);
            b.U64(rateBits).U32(uint32_t(s.channels)).U32(0x7F000000).U32(s.constBitsPerChannel).U32(s.formatFlags)
                .U32(s.constBytesPerPacket).U32(s.constFramesPerPacket);
        } else {
            b.U16(uint16_t(s.channels)).U16(uint16_t(s.sampleSize)).U16(0).U16(0).U32(s.sampleRateFixed);
            if (s.version == 1)
                b.U32(s.samplesPerPacket).U32(s.bytesPerPacket).U32(s.bytesPerFrame).U32(s.bytesPerSample);
        }
    }
    std::string entry = b.str();
    entry.append(t.descriptionExtension.begin(), t.descriptionExtension.end());
    Bytes head;
    head.U32(uint32_t(entry.size())).U32(t.mediaType == FourCC("vide") ? t.video.codec
                                         : t.mediaType == FourCC("soun") ? t.sound.codec
                                                                         : t.otherFormat);
    entry.replace(0, 8, head.str());
    return entry;
}

std::string SampleTableAtoms(const Movie& m, const Track& t, const std::vector<uint64_t>& chunkOffsets)
{
    const uint32_t count = uint32_t(t.durations.size());
    std::string stbl;
    {
        Bytes b;
        b.U32(1).Raw(SampleDescription(t));
        stbl += FullAtom("stsd", 0, 0, b.str());
    }
    {
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for (uint32_t d : t.durations) {
            if (!runs.empty() && runs.back().second == d)
                ++runs.back().first;
            else
                runs.push_back({1, d});
        }
        Bytes b;
        b.U32(uint32_t(runs.size()));
        for (auto& r : runs)
            b.U32(r.first).U32(r.second);
        stbl += FullAtom("stts", 0, 0, b.str());
    }
    if (!t.compositionOffsets.empty()) {
        std::vector<std::pair<uint32_t, int32_t>> runs;
        for (int32_t o : t.compositionOffsets) {
            if (!runs.empty() && runs.back().second == o)
                ++runs.back().first;
            else
                runs.push_back({1, o});
        }
        Bytes b;
        b.U32(uint32_t(runs.size()));
        for (auto& r : runs)
            b.U32(r.first).U32(uint32_t(r.second));
        stbl += FullAtom("ctts", 0, 0, b.str());
    }
    if (t.writeSyncTable) {
        Bytes b;
        b.U32(uint32_t(t.syncSamples.size()));
        for (uint32_t s : t.syncSamples)
            b.U32(s);
        stbl += FullAtom("stss", 0, 0, b.str());
    }
    {
        const uint32_t perChunk = t.samplesPerChunk;
        const uint32_t chunks = uint32_t(chunkOffsets.size());
        const uint32_t last = count - (chunks - 1) * perChunk;
        Bytes b;
        if (chunks == 0) {
            b.U32(0);
        } else if (last == perChunk || chunks == 1) {
            b.U32(1).U32(1).U32(chunks == 1 ? last : perChunk).U32(1);
        } else {
            b.U32(2).U32(1).U32(perChunk).U32(1).U32(chunks).U32(last).U32(1);
        }
        stbl += FullAtom("stsc", 0, 0, b.str());
    }
    if (m.compactSizes && !t.constantSize) {
        Bytes b;
        b.U24(0).U8(16).U32(count);
        for (uint32_t i = 0; i < count; ++i)
            b.U16(t.sizes.at(i));
        stbl += FullAtom("stz2", 0, 0, b.str());
    } else {
        Bytes b;
        b.U32(t.constantSize).U32(count);
        if (!t.constantSize)
            for (uint32_t i = 0; i < count; ++i)
                b.U32(t.sizes.at(i));
        stbl += FullAtom("stsz", 0, 0, b.str());
    }
    {
        Bytes b;
        b.U32(uint32_t(chunkOffsets.size()));
        for (uint64_t o : chunkOffsets) {
            if (m.sixtyFourBitSizes)
                b.U64(o);
            else
                b.U32(uint32_t(o));
        }
        stbl += FullAtom(m.sixtyFourBitSizes ? "co64" : "stco", 0, 0, b.str());
    }
    return Atom("stbl", stbl);
}

std::string TrackAtom(const Movie& m, const Track& t, uint32_t trackId, const std::vector<uint64_t>& chunkOffsets)
{
    const bool v1 = m.version1Headers;
    std::string trak;
    {
        Bytes b;
        if (v1)
            b.U64(0).U64(0).U32(trackId).U32(0).U64(TrackDurationMovie(m, t));
        else
            b.U32(0).U32(0).U32(trackId).U32(0).U32(uint32_t(TrackDurationMovie(m, t)));
        b.Zeros(8).U16(0).U16(0).U16(t.mediaType == FourCC("soun") ? 0x0100 : 0).U16(0);
        Matrix(b);
        const int16_t w = t.width ? t.width : (t.mediaType == FourCC("vide") ? t.video.width : 0);
        const int16_t h = t.height ? t.height : (t.mediaType == FourCC("vide") ? t.video.height : 0);
        b.U32(uint32_t(w) << 16).U32(uint32_t(h) << 16);
        trak += FullAtom("tkhd", v1 ? 1 : 0, t.enabled ? 0x3 : 0x2, b.str());
    }
    if (t.writeEdits) {
        Bytes b;
        b.U32(uint32_t(t.edits.size()));
        for (const Edit& e : t.edits) {
            if (v1)
                b.U64(e.durationMovie).U64(uint64_t(e.mediaTime));
            else
                b.U32(uint32_t(e.durationMovie)).U32(uint32_t(e.mediaTime));
            b.U32(uint32_t(e.rate));
        }
        trak += Atom("edts", FullAtom("elst", v1 ? 1 : 0, 0, b.str()));
    }
    if (!t.references.empty()) {
        std::string tref;
        for (const auto& reference : t.references) {
            Bytes b;
            for (uint32_t id : reference.second)
                b.U32(id);
            tref += Atom(reference.first, b.str());
        }
        trak += Atom("tref", tref);
    }
    std::string mdia;
    {
        Bytes b;
        if (v1)
            b.U64(0).U64(0).U32(uint32_t(t.mediaTimeScale)).U64(MediaDuration(t));
        else
            b.U32(0).U32(0).U32(uint32_t(t.mediaTimeScale)).U32(uint32_t(MediaDuration(t)));
        b.U16(t.language).U16(0);
        mdia += FullAtom("mdhd", v1 ? 1 : 0, 0, b.str());
    }
    {
        Bytes b;
        b.U32(FourCC("mhlr")).U32(t.mediaType).U32(FourCC("appl")).U32(0).U32(0).U8(uint8_t(t.handlerName.size()));
        b.Raw(t.handlerName);
        mdia += FullAtom("hdlr", 0, 0, b.str());
    }
    if (!t.extendedLanguage.empty())
        mdia += FullAtom("elng", 0, 0, t.extendedLanguage + std::string(1, '\0'));
    std::string minf;
    if (t.mediaType == FourCC("vide")) {
        Bytes b;
        b.U16(0x40).U16(0x8000).U16(0x8000).U16(0x8000);
        minf += FullAtom("vmhd", 0, 1, b.str());
    } else if (t.mediaType == FourCC("soun")) {
        Bytes b;
        b.U16(0).U16(0);
        minf += FullAtom("smhd", 0, 0, b.str());
    }
    {
        Bytes b;
        b.U32(FourCC("dhlr")).U32(FourCC("alis")).U32(FourCC("appl")).U32(0).U32(0).U8(0);
        minf += FullAtom("hdlr", 0, 0, b.str());
    }
    {
        Bytes b;
        b.U32(1);
        if (t.urlDataRef) {
            std::string location = t.urlLocation;
            if (!location.empty())
                location.push_back('\0');
            b.Raw(FullAtom("url ", 0, 0, location));
        } else if (t.externalDataRef) {
            Bytes alias;
            alias.Raw("other.mov");
            b.Raw(FullAtom("alis", 0, 0, alias.str()));
        } else {
            b.Raw(FullAtom("alis", 0, 1, ""));
        }
        minf += Atom("dinf", FullAtom("dref", 0, 0, b.str()));
    }
    minf += SampleTableAtoms(m, t, chunkOffsets);
    mdia += Atom("minf", minf);
    trak += Atom("mdia", mdia);
    if (!t.userData.empty())
        trak += Atom("udta", t.userData);
    return Atom("trak", trak);
}

} // namespace

Track VideoTrack(int16_t width, int16_t height, int16_t depth, int32_t mediaTimeScale, uint32_t frameDuration,
                 uint32_t count, uint32_t codec)
{
    Track t;
    t.mediaType = FourCC("vide");
    t.mediaTimeScale = mediaTimeScale;
    t.video = VideoFormat{codec, width, height, depth};
    t.durations.assign(count, frameDuration);
    uint32_t frameBytes = uint32_t(width) * uint32_t(height) * uint32_t(depth) / 8;
    if (codec == FourCC("2vuy") || codec == FourCC("yuvs"))
        frameBytes = uint32_t((width + 1) / 2) * 4 * uint32_t(height);
    t.sizes.assign(count, frameBytes);
    return t;
}

Track SoundTrack(uint32_t sampleRateFixed, int16_t channels, int16_t sampleSize, uint32_t frames, uint32_t codec,
                 uint32_t framesPerChunk)
{
    Track t;
    t.mediaType = FourCC("soun");
    t.mediaTimeScale = int32_t(sampleRateFixed >> 16);
    t.sound.codec = codec;
    t.sound.channels = channels;
    t.sound.sampleSize = sampleSize;
    t.sound.sampleRateFixed = sampleRateFixed;
    t.durations.assign(frames, 1);
    t.constantSize = 1;
    t.samplesPerChunk = framesPerChunk;
    return t;
}

std::string AtomBytes(uint32_t type, const std::string& body)
{
    return Atom(type, body);
}

uint16_t PackedLanguage(const char (&letters)[4])
{
    return uint16_t(((letters[0] - 0x60) & 0x1F) << 10 | ((letters[1] - 0x60) & 0x1F) << 5 | ((letters[2] - 0x60) & 0x1F));
}

namespace {

std::string MovieAtom(const Movie& m, const std::vector<std::vector<uint64_t>>& offsets,
                      const std::string& extension = {})
{
    std::string moovBody;
    {
        uint64_t duration = 0;
        for (const Track& t : m.tracks)
            duration = std::max(duration, TrackDurationMovie(m, t));
        Bytes b;
        if (m.version1Headers)
            b.U64(0).U64(0).U32(uint32_t(m.movieTimeScale)).U64(duration);
        else
            b.U32(0).U32(0).U32(uint32_t(m.movieTimeScale)).U32(uint32_t(duration));
        b.U32(0x10000).U16(0x100).Zeros(10);
        Matrix(b);
        b.Zeros(24).U32(uint32_t(m.tracks.size() + 1));
        moovBody += FullAtom("mvhd", m.version1Headers ? 1 : 0, 0, b.str());
    }
    for (size_t ti = 0; ti < m.tracks.size(); ++ti)
        moovBody += TrackAtom(m, m.tracks[ti], uint32_t(ti + 1), offsets[ti]);
    if (!m.userData.empty())
        moovBody += Atom("udta", m.userData);
    moovBody += m.afterTracks;
    moovBody += extension;
    std::string moov = Atom("moov", moovBody);
    if (m.compressHeader) {
        uLongf bound = compressBound(uLong(moov.size()));
        std::string packed(bound, '\0');
        compress(reinterpret_cast<Bytef*>(packed.data()), &bound, reinterpret_cast<const Bytef*>(moov.data()),
                 uLong(moov.size()));
        packed.resize(bound);
        std::string cmov = Atom("dcom", Bytes().U32(FourCC("zlib")).str()) +
                           Atom("cmvd", Bytes().U32(uint32_t(moov.size())).Raw(packed).str());
        moov = Atom("moov", Atom("cmov", cmov));
    }
    return moov;
}

// The fragmented form: the moov describes the tracks with empty sample tables, and one moof
// holds every sample of every track; the trun data offsets count from the moof's first byte.
std::string WriteFragmentedMovie(const Movie& m, const std::string& ftyp)
{
    Movie header = m;
    std::string mvex;
    for (size_t ti = 0; ti < header.tracks.size(); ++ti) {
        Track& t = header.tracks[ti];
        if (t.constantSize)
            throw std::invalid_argument("a fragmented track needs explicit sample sizes");
        if (!t.mediaDurationOverride)
            t.mediaDurationOverride = uint32_t(std::min<uint64_t>(MediaDuration(m.tracks[ti]), UINT32_MAX));
        t.durations.clear();
        t.sizes.clear();
        t.compositionOffsets.clear();
        t.syncSamples.clear();
        t.writeSyncTable = false;
        Bytes trex;
        trex.U32(uint32_t(ti + 1)).U32(1).U32(0).U32(0).U32(0);
        mvex += FullAtom("trex", 0, 0, trex.str());
    }
    const std::string moov = MovieAtom(header, std::vector<std::vector<uint64_t>>(m.tracks.size()),
                                       Atom("mvex", mvex));

    // The media first, then the moof built twice: its size does not depend on the offsets.
    std::string media;
    std::vector<uint64_t> trackMedia;
    for (size_t ti = 0; ti < m.tracks.size(); ++ti) {
        const Track& t = m.tracks[ti];
        trackMedia.push_back(media.size());
        for (uint32_t i = 0; i < t.durations.size(); ++i) {
            const uint32_t size = SampleSize(t, i);
            media += t.content ? t.content(i, size) : DefaultContent(uint32_t(ti), i, size);
        }
    }
    auto moofWithBase = [&](uint64_t base) {
        std::string moofBody = FullAtom("mfhd", 0, 0, Bytes().U32(1).str());
        for (size_t ti = 0; ti < m.tracks.size(); ++ti) {
            const Track& t = m.tracks[ti];
            Bytes run;
            run.U32(uint32_t(t.durations.size())).U32(uint32_t(base + trackMedia[ti]));
            for (uint32_t i = 0; i < t.durations.size(); ++i)
                run.U32(t.durations[i]).U32(SampleSize(t, i));
            moofBody += Atom("traf", FullAtom("tfhd", 0, 0, Bytes().U32(uint32_t(ti + 1)).str()) +
                                         FullAtom("trun", 0, 0x000301, run.str()));
        }
        return Atom("moof", moofBody);
    };
    const uint64_t moofSize = moofWithBase(0).size();
    const std::string mdat = Bytes().U32(uint32_t(media.size() + 8)).U32(FourCC("mdat")).str();
    return ftyp + moov + moofWithBase(moofSize + mdat.size()) + mdat + media;
}

} // namespace

std::string WriteMovie(const Movie& m)
{
    const std::string ftyp = Atom("ftyp", Bytes().U32(FourCC("qt  ")).U32(0x200).U32(FourCC("qt  ")).str());
    if (m.fragmented)
        return WriteFragmentedMovie(m, ftyp);
    // The media, with chunk offsets relative to its first byte.
    std::string media;
    std::vector<std::vector<uint64_t>> offsets(m.tracks.size());
    for (size_t ti = 0; ti < m.tracks.size(); ++ti) {
        const Track& t = m.tracks[ti];
        const uint32_t count = uint32_t(t.durations.size());
        if (t.samplesPerChunk == 0)
            throw std::invalid_argument("samplesPerChunk must be at least 1");
        for (uint32_t first = 0; first < count; first += t.samplesPerChunk) {
            const uint32_t end = std::min(count, first + t.samplesPerChunk);
            offsets[ti].push_back(media.size());
            if (t.mediaType == FourCC("soun") && t.constantSize == 1) {
                const uint64_t bytes = ChunkBytes(t, first, end);
                media += t.content ? t.content(first, uint32_t(bytes)) : DefaultContent(uint32_t(ti), first, bytes);
            } else {
                for (uint32_t i = first; i < end; ++i) {
                    const uint32_t size = SampleSize(t, i);
                    media += t.content ? t.content(i, size) : DefaultContent(uint32_t(ti), i, size);
                }
            }
        }
    }
    Bytes mdat;
    if (m.mdatToEndOfFile)
        mdat.U32(0).U32(FourCC("mdat"));
    else if (m.sixtyFourBitSizes)
        mdat.U32(1).U32(FourCC("mdat")).U64(media.size() + 16);
    else
        mdat.U32(uint32_t(media.size() + 8)).U32(FourCC("mdat"));

    auto rebased = [&](uint64_t base) {
        auto moved = offsets;
        for (auto& list : moved)
            for (auto& o : list)
                o += base;
        return moved;
    };
    if (m.mdatToEndOfFile || m.movieFirst) {
        // ftyp, moov, then mdat. The movie atom's size does not
        // depend on the offset values, so one trial build tells where the media starts.
        const uint64_t base = ftyp.size() + MovieAtom(m, offsets).size() + mdat.size();
        return ftyp + MovieAtom(m, rebased(base)) + mdat.str() + media;
    }
    const uint64_t base = ftyp.size() + mdat.size();
    return ftyp + mdat.str() + media + MovieAtom(m, rebased(base));
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace qtfixture
