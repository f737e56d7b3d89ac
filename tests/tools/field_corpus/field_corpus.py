#!/usr/bin/env python3
"""The field corpus: movies written by other writers than the suite's own, played by the tool.

Each movie is made here, next to the command or the patch that makes it: GStreamer's muxers
(mp4mux, qtmux, their fragmenting modes) through gst-launch-1.0, metadata written by
AtomicParsley, and movies of the ffmpeg command whose atoms a few lines of Python change where
no writer makes the case. For every movie:
  - the tool's info opens it, or the tool refuses it with the reason the case expects;
  - each track the case expects to be left out is named in info with its reason;
  - play delivers as many video frames and as much sound as the ffmpeg command decodes from
    the movie (or from the movie it was patched from, where ffmpeg 5.1 does not read the
    patched form), and for uncompressed sound the same samples;
  - mediainfo, a second reader, agrees with info on each played track's picture size or its
    sample rate and channels.

  field_corpus.py --tool PATH --work FOLDER [--only NAME]

Every command runs with a time limit, so a regression fails rather than hangs. Exit status 0
when every case holds, 1 with one line per failure otherwise, 77 when a writer is missing.
"""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atoms  # noqa: E402

LIMIT = 120  # seconds any one command may take
# The writers and readers the cases need.
WRITERS = ('ffmpeg', 'ffprobe', 'gst-launch-1.0', 'AtomicParsley', 'mediainfo')


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=LIMIT, **kwargs)


def must(args):
    result = run(args)
    if result.returncode != 0:
        raise RuntimeError('%s failed: %s' % (' '.join(args), result.stderr.decode(errors='replace')[-400:]))
    return result


def ffmpeg(args):
    must(['ffmpeg', '-v', 'error', '-y'] + args)


def gst(pipeline):
    must(['gst-launch-1.0', '-q'] + pipeline.split())


# ---- the writers' movies ------------------------------------------------------------------

VIDEO = 'videotestsrc num-buffers=15 ! video/x-raw,width=160,height=120,framerate=15/1'
SOUND = 'audiotestsrc num-buffers=10 samplesperbuffer=1600 ! audio/x-raw,rate=16000,channels=1'


def remuxed(muxer, bframes):
    # GStreamer's muxer writing what its demuxer read from a Matroska file of the ffmpeg
    # command: H.264 (with or without B-frames) and AAC.
    def make(path):
        source = path + '.source.mkv'
        ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=15:duration=1', '-f', 'lavfi', '-i',
                'sine=f=440:r=16000:d=1', '-ac', '2', '-c:v', 'libx264', '-preset', 'veryfast', '-bf', str(bframes),
                '-c:a', 'aac', source])
        gst('%s name=m ! filesink location=%s filesrc location=%s ! matroskademux name=d '
            'd.video_0 ! queue ! h264parse ! m. d.audio_0 ! queue ! aacparse ! m.' % (muxer, path, source))
    return make


def gst_qtmux_jpeg_pcm(path):
    gst('qtmux name=m ! filesink location=%s %s ! jpegenc ! m. %s,format=S16BE ! m.' % (path, VIDEO, SOUND))


def gst_qtmux_faststart(path):
    gst('qtmux faststart=true name=m ! filesink location=%s %s ! jpegenc ! m. %s,format=S16LE ! m.'
        % (path, VIDEO, SOUND))


def gst_qtmux_fragmented(path):
    gst('qtmux fragment-duration=400 name=m ! filesink location=%s %s ! jpegenc ! m. %s,format=S16BE ! m.'
        % (path, VIDEO, SOUND))


def ffmpeg_movie(path, video=True, sound='aac', extra=()):
    args = []
    if video:
        args += ['-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=10:duration=1']
    args += ['-f', 'lavfi', '-i', 'sine=f=440:r=16000:d=1', '-ac', '2']
    if video:
        args += ['-c:v', 'libx264', '-preset', 'veryfast']
    args += ['-c:a', sound] + list(extra) + [path]
    ffmpeg(args)


def atomicparsley_metadata(path):
    source = path + '.source.mp4'
    cover = path + '.cover.png'
    ffmpeg_movie(source)
    ffmpeg(['-f', 'lavfi', '-i', 'color=c=red:size=32x32', '-frames:v', '1', cover])
    must(['AtomicParsley', source, '--title', 'Field corpus', '--artist', 'qtsource', '--comment',
          'written by AtomicParsley', '--artwork', cover, '--output', path])


# ---- patched atoms ------------------------------------------------------------------------

