// Writes the fixture part of the seed corpus of qtmov_open_fuzz into the folder named by
// the first argument (fuzz/corpus/open), and, given a second folder (fuzz/corpus/com), the
// COM target's own seeds: movies whose edits once made the pins deliver without end. The
// ffmpeg_* seeds come from the commands in fuzz/CMakeLists.txt.
#include "fixture_writer.h"
#include <string>
using namespace qtfixture;
int main(int, char** argv){
    std::string dir = argv[1];
    { Movie m; auto v = VideoTrack(8,6,24,600,20,6); v.compositionOffsets={20,40,0,20,40,0}; v.writeSyncTable=true; v.syncSamples={1,4};
      v.writeEdits=true; v.edits={{10,-1},{100,20}}; v.samplesPerChunk=4; m.tracks.push_back(v);
      m.tracks.push_back(SoundTrack(8000u<<16,1,8,400,FourCC("raw "),128)); WriteFile(dir+"/bframes_edits.mov", WriteMovie(m));
      m.compressHeader=true; WriteFile(dir+"/compressed.mov", WriteMovie(m)); }
    { Movie m; m.sixtyFourBitSizes=true; m.version1Headers=true; auto v=VideoTrack(4,4,16,30000,1001,5); v.writeEdits=true; v.edits={{100,0}}; m.tracks.push_back(v);
      WriteFile(dir+"/v1_co64.mov", WriteMovie(m)); }
    { Movie m; m.mdatToEndOfFile=true; m.compactSizes=true; auto v=VideoTrack(2,2,24,600,20,3); m.tracks.push_back(v);
      auto s=SoundTrack(0x56EE8BA3,2,16,50,FourCC("sowt"),16); s.sound.version=2; s.sound.sampleRate=96000; m.tracks.push_back(s);
      WriteFile(dir+"/stz2_v2sound.mov", WriteMovie(m)); }
    { Movie m; auto s=SoundTrack(22050u<<16,1,16,64,FourCC("ima4"),16); s.sound.version=1; s.sound.samplesPerPacket=64; s.sound.bytesPerPacket=34; s.sound.bytesPerFrame=34;
      m.tracks.push_back(s); WriteFile(dir+"/ima4_v1.mov", WriteMovie(m)); }
    if (argv[2] == nullptr) return 0;
    std::string com = argv[2];
    // 16 channels of 32 bits, a tenth of a second, then one huge empty edit.
    { Movie m; auto s=SoundTrack(8000u<<16,16,32,800,FourCC("in32"),400); s.writeEdits=true; s.edits={{60,0},{0x7FFFFF00u,-1}};
      m.tracks.push_back(s); m.tracks.push_back(VideoTrack(8,6,24,600,60,2)); WriteFile(com+"/huge_empty_edit.mov", WriteMovie(m)); }
    // A thousand empty edits of 1000 s after a tenth of a second of sound.
    { Movie m; auto s=SoundTrack(8000u<<16,2,16,800,FourCC("twos"),400); s.writeEdits=true; s.edits={{60,0}};
      for (int i=0;i<1000;++i) s.edits.push_back({600000,-1});
      m.tracks.push_back(s); WriteFile(com+"/thousand_empty_edits.mov", WriteMovie(m)); }
    // One frame shown by 2000 edits of a millisecond each.
    { Movie m; m.movieTimeScale=1000; auto v=VideoTrack(16,16,24,1000,3000,1); v.writeEdits=true;
      for (int i=0;i<2000;++i) v.edits.push_back({1,0});
      m.tracks.push_back(v); WriteFile(com+"/one_frame_many_edits.mov", WriteMovie(m)); }
    return 0;
}
