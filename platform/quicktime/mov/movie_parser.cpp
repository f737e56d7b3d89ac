// The atom parsers. State flows from the atoms into ParseState; BuildMovie turns a complete,
// checked state into the movie.
#include "quicktime/mov/movie_parser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "quicktime/QTSourceOrientation.h"
#include "quicktime/mov/byte_reader.h"
#include "quicktime/mov/diagnostics.h"
#include "quicktime/mov/file_kind.h"
#include "quicktime/mov/sample_description.h"
#include "quicktime/mov/thread_state.h"
#include "quicktime/mov/time_math.h"

namespace mov {

namespace {

constexpr uint32_t Code(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

constexpr int kMaxDepth = 16;
// A movie header larger than this is refused before it is read or inflated.
constexpr uint64_t kMaxHeaderBytes = uint64_t(512) << 20;
// Movie times (original scale) beyond this are refused, so that every exact comparison of
// times fits in 128 bits.
constexpr int64_t kMaxMovieTime = int64_t(1) << 40;
// User data items kept per movie or track; a file with more is refused as damaged.
constexpr size_t kMaxUserDataItems = 4096;

// The component name of a 'hdlr' payload (version/flags, three codes, twelve reserved bytes,
// then the name): a Pascal string in QuickTime files, a NUL-terminated string in MPEG-4 ones.
// A count byte that fits what follows is taken as a Pascal string's.
std::string HandlerName(const std::vector<uint8_t>& payload)
{
    constexpr size_t kNameOffset = 24;
    if (payload.size() <= kNameOffset)
        return std::string();
    const uint8_t* name = payload.data() + kNameOffset;
    const size_t cbLeft = payload.size() - kNameOffset;
    std::string text;
    if (name[0] != 0 && size_t(name[0]) <= cbLeft - 1 && (size_t(name[0]) + 1 == cbLeft || size_t(name[0]) + 2 == cbLeft))
        text.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    else
        text.assign(reinterpret_cast<const char*>(name), cbLeft);
    text.resize(std::strlen(text.c_str()));
    return text;
}

struct Atom {
    uint32_t type;
    uint64_t offset;        // of the size field
    uint64_t payloadOffset;
    uint64_t payloadSize;
    bool cutOff = false;    // its size reached past the end of what holds it
    uint64_t declaredEnd = 0; // where its size field says it ends (saturating)
};

struct RawEdit {
    uint64_t durationMovie;
    int64_t mediaTime;
    Fixed rate;
};

struct DataReference {
    uint32_t type;
    bool selfContained;
};

struct TrackState {
    uint64_t offset = 0;
    bool haveTkhd = false, haveMdhd = false, haveHdlr = false, haveStsd = false;
    bool haveStts = false, haveStsc = false, haveStsz = false, haveStco = false;
    bool haveDref = false;
    uint32_t trackId = 0;
    bool enabled = false;
    int16_t layer = 0;
    Fixed width = 0, height = 0;
    Fixed matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    int32_t mediaScale = 0;
    uint64_t mediaDuration = 0;
    uint16_t language = 0;
    uint64_t creationTime = 0;  // mdhd: seconds since 1904, 0 when not set
    OSType mediaType = 0;
    std::string handlerName;
    std::string extendedLanguage;
    UserDataRecord userData;
    std::vector<TrackReference> references;
    std::vector<RawEdit> edits;
    uint64_t elstOffset = 0;
    std::vector<DataReference> dataRefs;
    std::vector<SampleDescriptionEntry> descriptions;
    SampleTableBoxes tables;
    uint64_t stblOffset = 0;
    uint32_t rollPrerollSamples = 0; // sgpd 'roll'/'prol': the most samples any group rolls back
    // Set when one of the track's atoms (or a fragment of it) fails its checks: the error and
    // its text. The track is then described, not built, and nothing later is read into it.
    OSErr damageErr = noErr;
    std::string damage;
};

// Defaults of a fragmented track (trex), and what tfhd overrides for one track fragment.
struct FragmentDefaults {
    uint32_t descriptionIndex = 1;
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

struct TrackExtends {
    uint32_t trackId;
    FragmentDefaults defaults;
};

// The track fragment being read: its track, where its data starts, its defaults.
struct FragmentState {
    TrackState* track = nullptr;
    uint64_t baseOffset = 0;
    uint64_t nextDataOffset = 0; // where a run without a data offset starts
    FragmentDefaults defaults;
    bool skipped = false;        // the fragment of a damaged track: its runs are not read
};

struct ParseState {
    bool haveMoov = false;
    bool fragmented = false;          // the movie atom has mvex: moof atoms follow
    std::vector<TrackExtends> trackExtends;
    uint64_t moofOffset = 0;          // of the movie fragment being read
    FragmentState fragment;
    bool haveMvhd = false;
    uint64_t moovOffset = 0;
    int32_t movieScale = 0;
    uint64_t movieDuration = 0;
    uint64_t movieCreationTime = 0;  // mvhd: seconds since 1904, 0 when not set
    Fixed preferredRate = 0x10000;
    UserDataRecord userData;          // moov/udta items, then a moov/meta
    std::vector<TrackState> tracks;
};

class Parser;
using AtomParser = OSErr (Parser::*)(const Atom&);

struct AtomHandler {
    uint32_t type;
    uint32_t parent; // the container it is read in
    AtomParser parse;
};

class Parser {
public:
    Parser(FileReader& source, uint64_t fileSize) : m_source(source), m_cbFile(fileSize) {}

    OSErr ParseFile();
    ParseState& State() { return m_state; }
    // The file's size and the size its top-level atoms claim (set by ParseFile).
    FileExtent Extent() const { return FileExtent{m_cbFile, m_cbDeclared}; }

    OSErr ParseContainer(const Atom& atom);
    OSErr ParseMoov(const Atom& atom);
    OSErr ParseCmov(const Atom& atom);
    OSErr ParseMvhd(const Atom& atom);
    OSErr ParseTrak(const Atom& atom);
    OSErr ParseTkhd(const Atom& atom);
    OSErr ParseElst(const Atom& atom);
    OSErr ParseMdhd(const Atom& atom);
    OSErr ParseHdlr(const Atom& atom);
    OSErr ParseDref(const Atom& atom);
    OSErr ParseStbl(const Atom& atom);
    OSErr ParseStsd(const Atom& atom);
    OSErr ParseStts(const Atom& atom);
    OSErr ParseCtts(const Atom& atom);
    OSErr ParseStss(const Atom& atom);
    OSErr ParseSgpd(const Atom& atom);
    OSErr ParseStsc(const Atom& atom);
    OSErr ParseStsz(const Atom& atom);
    OSErr ParseStz2(const Atom& atom);
    OSErr ParseStco(const Atom& atom);
    OSErr ParseCo64(const Atom& atom);
    OSErr ReadChunkOffsets(const Atom& atom, size_t entrySize);
    OSErr ParseMvex(const Atom& atom);
    OSErr ParseTrex(const Atom& atom);
    OSErr ParseMoof(const Atom& atom);
    OSErr ParseTraf(const Atom& atom);
    OSErr ParseTfhd(const Atom& atom);
    OSErr ParseTrun(const Atom& atom);
    OSErr ParseElng(const Atom& atom);
    OSErr ParseMovieUdta(const Atom& atom);
    OSErr ParseTrackUdta(const Atom& atom);
    OSErr ParseMovieMeta(const Atom& atom);
    OSErr ParseTref(const Atom& atom);

private:
    // Every child of a 'udta' atom as one item, appended to *userData.
    OSErr ReadUserData(const Atom& atom, UserDataRecord* userData);
    // The file's top-level atoms; ParseFile adds what the file is when they fail.
    OSErr ParseAtoms();
    OSErr ReadHeader(uint64_t pos, uint64_t end, bool topLevel, Atom* atom, bool* terminator);
    OSErr ReadChildren(const Atom& parent);
    OSErr Dispatch(uint32_t parent, const Atom& atom);
    OSErr ReadPayload(const Atom& atom, std::vector<uint8_t>* bytes);
    OSErr Bad(OSErr err, const Atom& atom, const std::string& what)
    {
        return Fail(err, AtomWhere(atom.type, atom.offset) + ": " + what);
    }
    TrackState* CurrentTrack() { return m_state.tracks.empty() ? nullptr : &m_state.tracks.back(); }
    // Reads a table atom's version/flags and entry count, checking that count entries of
    // entrySize bytes fit in what follows.
    OSErr ReadTableHeader(const Atom& atom, std::vector<uint8_t>* bytes, size_t extraHeader, size_t entrySize,
                          uint32_t* count);

    FileReader& m_source;
    const uint64_t m_cbFile; // of the movie file itself (samples are checked against it)
    uint64_t m_cbDeclared = 0; // >= m_cbFile: where the file's last top-level atom claims to end
    ParseState m_state;
    int m_depth = 0;
    bool m_bInflated = false; // reading a decompressed movie atom
};

constexpr AtomHandler kAtomHandlers[] = {
    {Code("moov"), 0, &Parser::ParseMoov},
    {Code("cmov"), Code("moov"), &Parser::ParseCmov},
    {Code("mvhd"), Code("moov"), &Parser::ParseMvhd},
    {Code("trak"), Code("moov"), &Parser::ParseTrak},
    {Code("tkhd"), Code("trak"), &Parser::ParseTkhd},
    {Code("edts"), Code("trak"), &Parser::ParseContainer},
    {Code("elst"), Code("edts"), &Parser::ParseElst},
    {Code("mdia"), Code("trak"), &Parser::ParseContainer},
    {Code("mdhd"), Code("mdia"), &Parser::ParseMdhd},
    {Code("hdlr"), Code("mdia"), &Parser::ParseHdlr},
    {Code("minf"), Code("mdia"), &Parser::ParseContainer},
    {Code("dinf"), Code("minf"), &Parser::ParseContainer},
    {Code("dref"), Code("dinf"), &Parser::ParseDref},
    {Code("stbl"), Code("minf"), &Parser::ParseStbl},
    {Code("stsd"), Code("stbl"), &Parser::ParseStsd},
    {Code("stts"), Code("stbl"), &Parser::ParseStts},
    {Code("ctts"), Code("stbl"), &Parser::ParseCtts},
    {Code("stss"), Code("stbl"), &Parser::ParseStss},
    {Code("sgpd"), Code("stbl"), &Parser::ParseSgpd},
    {Code("stsc"), Code("stbl"), &Parser::ParseStsc},
    {Code("stsz"), Code("stbl"), &Parser::ParseStsz},
    {Code("stz2"), Code("stbl"), &Parser::ParseStz2},
    {Code("stco"), Code("stbl"), &Parser::ParseStco},
    {Code("co64"), Code("stbl"), &Parser::ParseCo64},
    {Code("mvex"), Code("moov"), &Parser::ParseMvex},
    {Code("trex"), Code("mvex"), &Parser::ParseTrex},
    {Code("traf"), Code("moof"), &Parser::ParseTraf},
    {Code("tfhd"), Code("traf"), &Parser::ParseTfhd},
    {Code("trun"), Code("traf"), &Parser::ParseTrun},
    {Code("elng"), Code("mdia"), &Parser::ParseElng},
    {Code("udta"), Code("moov"), &Parser::ParseMovieUdta},
    {Code("meta"), Code("moov"), &Parser::ParseMovieMeta},
    {Code("udta"), Code("trak"), &Parser::ParseTrackUdta},
    {Code("tref"), Code("trak"), &Parser::ParseTref},
};

// Dispatch takes the first handler for an atom and its container: a second one would never run.
constexpr bool HandlerKeysAreUnique()
{
    constexpr size_t count = sizeof kAtomHandlers / sizeof kAtomHandlers[0];
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (kAtomHandlers[i].type == kAtomHandlers[j].type && kAtomHandlers[i].parent == kAtomHandlers[j].parent)
                return false;
    return true;
}
static_assert(HandlerKeysAreUnique(), "two atom handlers for the same atom in the same container");

OSErr Parser::ReadHeader(uint64_t pos, uint64_t end, bool topLevel, Atom* atom, bool* terminator)
{
    *terminator = false;
    uint8_t header[16];
    if (!m_source.ReadAt(pos, header, 8))
        return Fail(badPublicMovieAtom, "atom header at offset " + std::to_string(pos) + " cannot be read");
    ByteReader r(header, 8);
    const uint32_t size32 = r.U32();
    atom->type = r.U32();
    atom->offset = pos;
    uint64_t size = size32;
    uint64_t headerSize = 8;
    if (size32 == 1) {
        if (end - pos < 16 || !m_source.ReadAt(pos + 8, header + 8, 8))
            return Fail(badPublicMovieAtom, AtomWhere(atom->type, pos) + ": 64-bit size cut off");
        ByteReader r64(header + 8, 8);
        size = r64.U64();
        headerSize = 16;
    } else if (size32 == 0) {
        if (!topLevel) {
            // A zero size field ends the container (older QuickTime writers terminate with it).
            *terminator = true;
            return noErr;
        }
        size = end - pos; // to the end of the file
    }
    if (size < headerSize)
        return Fail(badPublicMovieAtom, AtomWhere(atom->type, pos) + ": size " + std::to_string(size) +
                                            " is smaller than its header");
    // A child never reaches past its parent. Inside the movie atom an atom that claims more is
    // cut off (a truncated or damaged file) and refused; at the top of the file it is clamped,
    // because writers leave the media atom's size too large and the media is not read here.
    atom->cutOff = size > end - pos;
    atom->declaredEnd = size > UINT64_MAX - pos ? UINT64_MAX : pos + size;
    if (atom->cutOff && !topLevel)
        return Fail(badPublicMovieAtom, AtomWhere(atom->type, pos) + ": size " + std::to_string(size) +
                                            " reaches past its parent");
    size = std::min(size, end - pos);
    atom->payloadOffset = pos + headerSize;
    atom->payloadSize = size - headerSize;
    return noErr;
}

OSErr Parser::ReadChildren(const Atom& parent)
{
    if (m_depth >= kMaxDepth)
        return Bad(badPublicMovieAtom, parent, "atoms nested too deeply");
    ++m_depth;
    const uint64_t end = parent.payloadOffset + parent.payloadSize;
    uint64_t pos = parent.payloadOffset;
    OSErr err = noErr;
    while (err == noErr && end - pos >= 8) {
        Atom child;
        bool terminator = false;
        err = ReadHeader(pos, end, false, &child, &terminator);
        if (err != noErr || terminator)
            break;
        err = Dispatch(parent.type, child);
        pos = child.payloadOffset + child.payloadSize;
    }
    --m_depth;
    return err;
}

OSErr Parser::Dispatch(uint32_t parent, const Atom& atom)
{
    for (const AtomHandler& handler : kAtomHandlers) {
        if (handler.type == atom.type && handler.parent == parent)
            return (this->*handler.parse)(atom);
    }
    return noErr; // not one this layer reads: skipped
}

OSErr Parser::ReadPayload(const Atom& atom, std::vector<uint8_t>* bytes)
{
    if (atom.payloadSize > kMaxHeaderBytes)
        return Bad(badPublicMovieAtom, atom, "too large to read");
    bytes->resize(size_t(atom.payloadSize));
    if (!m_source.ReadAt(atom.payloadOffset, bytes->data(), bytes->size()))
        return Bad(badPublicMovieAtom, atom, "cannot be read");
    return noErr;
}

OSErr Parser::ReadTableHeader(const Atom& atom, std::vector<uint8_t>* bytes, size_t extraHeader, size_t entrySize,
                              uint32_t* count)
{
    OSErr err = ReadPayload(atom, bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes->data(), bytes->size());
    r.U32(); // version and flags
    r.Skip(extraHeader);
    *count = r.U32();
    if (!r.ok())
        return Bad(invalidSampleTable, atom, "table header cut off");
    if (entrySize && uint64_t(*count) > r.Remaining() / entrySize)
        return Bad(invalidSampleTable, atom, "entry count " + std::to_string(*count) + " exceeds the atom");
    return noErr;
}

// The top-level atoms read after the movie atom only to learn where the file claims to end;
// past this many the file is taken as whole, so that a file of tiny atoms costs no more.
constexpr int kMaxTrailingAtoms = 1024;

OSErr Parser::ParseFile()
{
    const OSErr err = ParseAtoms();
    if (err == noErr)
        return noErr;
    // A file that is something else altogether is named for what its first bytes say it is.
    uint8_t first[kFileKindBytes];
    const size_t count = size_t(std::min<uint64_t>(m_source.Size(), sizeof(first)));
    if (!m_source.ReadAt(0, first, count))
        return err;
    const std::string kind = NonMovieKind(first, count);
    if (kind.empty())
        return err;
    return Fail(noMovieFound, "the file is " + kind + ", not a QuickTime movie");
}

OSErr Parser::ParseAtoms()
{
    const uint64_t end = m_source.Size();
    m_cbDeclared = end;
    uint64_t pos = 0;
    // The file's atoms up to the movie atom; in a fragmented movie, on to the end, reading
    // every movie fragment after it. Past the movie atom only the headers are read: the last
    // atom's size says whether the file was cut off.
    int cTrailing = 0;
    while (end - pos >= 8 && cTrailing < kMaxTrailingAtoms) {
        const bool reading = !m_state.haveMoov || m_state.fragmented;
        Atom atom;
        bool terminator = false;
        OSErr err = ReadHeader(pos, end, true, &atom, &terminator);
        if (err != noErr) {
            if (reading)
                return err;
            break; // what follows the movie atom is not parsed, only measured
        }
        if (!reading)
            ++cTrailing;
        m_cbDeclared = std::max(m_cbDeclared, atom.declaredEnd);
        // A movie fragment cut off by the end of the file (an interrupted recording or
        // download) is dropped, and so is everything after it: the whole fragments before it
        // play.
        if (atom.type == Code("moof") && m_state.haveMoov && reading && atom.cutOff)
            break;
        if (atom.type == Code("moov") && reading)
            err = ParseMoov(atom);
        else if (atom.type == Code("moof") && m_state.haveMoov && reading)
            err = ParseMoof(atom);
        if (err != noErr)
            return err;
        pos = atom.payloadOffset + atom.payloadSize;
    }
    if (!m_state.haveMoov)
        return Fail(noMovieFound, "no movie atom ('moov') in the file");
    return noErr;
}

OSErr Parser::ParseContainer(const Atom& atom)
{
    return ReadChildren(atom);
}

OSErr Parser::ParseMoov(const Atom& atom)
{
    if (m_state.haveMoov)
        return noErr; // the first movie atom is the movie
    if (atom.cutOff)
        return Bad(badPublicMovieAtom, atom, "movie atom is cut off by the end of the file");
    m_state.haveMoov = true;
    m_state.moovOffset = atom.offset;
    return ReadChildren(atom);
}

OSErr Parser::ParseCmov(const Atom& atom)
{
    // cmov holds dcom (the compressor: 'zlib') and cmvd (the inflated size, then the data);
    // the inflated bytes are a complete movie atom, which may not itself be compressed.
    if (m_bInflated)
        return Bad(badPublicMovieAtom, atom, "compressed movie atom inside a compressed movie atom");
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    uint32_t compressor = 0;
    const uint8_t* data = nullptr;
    size_t cbData = 0;
    uint32_t cbInflated = 0;
    ByteReader r(bytes.data(), bytes.size());
    while (r.Remaining() >= 8) {
        const size_t start = r.Position();
        const uint32_t size = r.U32();
        const uint32_t type = r.U32();
        if (size < 8 || size - 8 > r.Remaining())
            return Bad(badPublicMovieAtom, atom, "child atom size " + std::to_string(size) + " is invalid");
        if (type == Code("dcom") && size >= 12) {
            compressor = r.U32();
        } else if (type == Code("cmvd") && size >= 12) {
            cbInflated = r.U32();
            data = bytes.data() + r.Position();
            cbData = size - 12;
        }
        r = ByteReader(bytes.data(), bytes.size());
        r.Skip(start + size);
    }
    if (compressor != Code("zlib"))
        return Bad(badPublicMovieAtom, atom, "compressor '" + FourCCText(compressor) + "' is not supported");
    if (!data)
        return Bad(badPublicMovieAtom, atom, "no compressed movie data ('cmvd')");
    // zlib cannot expand by more than about 1032:1; a larger claim is false.
    if (cbInflated < 8 || cbInflated > kMaxHeaderBytes || uint64_t(cbInflated) > uint64_t(cbData) * 1032 + 64)
        return Bad(badPublicMovieAtom, atom, "inflated size " + std::to_string(cbInflated) + " is not credible");
    std::string inflated(cbInflated, '\0');
    uLongf cbOut = cbInflated;
    const int z = uncompress(reinterpret_cast<Bytef*>(inflated.data()), &cbOut, data, uLong(cbData));
    if (z != Z_OK || cbOut != cbInflated)
        return Bad(badPublicMovieAtom, atom, "compressed movie data does not inflate to its size");

    // Read the inflated movie atom from memory; sample offsets still refer to the file.
    MemoryFileReader source(std::move(inflated));
    Parser inner(source, m_cbFile);
    inner.m_depth = m_depth;
    inner.m_bInflated = true;
    Atom moov;
    bool terminator = false;
    err = inner.ReadHeader(0, source.Size(), true, &moov, &terminator);
    if (err != noErr)
        return err;
    if (moov.type != Code("moov") || moov.cutOff)
        return Bad(badPublicMovieAtom, atom, "compressed data is not a movie atom");
    inner.m_state.haveMoov = true;
    err = inner.ReadChildren(moov);
    if (err != noErr)
        return err;
    // The compressed header replaces whatever the outer movie atom held.
    const uint64_t outerOffset = m_state.moovOffset;
    m_state = std::move(inner.m_state);
    m_state.moovOffset = outerOffset;
    return noErr;
}

// The creation and modification times, time scale and duration that open a movie or media
// header after its version and flags: 32-bit fields in version 0, 64-bit times and duration in
// version 1.
// A movie or media header from its creation time through its duration; the modification time
// is skipped.
void ReadScaleAndDuration(ByteReader& r, uint8_t version, uint32_t* scale, uint64_t* duration,
                          uint64_t* creationTime)
{
    *creationTime = version == 1 ? r.U64() : r.U32();
    r.Skip(version == 1 ? 8 : 4);
    *scale = r.U32();
    *duration = version == 1 ? r.U64() : r.U32();
}

OSErr Parser::ParseMvhd(const Atom& atom)
{
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    const uint8_t version = r.U8();
    r.Skip(3);
    uint32_t scale;
    uint64_t duration, creationTime;
    ReadScaleAndDuration(r, version, &scale, &duration, &creationTime);
    const Fixed rate = r.S32();
    if (!r.ok())
        return Bad(invalidMovie, atom, "movie header cut off");
    if (scale == 0 || scale > 0x7FFFFFFF)
        return Bad(invalidMovie, atom, "time scale " + std::to_string(scale) + " is invalid");
    m_state.haveMvhd = true;
    m_state.movieScale = int32_t(scale);
    m_state.movieDuration = duration;
    m_state.movieCreationTime = creationTime;
    m_state.preferredRate = rate;
    return noErr;
}

// Records the failure just set (err and its diagnostic text) as the track's damage; the first
// one stays.
void MarkDamaged(TrackState& track, OSErr err)
{
    if (track.damageErr != noErr)
        return;
    track.damageErr = err;
    track.damage = LastFailureText();
}

OSErr Parser::ParseTrak(const Atom& atom)
{
    if (m_state.tracks.size() >= 1024)
        return Bad(invalidMovie, atom, "too many tracks");
    m_state.tracks.emplace_back();
    m_state.tracks.back().offset = atom.offset;
    // The track atom's own extent is sound (its parent bounded it), so a failure inside it
    // damages this track alone: the parse goes on after it.
    const OSErr err = ReadChildren(atom);
    if (err != noErr)
        MarkDamaged(m_state.tracks.back(), err);
    return noErr;
}

OSErr Parser::ParseTkhd(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    const uint8_t version = r.U8();
    const uint32_t flags = r.U24();
    r.Skip(version == 1 ? 16 : 8);
    const uint32_t trackId = r.U32();
    r.Skip(4);
    r.Skip(version == 1 ? 8 : 4); // duration: the edits say it again
    r.Skip(8);
    const int16_t layer = r.S16();
    r.Skip(2 + 2 + 2);
    Fixed matrix[9];
    for (Fixed& value : matrix)
        value = r.S32();
    const Fixed width = r.S32();
    const Fixed height = r.S32();
    if (!r.ok())
        return Bad(invalidTrack, atom, "track header cut off");
    track->haveTkhd = true;
    track->trackId = trackId;
    track->enabled = (flags & 1) != 0;
    track->layer = layer;
    track->width = width;
    track->height = height;
    std::copy(std::begin(matrix), std::end(matrix), track->matrix);
    return noErr;
}

OSErr Parser::ParseElst(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    const uint8_t version = r.U8();
    r.Skip(3);
    const uint32_t count = r.U32();
    const size_t entrySize = version == 1 ? 20 : 12;
    if (!r.ok() || uint64_t(count) > r.Remaining() / entrySize)
        return Bad(badEditList, atom, "entry count " + std::to_string(count) + " exceeds the atom");
    std::vector<RawEdit> edits;
    edits.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        RawEdit edit;
        if (version == 1) {
            edit.durationMovie = r.U64();
            edit.mediaTime = r.S64();
        } else {
            edit.durationMovie = r.U32();
            edit.mediaTime = r.S32();
        }
        edit.rate = r.S32();
        if (edit.mediaTime < -1)
            return Bad(badEditList, atom, "edit " + std::to_string(i + 1) + " has media time " +
                                              std::to_string(edit.mediaTime));
        if (edit.mediaTime != -1 && edit.rate != 0x10000)
            return Bad(badEditList, atom, "edit " + std::to_string(i + 1) + " plays at a rate other than 1");
        edits.push_back(edit);
    }
    track->edits = std::move(edits);
    track->elstOffset = atom.offset;
    return noErr;
}

OSErr Parser::ParseMdhd(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    const uint8_t version = r.U8();
    r.Skip(3);
    uint32_t scale;
    uint64_t duration, creationTime;
    ReadScaleAndDuration(r, version, &scale, &duration, &creationTime);
    const uint16_t language = r.U16();
    if (!r.ok())
        return Bad(invalidMedia, atom, "media header cut off");
    if (scale == 0 || scale > 0x7FFFFFFF)
        return Bad(invalidMedia, atom, "time scale " + std::to_string(scale) + " is invalid");
    if (duration == 0xFFFFFFFF && version == 0)
        duration = 0; // unknown: the sample table says
    track->haveMdhd = true;
    track->mediaScale = int32_t(scale);
    track->mediaDuration = duration;
    track->language = language;
    track->creationTime = creationTime;
    return noErr;
}

OSErr Parser::ParseHdlr(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    r.U32();
    const uint32_t componentType = r.U32();
    const uint32_t subtype = r.U32();
    if (!r.ok())
        return Bad(invalidMedia, atom, "handler cut off");
    // 'mhlr' in QuickTime files, 0 in MPEG-4 files; 'dhlr' names a data handler, not the media.
    if (componentType == Code("dhlr"))
        return noErr;
    track->haveHdlr = true;
    track->mediaType = subtype;
    track->handlerName = HandlerName(bytes);
    return noErr;
}

OSErr Parser::ParseElng(const Atom& atom)
{
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    // Version and flags, then a NUL-terminated language tag.
    if (bytes.size() <= 4)
        return noErr;
    std::string tag(bytes.begin() + 4, bytes.end());
    tag.resize(std::strlen(tag.c_str()));
    CurrentTrack()->extendedLanguage = tag;
    return noErr;
}

OSErr Parser::ReadUserData(const Atom& atom, UserDataRecord* userData)
{
    const uint64_t end = atom.payloadOffset + atom.payloadSize;
    uint64_t pos = atom.payloadOffset;
    while (end - pos >= 8) {
        Atom child;
        bool terminator = false;
        // User data is description, not media: a damaged item ends the list where it is
        // rather than the movie.
        if (ReadHeader(pos, end, false, &child, &terminator) != noErr || terminator)
            break;
        if (userData->items.size() >= kMaxUserDataItems)
            return Bad(badPublicMovieAtom, atom, "too many user data items");
        UserDataItem item;
        item.type = child.type;
        const OSErr err = ReadPayload(child, &item.data);
        if (err != noErr)
            return err;
        userData->items.push_back(std::move(item));
        pos = child.payloadOffset + child.payloadSize;
    }
    return noErr;
}

OSErr Parser::ParseMovieUdta(const Atom& atom)
{
    return ReadUserData(atom, &m_state.userData);
}

OSErr Parser::ParseTrackUdta(const Atom& atom)
{
    return ReadUserData(atom, &CurrentTrack()->userData);
}

OSErr Parser::ParseMovieMeta(const Atom& atom)
{
    if (m_state.userData.items.size() >= kMaxUserDataItems)
        return Bad(badPublicMovieAtom, atom, "too many user data items");
    UserDataItem item;
    item.type = atom.type;
    OSErr err = ReadPayload(atom, &item.data);
    if (err != noErr)
        return err;
    m_state.userData.items.push_back(std::move(item));
    return noErr;
}

OSErr Parser::ParseTref(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    const uint64_t end = atom.payloadOffset + atom.payloadSize;
    uint64_t pos = atom.payloadOffset;
    while (end - pos >= 8) {
        Atom child;
        bool terminator = false;
        // As user data: a damaged reference ends the list, not the movie.
        if (ReadHeader(pos, end, false, &child, &terminator) != noErr || terminator)
            break;
        std::vector<uint8_t> bytes;
        const OSErr err = ReadPayload(child, &bytes);
        if (err != noErr)
            return err;
        TrackReference reference;
        reference.type = child.type;
        ByteReader r(bytes.data(), bytes.size());
        while (r.Remaining() >= 4)
            reference.trackIds.push_back(r.U32());
        track->references.push_back(std::move(reference));
        pos = child.payloadOffset + child.payloadSize;
    }
    return noErr;
}

OSErr Parser::ParseDref(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    OSErr err = ReadTableHeader(atom, &bytes, 0, 12, &count);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    r.Skip(8);
    std::vector<DataReference> refs;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t start = r.Position();
        const uint32_t size = r.U32();
        const uint32_t type = r.U32();
        const uint32_t flags = r.U32() & 0xFFFFFF;
        if (!r.ok() || size < 12 || size > bytes.size() - start)
            return Bad(invalidDataRef, atom, "data reference " + std::to_string(i + 1) + " is cut off");
        // Flag 1 says "the data is in this file". A URL reference with no location at all can
        // only mean the same (some MPEG-4 writers leave the flag clear).
        const bool self = (flags & 1) != 0 || (type == Code("url ") && size == 12);
        refs.push_back(DataReference{type, self});
        r = ByteReader(bytes.data(), bytes.size());
        r.Skip(start + size);
    }
    track->haveDref = true;
    track->dataRefs = std::move(refs);
    return noErr;
}

OSErr Parser::ParseStbl(const Atom& atom)
{
    CurrentTrack()->stblOffset = atom.offset;
    return ReadChildren(atom);
}

OSErr Parser::ParseStsd(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    OSErr err = ReadTableHeader(atom, &bytes, 0, 16, &count);
    if (err != noErr)
        return err;
    size_t pos = 8;
    std::vector<SampleDescriptionEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        ByteReader r(bytes.data() + pos, bytes.size() - pos);
        const uint32_t size = r.U32();
        const uint32_t format = r.U32();
        r.Skip(6);
        const uint16_t dataRefIndex = r.U16();
        if (!r.ok() || size < 16 || size > bytes.size() - pos)
            return Bad(invalidSampleDescription, atom,
                       "sample description " + std::to_string(i + 1) + " size " + std::to_string(size) + " is invalid");
        SampleDescriptionEntry entry;
        entry.dataFormat = format;
        entry.dataRefIndex = dataRefIndex;
        entry.fileOffset = atom.payloadOffset + pos;
        entry.bytes.assign(bytes.begin() + ptrdiff_t(pos), bytes.begin() + ptrdiff_t(pos + size));
        entries.push_back(std::move(entry));
        pos += size;
    }
    track->haveStsd = true;
    track->descriptions = std::move(entries);
    return noErr;
}

OSErr Parser::ParseStts(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    OSErr err = ReadTableHeader(atom, &bytes, 0, 8, &count);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data() + 8, bytes.size() - 8);
    std::vector<TimeToSampleRun> runs(count);
    for (auto& run : runs) {
        run.count = r.U32();
        run.delta = r.U32();
    }
    track->haveStts = true;
    track->tables.timeToSample = std::move(runs);
    return noErr;
}