def patched(path, source_maker, patch):
    source = path + '.source.mov' if path.endswith('.mov') else path + '.source.mp4'
    source_maker(source)
    atoms.patch_file(source, path, patch)
    return source


def sound_track(movie):
    return next(t for t in atoms.tracks(movie) if atoms.handler(t) == b'soun')


def video_track(movie):
    return next(t for t in atoms.tracks(movie) if atoms.handler(t) == b'vide')


def bad_data_reference(movie):
    # A phone's timed-metadata track: handler 'meta', a 'mett' entry naming data reference 24948.
    trak = sound_track(movie)
    hdlr = trak.child(b'mdia').child(b'hdlr')
    hdlr.payload = hdlr.payload[:8] + b'meta' + hdlr.payload[12:]
    _, entry = atoms.first_entry(trak)
    atoms.replace_first_entry(trak, entry[:4] + b'mett' + entry[8:14] + struct.pack('>H', 24948) + entry[16:])


def no_sample_description(movie):
    stbl = atoms.sample_table(sound_track(movie))
    stbl.children = [c for c in stbl.children if c.type != b'stsd']


def absurd_sample_count(movie):
    stsz = atoms.sample_table(sound_track(movie)).child(b'stsz')
    stsz.payload = stsz.payload[:8] + struct.pack('>I', 0x7FFFFFFF) + stsz.payload[12:]


def encrypt_video(scheme):
    def patch(movie):
        # What a CENC packager does to the entry: 'encv', with the original format and the
        # scheme in 'sinf'. The samples stay as they are (in the clear), which is what makes
        # the case show: garbage would not.
        trak = video_track(movie)
        _, entry = atoms.first_entry(trak)
        sinf = atoms.box(b'sinf', atoms.box(b'frma', entry[4:8]) +
                         atoms.box(b'schm', b'\0\0\0\0' + scheme + struct.pack('>I', 0x10000)))
        atoms.replace_first_entry(trak, entry[:4] + b'encv' + entry[8:] + sinf)
    return patch


def iso_pcm(code, little_endian, bits):
    def patch(movie):
        # ISO PCM as newer writers store it: the four-character code and 'pcmC'.
        trak = sound_track(movie)
        _, entry = atoms.first_entry(trak)
        pcmc = atoms.box(b'pcmC', b'\0\0\0\0' + bytes([1 if little_endian else 0, bits]))
        # Keep the 36 bytes of a version 0 sound entry, drop the QuickTime extensions.
        version = struct.unpack('>H', entry[16:18])[0]
        fixed = 36 if version == 0 else 52 if version == 1 else 72
        atoms.replace_first_entry(trak, entry[:4] + code + entry[8:fixed] + pcmc)
    return patch


def pcm_blocks(frames_per_sample):
    def patch(movie):
        # Sound rewritten as a writer that counts a sample as a block of frames stores it: a
        # sample a chunk, each sample frames_per_sample frames with its own duration, and no
        # edit list.
        trak = sound_track(movie)
        trak.children = [c for c in trak.children if c.type != b'edts']
        stbl = atoms.sample_table(trak)
        stsz, stco = stbl.child(b'stsz'), stbl.child(b'stco')
        size, count = struct.unpack('>II', stsz.payload[4:12])
        first = struct.unpack('>I', stco.payload[8:12])[0]
        blocks = [(i, min(frames_per_sample, count - i)) for i in range(0, count, frames_per_sample)]
        stsz.payload = b'\0' * 8 + struct.pack('>I', len(blocks)) + b''.join(struct.pack('>I', n * size) for _, n in blocks)
        runs = []
        for _, n in blocks:
            if runs and runs[-1][1] == n:
                runs[-1][0] += 1
            else:
                runs.append([1, n])
        stbl.child(b'stts').payload = b'\0' * 4 + struct.pack('>I', len(runs)) + b''.join(struct.pack('>II', *r) for r in runs)
        stbl.child(b'stsc').payload = b'\0' * 4 + struct.pack('>IIII', 1, 1, 1, 1)
        stco.payload = b'\0' * 4 + struct.pack('>I', len(blocks)) + b''.join(
            struct.pack('>I', first + i * size) for i, _ in blocks)
    return patch


def pcm_frame_chunks(movie):
    # A chunk for every frame, and no edit list.
    trak = sound_track(movie)
    trak.children = [c for c in trak.children if c.type != b'edts']
    stbl = atoms.sample_table(trak)
    size, count = struct.unpack('>II', stbl.child(b'stsz').payload[4:12])
    stco = stbl.child(b'stco')
    first = struct.unpack('>I', stco.payload[8:12])[0]
    stbl.child(b'stsc').payload = b'\0' * 4 + struct.pack('>IIII', 1, 1, 1, 1)
    stco.payload = b'\0' * 4 + struct.pack('>I', count) + b''.join(struct.pack('>I', first + i * size) for i in range(count))


