/*
 * Turns a movie file's big-endian sample entries into native-order QuickTime structures held in a
 * Handle, and writes sound descriptions back to big-endian bytes. FillSampleDescription picks a
 * reader by media type; the readers take fields in stored order through a ByteReader and end in
 * Store, which sizes the handle and appends the entry bytes behind the structure. EncryptionScheme
 * instead searches the stored bytes for nested atoms, and StoredSoundEntry emits fields from a
 * filled handle. No state is kept between calls.
 */
#include "quicktime/mov/sample_description.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "quicktime/mov/byte_reader.h"
#include "quicktime/mov/diagnostics.h"

namespace mov {

namespace {

// cbConsumed is how many entry bytes head stands for; the rest is appended untouched. Passing
// entry.bytes.size() leaves no tail, which is how a short entry ends up as a bare 16-byte header.
// A 100-byte image entry stores 86 + 14 bytes.
OSErr Store(Handle h, const void* head, size_t cbHead, const SampleDescriptionEntry& entry, size_t cbConsumed)
{
    const size_t cbTail = entry.bytes.size() > cbConsumed ? entry.bytes.size() - cbConsumed : 0;
    const size_t cbTotal = cbHead + cbTail;
    // The total must fit the signed 32-bit descSize, so a larger one is refused before the casts.
    if (cbTotal > 0x7FFFFFFF)
        return memFullErr;
    SetHandleSize(h, Size(cbTotal));
    if (MemError() != noErr)
        return MemError();
    // *h is read only after the resize, because SetHandleSize may move the block.
    std::memcpy(*h, head, cbHead);
    if (cbTail)
        std::memcpy(*h + cbHead, entry.bytes.data() + cbConsumed, cbTail);
    // descSize is the whole description as handed out.
    const SInt32 descSize = SInt32(cbTotal);
    // Replaces the file's own figure, copied in with head. Each structure passed here begins with
    // this field, so offset 0 serves them all.
    std::memcpy(*h, &descSize, sizeof descSize);
    return noErr;
}

// Takes the 16 bytes that start an entry of any kind and leaves r at the first kind-specific
// field, so it must run before other reads. A short entry shows only in r.ok().
void ReadHeader(ByteReader& r, SampleDescription* d)
{
    d->descSize = r.S32();
    d->dataFormat = r.U32();
    d->resvd1 = r.S32();
    d->resvd2 = r.S16();
    d->dataRefIndex = r.S16();
}

OSErr FillImage(const SampleDescriptionEntry& entry, Handle h)
{
    ImageDescription d{};
    ByteReader r(entry.bytes.data(), entry.bytes.size());
    SampleDescription head{};
    ReadHeader(r, &head);
    d.idSize = head.descSize;
    d.cType = head.dataFormat;
    d.resvd1 = head.resvd1;
    d.resvd2 = head.resvd2;
    d.dataRefIndex = head.dataRefIndex;
    d.version = r.S16();
    d.revisionLevel = r.S16();
    d.vendor = r.S32();
    d.temporalQuality = r.U32();
    d.spatialQuality = r.U32();
    d.width = r.S16();
    d.height = r.S16();
    d.hRes = r.S32();
    d.vRes = r.S32();
    d.dataSize = r.S32();
    d.frameCount = r.S16();
    for (unsigned char& c : d.name)
        c = r.U8();
    d.depth = r.S16();
    d.clutID = r.S16();
    // One test after the last read covers them all, and d is never stored half filled. Counting
    // the whole entry as consumed leaves just the header in h.
    if (!r.ok()) {
        Store(h, &head, sizeof head, entry, entry.bytes.size());
        return badImageDescription;
    }
    return Store(h, &d, sizeof d, entry, sizeof d);
}

// The first 36 bytes are read before anything else because the version among them decides what
// follows: 16 more bytes for version 1, 36 more for version 2, none otherwise.
OSErr FillSound(const SampleDescriptionEntry& entry, Handle h)
{
    ByteReader r(entry.bytes.data(), entry.bytes.size());
    SoundDescriptionV2 v2{};
    SampleDescription head{};
    ReadHeader(r, &head);
    SoundDescription d{};
    d.descSize = head.descSize;
    d.dataFormat = head.dataFormat;
    d.resvd1 = head.resvd1;
    d.resvd2 = head.resvd2;
    d.dataRefIndex = head.dataRefIndex;
    d.version = r.S16();
    d.revlevel = r.S16();
    d.vendor = r.S32();
    d.numChannels = r.S16();
    d.sampleSize = r.S16();
    d.compressionID = r.S16();
    d.packetSize = r.S16();
    d.sampleRate = r.U32();
    if (!r.ok()) {
        Store(h, &head, sizeof head, entry, entry.bytes.size());
        return invalidSampleDescription;
    }
    // A Dolby TrueHD entry ('mlpa') stores its rate as a whole 32-bit number; handed out as
    // 16.16 where it fits (0 above 65535 Hz, as a version 2 rate that does not fit reads).
    if (d.dataFormat == 0x6D6C7061 && d.version == 0)
        d.sampleRate = d.sampleRate < 0x10000 ? UnsignedFixed(d.sampleRate << 16) : 0;
    if (d.version == 1) {
        SoundDescriptionV1 v1{};
        v1.desc = d;
        v1.samplesPerPacket = r.U32();
        v1.bytesPerPacket = r.U32();
        v1.bytesPerFrame = r.U32();
        v1.bytesPerSample = r.U32();
        if (!r.ok()) {
            Store(h, &head, sizeof head, entry, entry.bytes.size());
            return invalidSampleDescription;
        }
        return Store(h, &v1, sizeof v1, entry, sizeof v1);
    }
    if (d.version == 2) {
        v2.sizeOfStructOnly = r.U32();
        // The rate is a 64-bit IEEE double. Reading it as an integer settles the byte order, and
        // memcpy then carries the bits over without a numeric conversion.
        const uint64_t rateBits = r.U64();
        double rate;
        std::memcpy(&rate, &rateBits, sizeof rate);
        v2.audioSampleRate = rate;
        v2.numAudioChannels = r.U32();
        v2.always7F000000 = r.S32();
        v2.constBitsPerChannel = r.U32();
        v2.formatSpecificFlags = r.U32();
        v2.constBytesPerAudioPacket = r.U32();
        v2.constLPCMFramesPerAudioPacket = r.U32();
        if (!r.ok()) {
            Store(h, &head, sizeof head, entry, entry.bytes.size());
            return invalidSampleDescription;
        }
        // The 36-byte fields carry the real format; a rate that does not fit 16.16 reads 0.
        d.numChannels = SInt16(v2.numAudioChannels > 0x7FFF ? 0 : v2.numAudioChannels);
        d.sampleSize = SInt16(v2.constBitsPerChannel > 0x7FFF ? 0 : v2.constBitsPerChannel);
        // Below 65536 the product stays under 2^32: 44100.0 gives 2890137600. NaN, infinite, zero
        // and negative rates give 0, as does 96000.0, while audioSampleRate keeps the real value.
        d.sampleRate = (std::isfinite(rate) && rate > 0 && rate < 65536.0) ? UnsignedFixed(std::floor(rate * 65536.0)) : 0;
        std::memcpy(&v2, &d, sizeof d);
        return Store(h, &v2, sizeof v2, entry, sizeof v2);
    }
    return Store(h, &d, sizeof d, entry, sizeof d);
}

} // namespace

OSErr FillSampleDescription(OSType mediaType, const SampleDescriptionEntry& entry, Handle h)
{
    if (mediaType == VideoMediaType)
        return FillImage(entry, h);
    if (mediaType == SoundMediaType)
        return FillSound(entry, h);
    ByteReader r(entry.bytes.data(), entry.bytes.size());
    SampleDescription head{};
    ReadHeader(r, &head);
    return Store(h, &head, sizeof head, entry, sizeof head);
}

namespace {

// The uint8_t casts keep a char with its high bit set from sign-extending over the other bytes.
// "sinf" gives 0x73696E66.
constexpr OSType FourCC(const char (&c)[5])
{
    return (OSType(uint8_t(c[0])) << 24) | (OSType(uint8_t(c[1])) << 16) | (OSType(uint8_t(c[2])) << 8) |
           OSType(uint8_t(c[3]));
}

// Where an entry's extension atoms start: after the fixed fields of its kind (an image
// description's 86 bytes, a sound description's 36, 52 or 72 by version, a bare 16).
size_t ExtensionsOffset(OSType mediaType, const std::vector<uint8_t>& bytes)
{
    if (mediaType == VideoMediaType)
        return sizeof(ImageDescription);
    // The version is in bytes 16 and 17; a sound entry too short to hold it falls through to the
    // bare header size.
    if (mediaType == SoundMediaType && bytes.size() >= 18) {
        const uint16_t version = uint16_t((bytes[16] << 8) | bytes[17]);
        return version == 2 ? sizeof(SoundDescriptionV2)
             : version == 1 ? sizeof(SoundDescriptionV1) : sizeof(SoundDescription);
    }
    return sizeof(SampleDescription);
}

// The payload [*begin, *end) of the first child atom of type in [from, to) of bytes; false
// when there is none or a child's size does not fit.
bool FindChild(const std::vector<uint8_t>& bytes, size_t from, size_t to, OSType type, size_t* begin, size_t* end)
{
    size_t pos = from;
    // to >= 8 is tested first because to - 8 would wrap for a smaller range.
    while (to >= 8 && pos <= to - 8) {
        ByteReader r(bytes.data() + pos, to - pos);
        const uint32_t size = r.U32();
        const uint32_t childType = r.U32();
        // A size counts the child's own 8-byte header. Refusing less than 8 also makes sure pos
        // advances. At pos 36, size 20 gives the payload [44, 56).
        if (size < 8 || size > to - pos)
            return false;
        if (childType == type) {
            *begin = pos + 8;
            *end = pos + size;
            return true;
        }
        pos += size;
    }
    return false;
}

} // namespace

std::string EncryptionScheme(OSType mediaType, const SampleDescriptionEntry& entry)
{
    switch (entry.dataFormat) {
    case FourCC("encv"):
    case FourCC("enca"):
    case FourCC("enct"):
    case FourCC("encs"):
    case FourCC("drms"):
    case FourCC("drmi"):
        break;
    default:
        return "";
    }
    const std::vector<uint8_t>& bytes = entry.bytes;
    size_t sinfBegin = 0, sinfEnd = 0, schmBegin = 0, schmEnd = 0;
    const size_t from = ExtensionsOffset(mediaType, bytes);
    // schm: version and flags, then the scheme type.
    if (from <= bytes.size() && FindChild(bytes, from, bytes.size(), FourCC("sinf"), &sinfBegin, &sinfEnd) &&
        FindChild(bytes, sinfBegin, sinfEnd, FourCC("schm"), &schmBegin, &schmEnd) && schmEnd - schmBegin >= 8) {
        ByteReader r(bytes.data() + schmBegin + 4, 4);
        return FourCCText(r.U32());
    }
    return "unknown";
}

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

} // namespace