OSErr Parser::ParseCtts(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    OSErr err = ReadTableHeader(atom, &bytes, 0, 8, &count);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data() + 8, bytes.size() - 8);
    std::vector<CompositionOffsetRun> runs(count);
    for (auto& run : runs) {
        run.count = r.U32();
        run.offset = r.S32(); // version 0 offsets are read as signed too, as writers mean them
    }
    track->tables.compositionOffsets = std::move(runs);
    return noErr;
}

OSErr Parser::ParseStss(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    OSErr err = ReadTableHeader(atom, &bytes, 0, 4, &count);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data() + 8, bytes.size() - 8);
    std::vector<uint32_t> numbers(count);
    for (auto& number : numbers)
        number = r.U32();
    track->tables.hasSyncTable = true;
    track->tables.syncSamples = std::move(numbers);
    return noErr;
}

// A sample group description. Only the roll groups ('roll', and 'prol' for pre-roll) are
// kept: each entry's roll distance (a signed 16-bit count of samples; negative: that many
// samples before a sample must be decoded for it to be right). The media keeps the largest
// such count of all its entries, which a decoder started after a jump decodes first, whichever
// group a sample belongs to ('sbgp'): more pre-roll than a sample needs changes nothing. A
// group that does not hold together is left aside, as an unknown one is: it is advice, not a
// table the samples need.
OSErr Parser::ParseSgpd(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    const uint32_t versionFlags = r.U32();
    const uint32_t version = versionFlags >> 24;
    const uint32_t groupingType = r.U32();
    if (groupingType != Code("roll") && groupingType != Code("prol"))
        return noErr;
    const uint32_t defaultLength = version == 1 ? r.U32() : (version == 0 ? 2 : 0);
    if (version >= 2)
        r.U32(); // default_sample_description_index
    const uint32_t count = r.U32();
    if (!r.ok())
        return noErr;
    uint32_t rollback = track->rollPrerollSamples;
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint32_t length = defaultLength != 0 ? defaultLength : r.U32();
        if (!r.ok() || length < 2 || length > r.Remaining())
            break;
        const int16_t distance = int16_t(r.U16());
        r.Skip(length - 2);
        if (r.ok() && distance < 0)
            rollback = std::max(rollback, uint32_t(-int32_t(distance)));
    }
    track->rollPrerollSamples = rollback;
    return noErr;
}