def pcm_movie(codec, channels=2):
    return lambda p: ffmpeg(['-f', 'lavfi', '-i', 'sine=f=440:r=16000:d=1', '-ac', str(channels), '-c:a', codec, p])


def av_movie(codec):
    return lambda p: ffmpeg_movie(p, sound=codec)


# ---- the cases ----------------------------------------------------------------------------
# name, maker (path -> the movie ffmpeg decodes as the reference, or None for the movie itself:
# a patched movie's reference is the movie it was patched from, whose tracks are the same),
# and what is expected:
#   refused: a text the refusal holds (the movie does not open)
#   left_out: (kind, text) for each track info must name as not played, with that reason
#   video, sound: whether ffmpeg's decode of that stream is the reference (default True when
#     the reference has it)
#   exact: the sound is uncompressed; the delivered samples equal ffmpeg's decode

def case(name, make, **expected):
    return dict(name=name, make=make, **expected)


def mp4_with_sound(p):
    ffmpeg_movie(p)


def motion_photo_source(p):
    # As a phone's motion photo: the video, a second smaller video, and a track that becomes
    # the metadata track.
    ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=10:duration=1', '-f', 'lavfi', '-i',
            'testsrc2=size=80x60:rate=10:duration=1', '-f', 'lavfi', '-i', 'sine=f=440:r=16000:d=1', '-ac', '2',
            '-map', '0', '-map', '1', '-map', '2', '-c:v', 'libx264', '-preset', 'veryfast', '-c:a', 'aac', p])


CASES = [
    case('gst-qtmux-jpeg-pcm.mov', gst_qtmux_jpeg_pcm, exact=True),
    case('gst-qtmux-faststart.mov', gst_qtmux_faststart, exact=True),
    case('gst-qtmux-fragmented.mov', gst_qtmux_fragmented, exact=True),
    case('gst-mp4mux-h264-aac.mp4', remuxed('mp4mux', 0)),
    case('gst-qtmux-h264-aac.mov', remuxed('qtmux', 0)),
    case('gst-mp4mux-fragmented.mp4', remuxed('mp4mux fragment-duration=300', 0)),
    case('gst-mp4mux-streamable.mp4', remuxed('mp4mux fragment-duration=300 streamable=true', 0)),
    case('gst-qtmux-fragmented-h264.mov', remuxed('qtmux fragment-duration=300', 0)),
    case('gst-ismlmux.ismv', remuxed('ismlmux fragment-duration=300', 0)),
    case('gst-mp4mux-h264-bframes.mp4', remuxed('mp4mux', 2)),
    case('atomicparsley-metadata.mp4', atomicparsley_metadata),
    case('patched-metadata-track-bad-reference.mp4',
         lambda p: patched(p, mp4_with_sound, bad_data_reference),
         sound=False, left_out=[('meta', 'names data reference 24948 of 1')]),
    case('patched-motion-photo.mp4', lambda p: patched(p, motion_photo_source, bad_data_reference),
         sound=False, left_out=[('meta', 'names data reference 24948 of 1'),
                                ('video', 'disabled in the movie')]),
    case('patched-sound-without-stsd.mp4', lambda p: patched(p, mp4_with_sound, no_sample_description),
         sound=False, left_out=[('audio', 'sample table is incomplete')]),
    case('patched-sound-absurd-count.mp4', lambda p: patched(p, mp4_with_sound, absurd_sample_count),
         sound=False, left_out=[('audio', 'exceeds the atom')]),
    case('patched-encrypted-cenc.mp4', lambda p: patched(p, mp4_with_sound, encrypt_video(b'cenc')),
         video=False, left_out=[('video', "encrypted (scheme 'cenc')")]),
    case('patched-encrypted-cbcs.mp4', lambda p: patched(p, mp4_with_sound, encrypt_video(b'cbcs')),
         video=False, left_out=[('video', "encrypted (scheme 'cbcs')")]),
    case('patched-encrypted-only.mp4',
         lambda p: patched(p, lambda s: ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=10:duration=1',
                                                '-c:v', 'libx264', '-preset', 'veryfast', s]),
                           encrypt_video(b'cenc')) and None,
         refused="track 1: encrypted (scheme 'cenc')"),
    case('patched-ipcm-s16le.mov', lambda p: patched(p, pcm_movie('pcm_s16le'), iso_pcm(b'ipcm', True, 16)),
         exact=True),
    case('patched-ipcm-s24be.mov', lambda p: patched(p, pcm_movie('pcm_s24be'), iso_pcm(b'ipcm', False, 24)),
         exact=True),
    case('patched-ipcm-s32le.mov', lambda p: patched(p, pcm_movie('pcm_s32le', 1), iso_pcm(b'ipcm', True, 32)),
         exact=True),
    case('patched-fpcm-f32be.mov', lambda p: patched(p, pcm_movie('pcm_f32be'), iso_pcm(b'fpcm', False, 32)),
         exact=True),
    case('patched-fpcm-f64le.mov', lambda p: patched(p, pcm_movie('pcm_f64le', 1), iso_pcm(b'fpcm', True, 64)),
         exact=True),
    case('patched-pcm-blocks.mov', lambda p: patched(p, pcm_movie('pcm_s16be'), pcm_blocks(1024)) and None,
         exact=True),
    case('patched-pcm-frame-chunks.mov', lambda p: patched(p, pcm_movie('pcm_s16le', 1), pcm_frame_chunks) and None,
         exact=True),
    case('ffmpeg-truehd.mp4', lambda p: ffmpeg(['-f', 'lavfi', '-i', 'sine=f=440:r=48000:d=1', '-ac', '2',
                                                '-c:a', 'truehd', '-strict', '-2', p]), exact=True),
]


