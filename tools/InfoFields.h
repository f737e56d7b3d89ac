// What info says about a movie and each of its tracks, as named fields: the same list makes
// the text ("  name: value" lines) and the JSON (stable names, ffprobe's where it has one).
//
// Track fields come in groups, each built by one function of InfoFields.cpp: the common ones
// (kind, codec, duration, language, bit rate, which pin plays the track or why none does),
// then the picture's (size, depth, frame rate, pixel format, pixel and picture aspect, colour,
// the track matrix) or the sound's (rate, channels, channel layout, sample size). Every value
// is one the probe already holds: the fields only name it as ffprobe does.
#pragma once

#include <string>
#include <vector>

#include "reader/MovieProbe.h"

struct InfoField {
    // None: JSON null, "none" in text. Json: value is JSON as written (an array, an object),
    // and text says the same for the text form.
    enum class Kind { Text, Number, Flag, None, Json };
    std::string name;
    Kind kind = Kind::Text;
    std::string value;  // the text, or the number or true/false as written
    std::string text;   // Json only: the value in the text form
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
