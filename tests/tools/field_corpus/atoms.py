"""Reading and rewriting a movie's atoms, for the field corpus's patched movies.

A movie is a list of Atom; containers hold their children, leaves their payload. Writing it
back recomputes every size. Chunk offsets are not moved: patch only movies whose movie atom
comes after the media data (the ffmpeg command's default), so that no sample moves.
"""
import struct

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl', b'edts', b'dinf', b'mvex'}


class Atom:
    def __init__(self, type, payload=b'', children=None):
        self.type = type
        self.payload = payload
        self.children = children

    def bytes(self):
        body = b''.join(c.bytes() for c in self.children) if self.children is not None else self.payload
        return struct.pack('>I', 8 + len(body)) + self.type + body

    def child(self, type):
        return next(c for c in self.children if c.type == type)


def parse(data):
    atoms, pos = [], 0
    while pos + 8 <= len(data):
        size, type = struct.unpack('>I4s', data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack('>Q', data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = len(data) - pos
        body = data[pos + header:pos + size]
        atoms.append(Atom(type, body, parse(body) if type in CONTAINERS else None))
        pos += size
    return atoms


def write(atoms):
    return b''.join(a.bytes() for a in atoms)


def patch_file(source, destination, patch):
    # The movie at source with patch(atoms) applied to its top-level atoms, written to
    # destination (which may be source). The movie atom must come last, so that changing its
    # size moves no sample.
    with open(source, 'rb') as f:
        movie = parse(f.read())
    assert movie[-1].type == b'moov', 'the movie atom must come last: no sample may move'
    patch(movie)
    with open(destination, 'wb') as f:
        f.write(write(movie))


def tracks(atoms):
    moov = next(a for a in atoms if a.type == b'moov')
    return [a for a in moov.children if a.type == b'trak']


def handler(trak):
    return trak.child(b'mdia').child(b'hdlr').payload[8:12]


def sample_table(trak):
    return trak.child(b'mdia').child(b'minf').child(b'stbl')


def first_entry(trak):
    """The first sample description of the track: (its stsd atom, the entry's bytes)."""
    stsd = sample_table(trak).child(b'stsd')
    size = struct.unpack('>I', stsd.payload[8:12])[0]
    return stsd, stsd.payload[8:8 + size]


def replace_first_entry(trak, entry):
    stsd, old = first_entry(trak)
    stsd.payload = stsd.payload[:8] + struct.pack('>I', len(entry)) + entry[4:] + stsd.payload[8 + len(old):]


def box(type, body):
    return struct.pack('>I', 8 + len(body)) + type + body
