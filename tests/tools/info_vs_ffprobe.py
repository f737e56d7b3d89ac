#!/usr/bin/env python3
"""info --json against ffprobe, field by field.

On a table of movies made here by the ffmpeg command (every PCM layout ffprobe names, A-law,
mu-law, IMA4, H.264 with AAC, MPEG-4 with MP3, an NTSC rate, a last frame shorter than the
others, a text track, a timecode track, ProRes, DNxHD and HEVC, colour tags, a non-square
pixel, 5.1 sound, track matrices patched to turn the picture) and on the field corpus's
movies of other writers, every field that a track of `qtsource info --json` and the stream of
the same index of `ffprobe -show_streams -show_format -of json` both print must have the same
value, and so must the fields the movie and the format both print. Where ffprobe prints a
profile, pixel format, aspect, colour, channel layout or display matrix, info must print it
too. Only the fields of DIFFERENT may differ, where it says, for the reason beside it.

  info_vs_ffprobe.py --tool PATH --work FOLDER [--only NAME]

Every command runs with a time limit. Exit status 0 when every field agrees, 1 with one line
per disagreement otherwise, 77 when the field corpus's writers are missing (after the table
agreed).
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "field_corpus"))
import atoms  # noqa: E402
import field_corpus  # noqa: E402

LIMIT = 60  # seconds any one command may take


def anywhere(movie, track):
    return True


def kinds(*names):
    """On the tracks of those kinds (info's codec_type)."""
    return lambda movie, track: track is not None and track.get("codec_type") in names


def refused_by_the_layer(movie, track):
    """A track the QuickTime layer does not read (damaged tables, encryption): info prints the
    layer's reason for it."""
    return (track is not None and track.get("pin") is None and
            not track.get("reason", "").startswith(("the filter ", "disabled in the movie")))


def encrypted_entry(movie, track):
    return refused_by_the_layer(movie, track) and track.get("codec_tag_string") in ("encv", "enca")


def fragmented(movie, track):
    """A movie of fragments (moof atoms), whose header states no duration."""
    with open(movie, "rb") as f:
        return any(a.type == b"moof" for a in atoms.parse(f.read()))


def varying_frame_durations(movie, track):
    return track is not None and track.get("r_frame_rate") != track.get("avg_frame_rate")


def seven_channels(movie, track):
    return kinds("audio")(movie, track) and track.get("channels") == 7


def iso_pcm(movie, track):
    return track is not None and track.get("codec_tag_string") in ("ipcm", "fpcm")


def fragmented_movie(movie, track):
    return track is None and fragmented(movie, track)


def fragmented_movie_or_sound(movie, track):
    return (track is None or track.get("codec_type") == "audio") and fragmented(movie, track)


# The fields that differ on purpose: the field, where it may differ, and why.
DIFFERENT = [
    ("format_name", anywhere, "ffprobe names its demuxer's family (mov,mp4,m4a,3gp,3g2,mj2); info says mov"),
    ("format_long_name", anywhere, "the same: info says QuickTime movie"),
    ("id", anywhere, "ffprobe writes the track ID as hex text (0x1), info as a number"),
    # A track's time base is its media's time scale in both.
    ("codec_type", kinds("text", "subtitle", "timecode", "data"),
     "info names the handler of every track (text, timecode); ffprobe its own kinds (subtitle, data)"),
    # What the layer does not read, info does not state; it says why the track is left out.
    ("nb_frames", refused_by_the_layer, "a track the layer refuses is not read: no samples in info"),
    ("duration_ts", refused_by_the_layer, "the same: it lasts 0, as the layer gives it no edits"),
    ("duration", refused_by_the_layer, "the same"),
    ("codec_tag_string", encrypted_entry,
     "an encrypted entry's format as stored (encv); ffprobe names the original format its frma atom keeps"),
    ("codec_name", encrypted_entry, "no decoder of the layer takes an encrypted entry: info names none"),
    ("codec_long_name", encrypted_entry, "the same"),
    ("profile", refused_by_the_layer, "the same: nothing is decoded, so no profile is read"),
    ("pix_fmt", refused_by_the_layer, "the same: no picture is decoded"),
    # Frames whose durations vary (a writer's timestamps rounded to its clock: 99, 101, 100
    # ticks): ffprobe guesses a usual rate from the first frames (15/1); info's r_frame_rate
    # is the smallest rate every frame time is a whole number of frames of (1500/1).
    ("r_frame_rate", varying_frame_durations, "ffprobe guesses a usual rate; info states the exact one"),
    # A fragmented movie's header gives no duration: ffprobe takes the longest stream's end in
    # that stream's clock (1.024000 s), info the movie's in the movie's coarser clock, rounded
    # up (1.024333 s, a tick more); the bit rate over it follows.
    ("duration", fragmented_movie, "the movie's own clock, a tick longer, where the header says nothing"),
    ("bit_rate", fragmented_movie_or_sound,
     "the movie's over that duration; a fragmented AAC track's is the average its esds atom states "
     "in ffprobe (85922: it has counted no sample yet when it would compute one), the samples' bytes "
     "over their duration in info (85921), as for every other track"),
    # A 'chan' atom's 6.1 (MPEG 6.1 A: L R C LFE Ls Rs Cs): FFmpeg's table reads the surround
    # pair as side speakers there (6.1, FL FR FC LFE BC SL SR) though as back speakers in 5.1;
    # the layer reads Core Audio's surround labels as the back speakers every time, as Windows'
    # speaker bits number them, and the Audio pin's channel mask and info both say 6.1(back).
    ("channel_layout", seven_channels, "the layer's speakers for a 6.1 'chan' atom, which the pin's mask carries"),
    # ISO PCM: ffprobe 5.1 reads neither the pcmC atom's depth nor fpcm (ipcm 24 and 32 bit as
    # 16-bit, fpcm as no codec); info reads them as the layer plays them (the field corpus
    # plays them sample for sample against ffmpeg's decode of the movie they were made from).
    ("codec_name", iso_pcm, "ffprobe 5.1 does not read ISO PCM's pcmC atom; info does"),
    ("codec_long_name", iso_pcm, "the same"),
    ("bits_per_sample", iso_pcm, "the same"),
    ("bit_rate", iso_pcm, "the same: from the depth"),
]


def allowed(name, movie, track):
    return any(field == name and where(movie, track) for field, where, _ in DIFFERENT)


MOVIES = [
    ("h264-aac.mov", "-f lavfi -i testsrc=size=320x240:rate=10 -f lavfi -i sine=sample_rate=44100 "
                     "-ac 2 -t 1 -c:v libx264 -pix_fmt yuv420p -c:a aac"),
    ("mpeg4-mp3.mov", "-f lavfi -i testsrc=size=96x64:rate=25 -f lavfi -i sine=sample_rate=48000 "
                      "-ac 2 -t 1 -c:v mpeg4 -c:a libmp3lame"),
    # Frames of a tenth of a second and a last one of half that: r_frame_rate 10/1, not the
    # average.
    ("last-frame-short.mov", ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=20", "-t", "1", "-vf",
                              "setpts='if(lt(N,10),N*2,20+(N-10))/(20*TB)'", "-vsync", "vfr",
                              "-c:v", "mjpeg"]),
    ("text.mov", ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-i", "{work}/words.srt",
                  "-t", "0.5", "-c:v", "mjpeg", "-c:s", "mov_text"]),
    ("timecode.mov", "-f lavfi -i testsrc=size=64x48:rate=25 -t 0.5 -timecode 01:00:00:00 -c:v mjpeg"),
]
# Pictures and sound whose description or stream carries the fields below: ProRes, DNxHD
# and HEVC profiles, a 'colr' atom, a stream's own colour and pixel aspect, a quarter turn
# of the track matrix, a 5.1 layout.
MOVIES += [
    ("prores-hq.mov", "-f lavfi -i testsrc=size=64x48:rate=25 -t 0.2 -c:v prores_ks -profile:v 3 "
                      "-pix_fmt yuv422p10le -color_primaries bt709 -color_trc bt709 -colorspace bt709"),
    ("dnxhd.mov", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.08 -c:v dnxhd -b:v 36M -pix_fmt yuv422p"),
    ("hevc.mov", "-f lavfi -i testsrc=size=64x48:rate=25 -t 0.2 -c:v libx265 -x265-params log-level=0 "
                 "-pix_fmt yuv420p -tag:v hvc1"),
    ("h264-bt2020-anamorphic.mp4", "-f lavfi -i testsrc=size=64x48:rate=25 -t 0.2 -vf setsar=4/3 -c:v libx264 "
                                   "-pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 "
                                   "-colorspace bt2020nc -color_range pc"),
    ("aac-5.1.mov", "-f lavfi -i sine=sample_rate=48000 -t 0.2 -ac 6 -c:a aac"),
    ("pcm-5.1.mov", "-f lavfi -i sine=sample_rate=48000 -t 0.2 -ac 6 -c:a pcm_s16le"),
    ("pcm-6.1.mov", "-f lavfi -i sine=sample_rate=48000 -t 0.2 -ac 7 -c:a pcm_s16le"),
]
for _codec in ["pcm_s16le", "pcm_s16be", "pcm_u8", "pcm_s8", "pcm_s24le", "pcm_s24be", "pcm_s32le",
               "pcm_s32be", "pcm_f32le", "pcm_f32be", "pcm_f64le", "pcm_f64be", "pcm_alaw",
               "pcm_mulaw", "adpcm_ima_qt"]:
    MOVIES.append((_codec + ".mov", "-f lavfi -i testsrc=size=64x48:rate=30000/1001 -f lavfi "
                   "-i sine=sample_rate=22050 -t 0.5 -c:v mjpeg -c:a " + _codec))


# A movie of the ffmpeg command, then its atoms patched: name, arguments, patch (set below).
PATCHED = []

# Fields ffprobe prints only when it knows them: where it prints one, info must print it too.
PRINTED_WHERE_FFPROBE_PRINTS = [
    "profile", "pix_fmt", "sample_aspect_ratio", "display_aspect_ratio", "color_range", "color_space",
    "color_transfer", "color_primaries", "channel_layout", "side_data_list",
]


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=LIMIT,
                          **kwargs)