OSErr Parser::ParseStsc(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    OSErr err = ReadTableHeader(atom, &bytes, 0, 12, &count);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data() + 8, bytes.size() - 8);
    std::vector<SampleToChunkRun> runs(count);
    for (auto& run : runs) {
        run.firstChunk = r.U32();
        run.samplesPerChunk = r.U32();
        run.descriptionIndex = r.U32();
    }
    track->haveStsc = true;
    track->tables.sampleToChunk = std::move(runs);
    return noErr;
}

OSErr Parser::ParseStsz(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    r.U32();
    const uint32_t constant = r.U32();
    const uint32_t count = r.U32();
    if (!r.ok())
        return Bad(invalidSampleTable, atom, "table header cut off");
    if (constant == 0 && uint64_t(count) > r.Remaining() / 4)
        return Bad(invalidSampleTable, atom, "sample count " + std::to_string(count) + " exceeds the atom");
    std::vector<uint32_t> sizes;
    if (constant == 0) {
        sizes.resize(count);
        for (auto& size : sizes)
            size = r.U32();
    }
    track->haveStsz = true;
    track->tables.constantSampleSize = constant;
    track->tables.sampleCount = count;
    track->tables.sampleSizes = std::move(sizes);
    return noErr;
}

OSErr Parser::ParseStz2(const Atom& atom)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    r.U32();
    r.Skip(3);
    const uint8_t fieldBits = r.U8();
    const uint32_t count = r.U32();
    if (!r.ok())
        return Bad(invalidSampleTable, atom, "table header cut off");
    if (fieldBits != 4 && fieldBits != 8 && fieldBits != 16)
        return Bad(invalidSampleTable, atom, "field size " + std::to_string(fieldBits) + " is invalid");
    if (uint64_t(count) * fieldBits > uint64_t(r.Remaining()) * 8)
        return Bad(invalidSampleTable, atom, "sample count " + std::to_string(count) + " exceeds the atom");
    std::vector<uint32_t> sizes(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (fieldBits == 16) {
            sizes[i] = r.U16();
        } else if (fieldBits == 8) {
            sizes[i] = r.U8();
        } else {
            const uint8_t pair = bytes[r.Position() + 0];
            sizes[i] = (i % 2 == 0) ? (pair >> 4) : (pair & 0x0F);
            if (i % 2 == 1 || i + 1 == count)
                r.Skip(1);
        }
    }
    track->haveStsz = true;
    track->tables.constantSampleSize = 0;
    track->tables.sampleCount = count;
    track->tables.sampleSizes = std::move(sizes);
    return noErr;
}