# ---- what the tool and the readers say ----------------------------------------------------

def probe_streams(path):
    result = run(['ffprobe', '-v', 'error', '-show_streams', '-of', 'json', path])
    if result.returncode != 0:
        return []
    return json.loads(result.stdout)['streams']


def ffmpeg_video_frames(path):
    # Every frame the decoder gives, none dropped or repeated for the output's frame rate.
    result = run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:v:0', '-fps_mode', 'passthrough',
                  '-f', 'framemd5', '-'])
    return sum(1 for line in result.stdout.decode().splitlines() if line and not line.startswith('#'))


def ffmpeg_sound(path, rate, channels):
    """ffmpeg's decode of the first sound stream, as 16-bit frames at the rate and channels
    the pin delivers."""
    result = run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:a:0', '-ar', str(rate), '-ac', str(channels),
                  '-f', 's16le', '-'])
    return result.stdout


def wav_samples(path):
    with open(path, 'rb') as f:
        data = f.read()
    pos, fmt, body = 12, None, b''
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[pos + 8:pos + 24])
        elif cid == b'data':
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return fmt, body


def info_tracks(tool, path, env):
    """The tracks of info's text form: dicts of their fields."""
    result = run([tool, 'info', path], env=env)
    tracks, current = [], None
    for line in result.stdout.decode(errors='replace').splitlines():
        if re.match(r'^track \d+$', line):
            current = {}
            tracks.append(current)
            continue
        m = re.match(r'^\s+(\w+): (.*)$', line)
        if m and current is not None:
            current.setdefault(m.group(1), m.group(2))
    return result, tracks


def mediainfo_tracks(path):
    result = run(['mediainfo', '--Output=JSON', path])
    if result.returncode != 0:
        return []
    return json.loads(result.stdout).get('media', {}).get('track', [])