def same(ours, theirs):
    """ffprobe writes most numbers as text; info writes numbers as numbers."""
    if isinstance(ours, bool) or isinstance(theirs, bool):
        return ours == theirs
    return str(ours) == str(theirs)


def compare(what, ours, theirs, movie, track, failures):
    for name, value in ours.items():
        if name not in theirs or isinstance(value, (dict, list)) or isinstance(theirs[name], (dict, list)):
            continue
        if same(value, theirs[name]):
            continue
        if allowed(name, movie, track):
            continue
        failures.append("%s: %s is %r in info, %r in ffprobe" % (what, name, value, theirs[name]))


def made_by_ffmpeg(arguments, work):
    words = arguments if isinstance(arguments, list) else arguments.split()
    words = [w.replace("{work}", work) for w in words]

    def make(path):
        made = run(["ffmpeg", "-v", "error", "-y"] + words + [path])
        if made.returncode != 0:
            raise RuntimeError("ffmpeg cannot make it: " + made.stderr.decode(errors="replace"))
    return make


def patched_by(patch, make):
    # A movie of the ffmpeg command with its atoms changed where no option writes the case.
    def patched(path):
        make(path)
        atoms.patch_file(path, path, patch)
    return patched


def turned(degrees, mirrored=False):
    # The first video track's matrix (in its tkhd, after 40 bytes of a version 0 header or 52
    # of a version 1) made a turn of that many degrees clockwise, mirrored first if asked.
    cos = {0: 1, 90: 0, 180: -1, 270: 0}[degrees]
    sin = {0: 0, 90: 1, 180: 0, 270: -1}[degrees]

    def patch(movie):
        trak = next(t for t in atoms.tracks(movie) if atoms.handler(t) == b"vide")
        tkhd = trak.child(b"tkhd")
        at = 52 if tkhd.payload[0] == 1 else 40
        flip = -1 if mirrored else 1
        values = [flip * cos << 16, flip * sin << 16, 0, -sin << 16, cos << 16, 0, 0, 0, 1 << 30]
        tkhd.payload = tkhd.payload[:at] + struct.pack(">9i", *values) + tkhd.payload[at + 36:]
    return patch