OSErr Parser::ParseStco(const Atom& atom)
{
    return ReadChunkOffsets(atom, 4);
}

OSErr Parser::ParseCo64(const Atom& atom)
{
    return ReadChunkOffsets(atom, 8);
}

// stco and co64 differ only in the width of their offsets (4 or 8 bytes).
OSErr Parser::ReadChunkOffsets(const Atom& atom, size_t entrySize)
{
    TrackState* track = CurrentTrack();
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    OSErr err = ReadTableHeader(atom, &bytes, 0, entrySize, &count);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data() + 8, bytes.size() - 8);
    std::vector<uint64_t> offsets(count);
    for (auto& offset : offsets)
        offset = entrySize == 8 ? r.U64() : r.U32();
    track->haveStco = true;
    track->tables.chunkOffsets = std::move(offsets);
    return noErr;
}

OSErr Parser::ParseMvex(const Atom& atom)
{
    m_state.fragmented = true;
    return ReadChildren(atom);
}

OSErr Parser::ParseTrex(const Atom& atom)
{
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    r.U32();
    TrackExtends trex;
    trex.trackId = r.U32();
    trex.defaults.descriptionIndex = r.U32();
    trex.defaults.duration = r.U32();
    trex.defaults.size = r.U32();
    trex.defaults.flags = r.U32();
    if (!r.ok())
        return Bad(badPublicMovieAtom, atom, "track defaults cut off");
    if (m_state.trackExtends.size() >= 1024)
        return Bad(badPublicMovieAtom, atom, "too many track defaults");
    m_state.trackExtends.push_back(trex);
    return noErr;
}