// Follows the read order of ReadHeader and FillSound; a field added there needs its place here
// too.
std::vector<uint8_t> StoredSoundEntry(Handle h)
{
    std::vector<uint8_t> out;
    if (!h || !*h || GetHandleSize(h) < Size(sizeof(SoundDescription)))
        return out;
    const size_t cbHandle = size_t(GetHandleSize(h));
    SoundDescription d;
    std::memcpy(&d, *h, sizeof d);
    // The first check made it possible to read version; the next one asks for the whole structure
    // of that version. A 40-byte handle marked version 1 gives nothing, since 52 are needed.
    const size_t cbStruct = d.version == 1 ? sizeof(SoundDescriptionV1)
                          : d.version == 2 ? sizeof(SoundDescriptionV2) : sizeof(SoundDescription);
    if (cbHandle < cbStruct)
        return out;
    Put32(out, uint32_t(cbHandle)); // each stored form is as long as the one handed out
    Put32(out, d.dataFormat);
    Put32(out, uint32_t(d.resvd1));
    Put16(out, uint16_t(d.resvd2));
    Put16(out, uint16_t(d.dataRefIndex));
    Put16(out, uint16_t(d.version));
    Put16(out, uint16_t(d.revlevel));
    Put32(out, uint32_t(d.vendor));
    if (d.version == 2) {
        SoundDescriptionV2 v2;
        std::memcpy(&v2, *h, sizeof v2);
        // FillSound puts the real channel count, sample size and rate in these leading fields of a
        // version 2 description. The stored form has fixed numbers there, so constants go out and
        // the real values follow from v2.
        Put16(out, 3);
        Put16(out, 16);
        Put16(out, 0xFFFE);
        Put16(out, 0);
        Put32(out, 65536);
        Put32(out, v2.sizeOfStructOnly);
        uint64_t rateBits;
        std::memcpy(&rateBits, &v2.audioSampleRate, sizeof rateBits);
        Put32(out, uint32_t(rateBits >> 32));
        Put32(out, uint32_t(rateBits));
        Put32(out, v2.numAudioChannels);
        Put32(out, uint32_t(v2.always7F000000));
        Put32(out, v2.constBitsPerChannel);
        Put32(out, v2.formatSpecificFlags);
        Put32(out, v2.constBytesPerAudioPacket);
        Put32(out, v2.constLPCMFramesPerAudioPacket);
    } else {
        Put16(out, uint16_t(d.numChannels));
        Put16(out, uint16_t(d.sampleSize));
        Put16(out, uint16_t(d.compressionID));
        Put16(out, uint16_t(d.packetSize));
        Put32(out, d.sampleRate);
        if (d.version == 1) {
            SoundDescriptionV1 v1;
            std::memcpy(&v1, *h, sizeof v1);
            Put32(out, v1.samplesPerPacket);
            Put32(out, v1.bytesPerPacket);
            Put32(out, v1.bytesPerFrame);
            Put32(out, v1.bytesPerSample);
        }
    }
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(*h) + cbStruct,
               reinterpret_cast<const uint8_t*>(*h) + cbHandle);
    return out;
}

} // namespace mov
