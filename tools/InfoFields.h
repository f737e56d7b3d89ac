// What info says about a movie and each of its tracks, as named fields: the same list makes
// the text ("  name: value" lines) and the JSON (stable names, ffprobe's where it has one).
//
// Track fields come in groups, each built by one function of InfoFields.cpp: the common ones
// (kind, codec, duration, language, bit rate, which pin plays the track or why none does),
// then the picture's (size, depth, frame rate; rotation, pixel aspect, colour and cut belong
// in AddPictureFields) or the sound's (rate, channels, sample size; channel layout and depth
// belong in AddSoundFields).
#pragma once

#include <string>
#include <vector>

#include "reader/MovieProbe.h"

struct InfoField {
    enum class Kind { Text, Number, Flag, None };  // None: JSON null, "none" in text
    std::string name;
    Kind kind = Kind::Text;
    std::string value;  // the text, or the number or true/false as written
};

// Which pin the filter made for the track (-1: none), by the track's index.
struct PinChoice {
    int iVideoTrack = -1;  // the track the Video pin plays, when there is that pin
    int iSoundTrack = -1;  // the track the Audio pin plays, when there is that pin
    int iTextTrack = -1;   // the track the Subtitle pin plays, when there is that pin
};

std::vector<InfoField> MovieFields(const MovieProbe& probe, size_t cPins);
std::vector<InfoField> TrackFields(const MovieProbe& probe, size_t iTrack, const PinChoice& pins);

// One field as JSON ("name": value) and as text (name: value).
std::string FieldJson(const InfoField& field);
std::string FieldText(const InfoField& field);
std::string JsonString(const std::string& s);