OSErr Parser::ParseMoof(const Atom& atom)
{
    m_state.moofOffset = atom.offset;
    return ReadChildren(atom);
}

OSErr Parser::ParseTraf(const Atom& atom)
{
    m_state.fragment = FragmentState{};
    const OSErr err = ReadChildren(atom);
    TrackState* track = m_state.fragment.track;
    m_state.fragment = FragmentState{};
    // A run that fails its checks damages its track, not the movie; the track's later
    // fragments are skipped.
    if (err != noErr && track) {
        MarkDamaged(*track, err);
        return noErr;
    }
    return err;
}

OSErr Parser::ParseTfhd(const Atom& atom)
{
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    const uint32_t flags = r.U32() & 0xFFFFFF;
    const uint32_t trackId = r.U32();
    FragmentState fragment;
    for (TrackState& track : m_state.tracks)
        if (track.haveTkhd && track.trackId == trackId)
            fragment.track = &track;
    if (!fragment.track)
        return Bad(trackIDNotFound, atom, "fragment of track " + std::to_string(trackId) + ", which the movie does not have");
    if (fragment.track->damageErr != noErr) {
        fragment.skipped = true;
        m_state.fragment = fragment;
        return noErr;
    }
    for (const TrackExtends& trex : m_state.trackExtends)
        if (trex.trackId == trackId)
            fragment.defaults = trex.defaults;
    // Without an explicit base the data is counted from the movie fragment atom.
    fragment.baseOffset = (flags & 0x000001) ? r.U64() : m_state.moofOffset;
    if (flags & 0x000002)
        fragment.defaults.descriptionIndex = r.U32();
    if (flags & 0x000008)
        fragment.defaults.duration = r.U32();
    if (flags & 0x000010)
        fragment.defaults.size = r.U32();
    if (flags & 0x000020)
        fragment.defaults.flags = r.U32();
    if (!r.ok())
        return Bad(badPublicMovieAtom, atom, "track fragment header cut off");
    fragment.nextDataOffset = fragment.baseOffset;
    m_state.fragment = fragment;
    return noErr;
}