PATCHED += [
    ("turned-90.mov", "-f lavfi -i testsrc=size=64x48:rate=25 -t 0.2 -c:v mjpeg", turned(90)),
    ("turned-270-mirrored.mov", "-f lavfi -i testsrc=size=64x48:rate=25 -t 0.2 -c:v mjpeg", turned(270, True)),
    ("turned-180.mp4", "-f lavfi -i testsrc=size=64x48:rate=25 -t 0.2 -c:v libx264 -pix_fmt yuv420p", turned(180)),
]


def text_form_agrees(name, path, ours, tool, env, failures):
    """The text form prints every track field of the JSON, with the same value."""
    _, tracks = field_corpus.info_tracks(tool, path, env)
    if len(tracks) != len(ours["tracks"]):
        failures.append("%s: %d tracks in the text form, %d in the JSON" % (name, len(tracks), len(ours["tracks"])))
        return
    for text, track in zip(tracks, ours["tracks"]):
        for field, value in track.items():
            if isinstance(value, list):
                value = "; ".join("%s, rotation %d" % (d["side_data_type"], d["rotation"]) for d in value)
            elif isinstance(value, bool):
                value = "true" if value else "false"
            elif value is None:
                value = "none"
            if text.get(field) != str(value):
                failures.append("%s track %d: %s is %r in the text form, %r in the JSON" %
                                (name, track["index"], field, text.get(field), value))