def check(c, work, tool, env, failures):
    name = c['name']
    path = os.path.join(work, name)

    def fail(text):
        failures.append('%s: %s' % (name, text))

    try:
        reference = c['make'](path) or path
    except (RuntimeError, subprocess.TimeoutExpired, AssertionError) as e:
        fail('the movie could not be made: %s' % e)
        return

    info, tracks = info_tracks(tool, path, env)
    info_text = info.stdout.decode(errors='replace') + info.stderr.decode(errors='replace')
    if 'refused' in c:
        if info.returncode == 0:
            fail('opened, but should be refused with "%s"' % c['refused'])
        elif c['refused'] not in info_text:
            fail('refused without "%s": %s' % (c['refused'], info_text.strip()[-300:]))
        return
    if info.returncode != 0:
        fail('info refused it: %s' % info_text.strip()[-300:])
        return
    for kind, reason in c.get('left_out', []):
        if reason not in info_text:
            fail('info does not name the %s track left out with "%s"' % (kind, reason))

    wav = path + '.wav'
    if os.path.exists(wav):
        os.remove(wav)
    pins = [t.get('pin') for t in tracks]
    outputs = ['--framemd5', os.devnull] + (['--audio', wav] if 'Audio' in pins else [])
    played = run([tool, 'play', path] + outputs, env=env)
    summary = played.stderr.decode(errors='replace')
    if played.returncode != 0:
        fail('play failed: %s' % summary.strip()[-300:])
        return
    m = re.search(r'(\d+) frames', summary)
    ours_frames = int(m.group(1)) if m else 0
    m = re.search(r'(\d+) sample frames', summary)
    ours_sound = int(m.group(1)) if m else 0

    streams = probe_streams(reference)
    has_video = any(s['codec_type'] == 'video' and s.get('disposition', {}).get('attached_pic', 0) == 0
                    for s in streams)
    has_sound = any(s['codec_type'] == 'audio' for s in streams)
    if c.get('video', True) and has_video:
        theirs = ffmpeg_video_frames(reference)
        if theirs == 0 or ours_frames != theirs:
            fail('%d video frames played, ffmpeg decodes %d' % (ours_frames, theirs))
    elif ours_frames != 0:
        fail('%d video frames played from a track that should be left out' % ours_frames)
    if c.get('sound', True) and has_sound:
        fmt, body = wav_samples(wav) if os.path.exists(wav) else (None, b'')
        if fmt is None:
            fail('no sound was written')
            return
        channels, rate, bits = fmt[1], fmt[2], fmt[5]
        theirs = ffmpeg_sound(reference, rate, channels)
        # ffmpeg decodes a last packet whole, past where the track ends; what it plays is its
        # decode up to the stream's duration as it reads it.
        stream = next(s for s in streams if s['codec_type'] == 'audio')
        theirs_frames = len(theirs) // (2 * channels)
        if 'duration' in stream:
            theirs_frames = min(theirs_frames, int(round(float(stream['duration']) * rate)))
        theirs = theirs[:theirs_frames * 2 * channels]
        # Within a millisecond: the two round a duration in another clock differently.
        if theirs_frames == 0 or abs(ours_sound - theirs_frames) > rate // 1000:
            fail('%d sound frames played, ffmpeg decodes %d' % (ours_sound, theirs_frames))
        elif c.get('exact'):
            # Compared at 16 bits: deeper samples are cut to their top 16 bits on both sides.
            step = bits // 8
            ours16 = b''.join(body[i + step - 2:i + step] for i in range(0, len(body), step))
            a = struct.unpack('<%dh' % (len(ours16) // 2), ours16)
            b = struct.unpack('<%dh' % (len(theirs) // 2), theirs)
            worst = max((abs(x - y) for x, y in zip(a, b)), default=0)
            if abs(len(a) - len(b)) > channels * (rate // 1000) or worst > 1:
                fail('the sound differs from ffmpeg\'s decode by up to %d' % worst)
    elif ours_sound != 0:
        fail('%d sound frames played from a track that should be left out' % ours_sound)

    # The second reader: the played tracks' picture size and sound format.
    ours_video = next((t for t in tracks if t.get('pin') == 'Video'), None)
    ours_audio = next((t for t in tracks if t.get('pin') == 'Audio'), None)
    seen = set()
    for t in mediainfo_tracks(path):
        # The first track of each kind is the one the pin plays.
        if t.get('@type') in seen:
            continue
        seen.add(t.get('@type'))
        if t.get('@type') == 'Video' and ours_video is not None and 'Width' in t:
            if (t['Width'], t['Height']) != (ours_video.get('width'), ours_video.get('height')):
                fail('mediainfo says %sx%s, info %sx%s' % (t['Width'], t['Height'], ours_video.get('width'),
                                                          ours_video.get('height')))
        if t.get('@type') == 'Audio' and ours_audio is not None and 'SamplingRate' in t:
            if (t['SamplingRate'], t.get('Channels')) != (ours_audio.get('sample_rate'), ours_audio.get('channels')):
                fail('mediainfo says %s Hz %s channels, info %s Hz %s channels'
                     % (t['SamplingRate'], t.get('Channels'), ours_audio.get('sample_rate'), ours_audio.get('channels')))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--tool', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--only')
    args = parser.parse_args()
    for writer in WRITERS:
        if shutil.which(writer) is None:
            print('field corpus: %s is not installed (scripts/install-deps.sh installs it)' % writer)
            return 77
    if os.path.isdir(args.work):
        shutil.rmtree(args.work)
    os.makedirs(args.work)
    env = dict(os.environ, QTSOURCE_REGISTRY=os.path.join(args.work, 'registry'))
    registered = run([args.tool, 'register'], env=env)
    if registered.returncode != 0:
        print('field corpus: register failed: %s' % registered.stderr.decode(errors='replace'))
        return 1
    failures = []
    cases = [c for c in CASES if args.only is None or c['name'] == args.only]
    for c in cases:
        check(c, args.work, args.tool, env, failures)
    for line in failures:
        print(line)
    print('field corpus: %d movies, %d failures' % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