OSErr Parser::ParseTrun(const Atom& atom)
{
    FragmentState& fragment = m_state.fragment;
    if (fragment.skipped)
        return noErr;
    if (!fragment.track)
        return Bad(badPublicMovieAtom, atom, "track run without a track fragment header");
    std::vector<uint8_t> bytes;
    OSErr err = ReadPayload(atom, &bytes);
    if (err != noErr)
        return err;
    ByteReader r(bytes.data(), bytes.size());
    const uint32_t flags = r.U32() & 0xFFFFFF;
    const uint32_t count = r.U32();
    const bool hasDuration = flags & 0x100, hasSize = flags & 0x200, hasFlags = flags & 0x400, hasOffset = flags & 0x800;
    int64_t dataOffset = 0;
    if (flags & 0x001)
        dataOffset = r.S32();
    uint32_t firstFlags = fragment.defaults.flags;
    const bool hasFirstFlags = (flags & 0x004) != 0;
    if (hasFirstFlags)
        firstFlags = r.U32();
    const size_t entrySize = 4 * (size_t(hasDuration) + hasSize + hasFlags + hasOffset);
    if (!r.ok() || (entrySize && uint64_t(count) > r.Remaining() / entrySize))
        return Bad(invalidSampleTable, atom, "sample count " + std::to_string(count) + " exceeds the atom");
    SampleTableBoxes& tables = fragment.track->tables;
    // Every sample takes at least a byte of the file, so no more samples than bytes.
    if (uint64_t(tables.sampleCount) + count > m_cbFile)
        return Bad(invalidSampleTable, atom, "more samples than the file has bytes");
    if (fragment.defaults.descriptionIndex == 0)
        return Bad(invalidSampleTable, atom, "sample description index 0");

    // Samples from the movie atom join the explicit per-sample tables the runs append to.
    if (tables.constantSampleSize != 0) {
        tables.sampleSizes.assign(tables.sampleCount, tables.constantSampleSize);
        tables.constantSampleSize = 0;
    }
    if (!tables.hasSyncTable) {
        tables.hasSyncTable = true;
        for (uint32_t i = 1; i <= tables.sampleCount; ++i)
            tables.syncSamples.push_back(i);
    }
    const uint64_t start = (flags & 0x001) ? uint64_t(int64_t(fragment.baseOffset) + dataOffset) : fragment.nextDataOffset;
    uint64_t bytesInRun = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t duration = hasDuration ? r.U32() : fragment.defaults.duration;
        const uint32_t size = hasSize ? r.U32() : fragment.defaults.size;
        uint32_t sampleFlags = hasFlags ? r.U32() : fragment.defaults.flags;
        if (i == 0 && hasFirstFlags && !hasFlags)
            sampleFlags = firstFlags;
        const int32_t offset = hasOffset ? r.S32() : 0;
        if (!tables.timeToSample.empty() && tables.timeToSample.back().delta == duration &&
            tables.timeToSample.back().count < UINT32_MAX)
            ++tables.timeToSample.back().count;
        else
            tables.timeToSample.push_back({1, duration});
        if (hasOffset && tables.compositionOffsets.empty() && tables.sampleCount > 0)
            tables.compositionOffsets.push_back({tables.sampleCount, 0});
        if (hasOffset || !tables.compositionOffsets.empty()) {
            if (!tables.compositionOffsets.empty() && tables.compositionOffsets.back().offset == offset &&
                tables.compositionOffsets.back().count < UINT32_MAX)
                ++tables.compositionOffsets.back().count;
            else
                tables.compositionOffsets.push_back({1, offset});
        }
        tables.sampleSizes.push_back(size);
        ++tables.sampleCount;
        // Bit 16 of the sample flags marks a sample that is not a sync sample.
        if ((sampleFlags & 0x10000) == 0)
            tables.syncSamples.push_back(tables.sampleCount);
        bytesInRun += size;
    }
    if (count > 0) {
        tables.chunkOffsets.push_back(start);
        tables.sampleToChunk.push_back({uint32_t(tables.chunkOffsets.size()), count, fragment.defaults.descriptionIndex});
        // The run's data counts as declared when it starts in the file or in the header of a
        // media data atom the file ends in: when the file ends before the data (its 'mdat'
        // cut, or cut before its header), the track is cut before the run, as a cut file's
        // tracks are, rather than refused for data past the end of the file.
        if (start <= m_cbFile + 16 && bytesInRun <= UINT64_MAX - start)
            m_cbDeclared = std::max(m_cbDeclared, start + bytesInRun);
    }
    fragment.nextDataOffset = start + bytesInRun;
    fragment.track->haveStts = fragment.track->haveStsc = fragment.track->haveStsz = fragment.track->haveStco = true;
    return noErr;
}