def compare_movie(name, path, make, tool, env, failures):
    """Makes the movie and compares info with ffprobe on it; the count of fields compared."""
    try:
        make(path)
    except (RuntimeError, subprocess.TimeoutExpired, AssertionError, StopIteration) as e:
        failures.append("%s: the movie could not be made: %s" % (name, e))
        return 0
    info = run([tool, "info", path, "--json"], env=env)
    probe = run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path])
    if probe.returncode != 0:
        return 0  # nothing to compare with: what info makes of it is the field corpus's business
    if info.returncode != 0:
        failures.append("%s: info %d, ffprobe %d: %s" % (name, info.returncode, probe.returncode,
                                                        info.stderr.decode(errors="replace")))
        return 0
    ours = json.loads(info.stdout)
    theirs = json.loads(probe.stdout)
    text_form_agrees(name, path, ours, tool, env, failures)
    compare(name + " format", ours["format"], theirs["format"], path, None, failures)
    # A cover picture is a stream to ffprobe and a tag of the movie to info, which lists tracks.
    theirs["streams"] = [s for s in theirs["streams"] if not s.get("disposition", {}).get("attached_pic")]
    if len(ours["tracks"]) != len(theirs["streams"]):
        failures.append("%s: %d tracks in info, %d streams in ffprobe" %
                        (name, len(ours["tracks"]), len(theirs["streams"])))
        return 0
    cCompared = 0
    # The Audio pin's media types name the speakers of the track it plays as the track does.
    played = next((t for t in ours["tracks"] if t.get("pin") == "Audio"), None)
    for pin in ours.get("pins", []):
        for mediatype in pin.get("media_types", []) if played is not None else []:
            if "channel_layout" in mediatype and mediatype["channel_layout"] != played.get("channel_layout"):
                failures.append("%s: the Audio pin's type says %r, its track's channel_layout %r" %
                                (name, mediatype["channel_layout"], played.get("channel_layout")))
    for track, stream in zip(ours["tracks"], theirs["streams"]):
        what = "%s track %d" % (name, track["index"])
        shared = [k for k in track if k in stream]
        # The fields this test is for must be there to compare on every played video and
        # sound track (a subtitle track's pin has none of them).
        if track.get("pin") in ("Video", "Audio"):
            needed = ["codec_name", "duration", "time_base"] + (
                ["sample_rate", "channels", "bits_per_sample"] if stream["codec_type"] == "audio"
                else ["width", "height", "r_frame_rate", "avg_frame_rate"])
            for field in needed:
                if field not in shared and not allowed(field, path, track):
                    failures.append("%s: %s is not in both" % (what, field))
        # What ffprobe prints of these, info prints too (on any track, played or not).
        for field in PRINTED_WHERE_FFPROBE_PRINTS:
            if field in stream and field not in track and not allowed(field, path, track):
                failures.append("%s: ffprobe prints %s (%r), info does not" % (what, field, stream[field]))
        # A timecode or other data track that ffprobe names no codec for: info names what it
        # holds, a timecode entry (tmcd) or binary data (bin_data).
        if track.get("codec_type") in ("timecode", "data") and "codec_name" not in stream:
            expected = "tmcd" if track.get("codec_tag_string") == "tmcd" else "bin_data"
            if track.get("codec_name") != expected:
                failures.append("%s: codec_name is %r, not %r" % (what, track.get("codec_name"), expected))
            cCompared += 1
        cCompared += len(shared)
        compare(what, track, stream, path, track, failures)
        ours_side = [dict(d) for d in track.get("side_data_list", [])]
        theirs_side = [dict(d) for d in stream.get("side_data_list", [])]
        if ours_side != theirs_side:
            failures.append("%s: side_data_list is %r in info, %r in ffprobe" % (what, ours_side, theirs_side))
        cCompared += len(theirs_side)
    return cCompared


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", help="compare only the movie of this name")
    options = parser.parse_args()
    os.makedirs(options.work, exist_ok=True)
    env = dict(os.environ, QTSOURCE_REGISTRY=os.path.join(options.work, "registry"))
    if run([options.tool, "register"], env=env).returncode != 0:
        print("the module does not register")
        return 1
    with open(os.path.join(options.work, "words.srt"), "w") as srt:
        srt.write("1\n00:00:00,000 --> 00:00:00,400\nwords\n\n")
    movies = [(name, made_by_ffmpeg(arguments, options.work)) for name, arguments in MOVIES]
    movies += [(name, patched_by(patch, made_by_ffmpeg(arguments, options.work)))
               for name, arguments, patch in PATCHED]
    # The field corpus's movies, of other writers, where its writers are installed.
    missing = [w for w in field_corpus.WRITERS if shutil.which(w) is None]
    if not missing:
        movies += [(c["name"], c["make"]) for c in field_corpus.CASES if "refused" not in c]
    failures = []
    cCompared = 0
    for name, make in movies:
        if options.only is None or name == options.only:
            cCompared += compare_movie(name, os.path.join(options.work, name), make, options.tool, env, failures)
    for failure in failures:
        print(failure)
    print("%d movies, %d track fields compared, %d disagree" % (len(movies), cCompared, len(failures)))
    if failures:
        return 1
    if missing:
        print("the field corpus was not compared: %s not installed (scripts/install-deps.sh installs it)"
              % ", ".join(missing))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
