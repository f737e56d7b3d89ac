// Channel layouts between Core Audio's form (a layout tag, a channel bitmap or one label per
// channel, as a 'chan' atom and the sound description property hold them) and libavutil's.
//
// Only positions both sides name are carried: Core Audio's labels 1 to 18 and bitmap bits 0
// to 17, which are libavutil's channels 0 to 17 in the same order, and the layout tags of the
// common MPEG and AAC arrangements (mono to 7.1).
#pragma once

#include "quicktime/CoreAudioTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace qt::codec {

// The layout a tag, a bitmap or the labels name, in the channels' stored order (native order
// when that is the bitmap's order, custom otherwise). False for a layout with a position
// outside those above, or none at all.
bool AVLayoutFromApple(AudioChannelLayoutTag tag, AudioChannelBitmap bitmap,
                       const std::vector<AudioChannelLabel>& labels, AVChannelLayout& out);

// The body of a 'chan' atom (version and flags first, big-endian fields); false as above or
// when the atom is cut short.
bool AVLayoutFromChanAtom(const uint8_t* body, size_t size, AVChannelLayout& out);

// The body of an ISO 'chnl' atom of version 0 (version and flags first): the channels it
// carries, in native order for a defined layout code (the speakers libavutil gives that
// arrangement, as for AAC's channel configurations), native or custom for a list of speaker
// positions libavutil names, and unspecified with the count alone for a list with others
// (an explicit azimuth, an unknown position) or a code of no Windows speakers (dual mono,
// 22.2). The list's length is the atom's own (what remains after the positions, less the
// object count's byte), not the sample entry's template count. False when the atom is cut
// short, of another version, carries objects alone, names a code it does not know or
// omits channels of its layout.
bool AVLayoutFromChnlAtom(const uint8_t* body, size_t size, AVChannelLayout& out);

// An AudioChannelLayout in native byte order: a channel bitmap for a layout in native order,
// one label per channel for a custom order of known positions, Mono or Stereo for one or two
// channels of no stated position, and Unknown with the count otherwise.
std::vector<uint8_t> AppleLayoutOf(const AVChannelLayout& layout);

// The layout an AudioChannelLayout in native byte order names; false as for the tag form, or
// when size cannot hold its descriptions.
bool AVLayoutFromAppleBytes(const void* value, size_t size, AVChannelLayout& out);

} // namespace qt::codec