std::string TrackWhere(const TrackState& state)
{
    return AtomWhere(Code("trak"), state.offset);
}

// Ends a cut track's edits where its kept media ends (mediaEndMedia): the first edit that
// reaches past it is shortened to it and every later edit dropped, so the track plays a prefix
// of what it was written to play; empty edits left at the end show nothing and go too.
void CutEdits(EditList* edits, int64_t mediaEndMedia, int32_t mediaScale, int32_t movieScale)
{
    std::vector<EditSegment>& segments = edits->segments;
    for (size_t i = 0; i < segments.size(); ++i) {
        EditSegment& segment = segments[i];
        if (segment.mediaStartMedia < 0)
            continue;
        const int64_t keptMedia = mediaEndMedia - segment.mediaStartMedia;
        if (keptMedia <= 0) {
            segments.resize(i);
            break;
        }
        const int64_t keptMovie = ScaleTimeCeil(keptMedia, mediaScale, movieScale);
        if (keptMovie < segment.durationMovie) {
            segment.durationMovie = keptMovie;
            segments.resize(i + 1);
            break;
        }
    }
    while (!segments.empty() && segments.back().mediaStartMedia < 0)
        segments.pop_back();
}

// A track with what its headers say and its descriptions: no samples and no edits yet.
std::unique_ptr<TrackRecord> NewTrack(TrackState& state, const ParseState& movieState, MovieRecord* movie)
{
    auto track = std::make_unique<TrackRecord>();
    track->movie = movie;
    track->trackId = state.trackId;
    track->enabled = state.enabled;
    track->layer = state.layer;
    track->widthFixed = state.width;
    track->heightFixed = state.height;
    std::copy(std::begin(state.matrix), std::end(state.matrix), &track->matrix.matrix[0][0]);
    track->media.track = track.get();
    track->media.mediaType = state.mediaType;
    // A damaged track without a media header still gets a clock, so that its (empty) media
    // converts times like any other.
    track->media.timeScale = state.mediaScale > 0 ? state.mediaScale : movieState.movieScale;
    track->media.language = state.language;
    track->media.creationTime = state.creationTime;
    track->media.handlerName = std::move(state.handlerName);
    track->media.extendedLanguage = std::move(state.extendedLanguage);
    track->media.descriptions = std::move(state.descriptions);
    track->userData = std::move(state.userData);
    track->references = std::move(state.references);
    track->media.rollPrerollSamples = state.rollPrerollSamples;
    return track;
}

// Checks one track as a whole and builds its samples and edits into track (made by NewTrack).
// On error the track is left as far as it got; the caller empties it.
OSErr BuildTrack(TrackState& state, const ParseState& movieState, FileExtent extent, TrackRecord* track)
{
    if (state.damageErr != noErr)
        return Fail(state.damageErr, state.damage);
    if (!state.haveTkhd)
        return Fail(invalidTrack, TrackWhere(state) + ": no track header ('tkhd')");
    if (!state.haveMdhd)
        return Fail(invalidMedia, TrackWhere(state) + ": no media header ('mdhd')");
    if (!state.haveHdlr)
        return Fail(invalidMedia, TrackWhere(state) + ": no media handler ('hdlr')");
    const bool hasSamples = state.tables.sampleCount > 0;
    if (hasSamples && (!state.haveStsd || !state.haveStts || !state.haveStsc || !state.haveStco))
        return Fail(invalidSampleTable, TrackWhere(state) + ": sample table is incomplete");

    // Every sample description must name the movie file itself as its data.
    const std::vector<SampleDescriptionEntry>& descriptions = track->media.descriptions;
    for (size_t i = 0; i < descriptions.size(); ++i) {
        const SampleDescriptionEntry& entry = descriptions[i];
        if (!state.haveDref)
            continue; // no data references: the data is in this file
        if (entry.dataRefIndex == 0 || entry.dataRefIndex > state.dataRefs.size())
            return Fail(badDataRefIndex, AtomWhere(Code("stsd"), entry.fileOffset) + ": description " +
                                             std::to_string(i + 1) + " names data reference " +
                                             std::to_string(entry.dataRefIndex) + " of " +
                                             std::to_string(state.dataRefs.size()));
        const DataReference& ref = state.dataRefs[entry.dataRefIndex - 1];
        if (!ref.selfContained)
            return Fail(couldNotResolveDataRef, TrackWhere(state) + ": media data is in another file ('" +
                                                    FourCCText(ref.type) + "' reference); only self-contained movies open");
    }

    // Sound plays in decode order, one packet after the other, and QuickTime's sound media
    // reads no composition offsets: a sound track's are not kept, so that its samples' times
    // are their decode times everywhere in the layer (and a damaged duration among them is
    // revised as in any other sound track).
    if (state.mediaType == Code("soun"))
        state.tables.compositionOffsets.clear();
    std::string error;
    if (!track->media.samples.Build(std::move(state.tables), extent, uint32_t(descriptions.size()), &error))
        return Fail(invalidSampleTable, AtomWhere(Code("stbl"), state.stblOffset) + " in " + TrackWhere(state) + ": " + error);
    const int64_t decodeDuration = track->media.samples.DecodeDurationMedia();
    if (state.mediaDuration > uint64_t(int64_t(1) << 60))
        return Fail(invalidDuration, TrackWhere(state) + ": media duration is too large");
    // The media header's duration, unless it says nothing; fragments add to what it counted.
    // A cut track lasts as long as the samples it kept.
    track->media.durationMedia = state.mediaDuration ? int64_t(state.mediaDuration) : decodeDuration;
    if (movieState.fragmented)
        track->media.durationMedia = std::max(track->media.durationMedia, decodeDuration);
    if (track->media.samples.IsCut())
        track->media.durationMedia = decodeDuration;

    // Edits, in the movie's scale. Zero-length edits show nothing and are dropped.
    const int32_t movieScale = movieState.movieScale;
    int64_t start = 0;
    for (size_t i = 0; i < state.edits.size(); ++i) {
        RawEdit edit = state.edits[i];
        // In a fragmented movie the last edit may say 0 for "the rest of the media".
        if (edit.durationMovie == 0 && movieState.fragmented && i + 1 == state.edits.size() && edit.mediaTime >= 0) {
            const int64_t mediaEnd = std::max(track->media.durationMedia, track->media.samples.DisplayEndMedia());
            if (mediaEnd > edit.mediaTime)
                edit.durationMovie = uint64_t(ScaleTimeCeil(mediaEnd - edit.mediaTime, state.mediaScale, movieScale));
        }
        if (edit.durationMovie == 0)
            continue;
        if (edit.durationMovie > uint64_t(kMaxMovieTime) || start + int64_t(edit.durationMovie) > kMaxMovieTime)
            return Fail(badEditList, AtomWhere(Code("elst"), state.elstOffset) + ": edits are too long");
        if (edit.mediaTime > (int64_t(1) << 60))
            return Fail(badEditList, AtomWhere(Code("elst"), state.elstOffset) + ": media time is too large");
        track->edits.segments.push_back(EditSegment{start, int64_t(edit.durationMovie), edit.mediaTime, edit.rate});
        start += int64_t(edit.durationMovie);
    }
    if (track->edits.segments.empty()) {
        // No edit list: the whole media, once, from movie time 0.
        const int64_t mediaEnd = std::max(track->media.durationMedia, track->media.samples.DisplayEndMedia());
        const int64_t duration = ScaleTimeCeil(mediaEnd, state.mediaScale, movieScale);
        if (duration > kMaxMovieTime)
            return Fail(invalidDuration, TrackWhere(state) + ": track is too long");
        if (duration > 0)
            track->edits.segments.push_back(EditSegment{0, duration, 0, 0x10000});
    }
    track->declaredDurationMovie = track->edits.DurationMovie();
    if (track->media.samples.IsCut()) {
        const int64_t mediaEnd = std::max(decodeDuration, track->media.samples.DisplayEndMedia());
        CutEdits(&track->edits, mediaEnd, state.mediaScale, movieScale);
    }
    return noErr;
}

// The scheme of the track's first encrypted description, "" when every one is in the clear.
std::string EncryptionScheme(const MediaRecord& media)
{
    for (const SampleDescriptionEntry& entry : media.descriptions) {
        const std::string scheme = EncryptionScheme(media.mediaType, entry);
        if (!scheme.empty())
            return scheme;
    }
    return "";
}

// Leaves track out of what plays, with err and its reason: no edits, and for a damaged track
// no samples either (nothing of it is read past its checks).
void MakeUnusable(TrackRecord* track, OSErr err, std::string reason, bool keepSamples)
{
    track->unusableErr = err;
    track->unusableReason = std::move(reason);
    track->edits = EditList{};
    track->declaredDurationMovie = 0;
    if (!keepSamples) {
        track->media.samples = SampleTable{};
        track->media.durationMedia = 0;
    }
}

OSErr BuildMovie(ParseState& state, FileExtent extent, MovieRecord* movie)
{
    if (!state.haveMvhd)
        return Fail(invalidMovie, AtomWhere(Code("moov"), state.moovOffset) + ": no movie header ('mvhd')");
    movie->originalTimeScale = state.movieScale;
    movie->timeScale = state.movieScale;
    movie->currentTimeScale = state.movieScale;
    movie->preferredRate = state.preferredRate;
    movie->creationTime = state.movieCreationTime;
    movie->userData = std::move(state.userData);
    std::vector<std::unique_ptr<TrackRecord>> tracks;
    // A damaged track is described with its reason and the movie opens with the others; only
    // a movie whose every track is damaged fails, with the first one's error and every reason.
    OSErr firstDamage = noErr;
    std::string reasons;
    for (TrackState& trackState : state.tracks) {
        std::unique_ptr<TrackRecord> track = NewTrack(trackState, state, movie);
        const OSErr err = BuildTrack(trackState, state, extent, track.get());
        if (err != noErr) {
            MakeUnusable(track.get(), err, LastFailureText(), false);
            if (firstDamage == noErr)
                firstDamage = err;
            reasons += (reasons.empty() ? "" : "; ") + track->unusableReason;
        } else {
            const std::string scheme = EncryptionScheme(track->media);
            if (!scheme.empty())
                MakeUnusable(track.get(), featureUnsupported, "encrypted (scheme '" + scheme + "')", true);
        }
        tracks.push_back(std::move(track));
    }
    const bool allDamaged = std::all_of(tracks.begin(), tracks.end(), [](const std::unique_ptr<TrackRecord>& track) {
        return track->unusableErr != noErr && track->unusableErr != featureUnsupported;
    });
    if (!tracks.empty() && allDamaged)
        return Fail(firstDamage, reasons);
    // The natural box holds the largest visual track, as its matrix turns it.
    short width = 0, height = 0;
    for (const auto& track : tracks) {
        if (!MediaHasCharacteristic(track->media, VisualMediaCharacteristic))
            continue;
        short trackWidth = short(std::clamp<int32_t>(track->widthFixed >> 16, 0, 0x7FFF));
        short trackHeight = short(std::clamp<int32_t>(track->heightFixed >> 16, 0, 0x7FFF));
        QTSourceOrientation orientation;
        QTSourceGetMatrixOrientation(&track->matrix, &orientation);
        if (orientation.exchangesSides)
            std::swap(trackWidth, trackHeight);
        width = std::max<short>(width, trackWidth);
        height = std::max<short>(height, trackHeight);
    }
    movie->naturalBox = Rect{0, 0, height, width};
    movie->box = movie->naturalBox;
    movie->tracks = std::move(tracks);
    return noErr;
}

} // namespace

OSErr ParseMovie(const FileReaderRef& file, MovieRecord* movie)
{
    // A damaged track's failure is recorded as its reason, not as the call's: the sticky
    // error is put back when the movie opens.
    const OSErr stickyBefore = CurrentThreadState().stickyError;
    Parser parser(*file, file->Size());
    OSErr err = parser.ParseFile();
    if (err != noErr)
        return err;
    err = BuildMovie(parser.State(), parser.Extent(), movie);
    if (err != noErr) {
        movie->tracks.clear();
        return err;
    }
    movie->file = file;
    CurrentThreadState().stickyError = stickyBefore;
    SetMoviesError(noErr);
    return noErr;
}

} // namespace mov
